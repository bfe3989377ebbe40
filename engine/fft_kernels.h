// Body of the complex FFT and the real-split pass, included by fft_kernels_baseline.cpp and
// fft_kernels_avx2.cpp inside their own namespaces (no include guard on purpose).
//
// The complex FFT is a recursive split-radix decimation in frequency: a pass turns a block of m
// points into a half block (even outputs) and two quarter blocks (outputs 1 and 3 mod 4),
// multiplying the quarters by w^k and w^3k read from the sub-table built for m. Blocks of 16
// points or fewer use fixed kernels; a bit-reversal puts the output in natural order.
//
// The includer defines, before including:
//   Cx   one complex value: load, store, add, sub, mul_i (i*b), cmul(x, c, s) = x (c + i s);
//   Pair two neighbouring complex values: p_load, p_store, p_add, p_sub, p_mul_i, p_mul (x*w),
//        p_mulc (x*conj w), p_swap (re <-> im), p_conj,
//        p_mul_split / p_mulc_split (x*w, x*conj w with w given as its real parts and its
//        imaginary parts, each repeated in both halves of its value);
//        p_load2 / p_store2 (two complex values at two addresses, the first in the low half),
//        p_dup_even (doubles 0 and 2 at p, each repeated: the split form of p_mul's w),
//        p_sub_conj / p_add_conj (x - conj y, x + conj y), p_add_i / p_sub_i (a + i b, a - i b:
//        the same values as p_add and p_sub of a and p_mul_i(b));
//   Quad four table doubles: q_load, q_store, q_add, q_mul, q_set (a, a, b, b), q_set4,
//        join_lo (I, C) = the Pair (I[0], I[1]), (C[0], C[1]); join_hi (I, C) likewise of [2..3].

// ---- Split-radix passes -----------------------------------------------------------------------
// Inv selects the backward transform: exponent -, so i becomes -i and the twiddles conjugate.

// The L-shaped butterfly at point k of a block whose quarter is q points (z in doubles).
template <bool Inv>
inline void butterfly(double* z, uint32_t q, uint32_t k, double c1, double s1, double c3,
                      double s3) {
    double* p0 = z + 2 * k;
    double* p1 = p0 + 2 * q;
    double* p2 = p1 + 2 * q;
    double* p3 = p2 + 2 * q;
    const Cx x0 = load(p0), x1 = load(p1), x2 = load(p2), x3 = load(p3);
    store(p0, add(x0, x2));
    store(p1, add(x1, x3));
    const Cx a = sub(x0, x2);
    const Cx ib = mul_i(sub(x1, x3));
    store(p2, cmul(Inv ? sub(a, ib) : add(a, ib), c1, Inv ? -s1 : s1));
    store(p3, cmul(Inv ? add(a, ib) : sub(a, ib), c3, Inv ? -s3 : s3));
}

template <bool Inv> inline void butterfly0(double* z, uint32_t q) {
    double* p1 = z + 2 * q;
    double* p2 = p1 + 2 * q;
    double* p3 = p2 + 2 * q;
    const Cx x0 = load(z), x1 = load(p1), x2 = load(p2), x3 = load(p3);
    store(z, add(x0, x2));
    store(p1, add(x1, x3));
    const Cx a = sub(x0, x2);
    const Cx ib = mul_i(sub(x1, x3));
    store(p2, Inv ? sub(a, ib) : add(a, ib));
    store(p3, Inv ? add(a, ib) : sub(a, ib));
}

// The same butterfly on points k and k+1 at once, with twiddle pairs w1 (w^k) and w3 (w^3k).
template <bool Inv> inline void butterfly2(double* z, uint32_t q, uint32_t k, Pair w1, Pair w3) {
    double* p0 = z + 2 * k;
    double* p1 = p0 + 2 * q;
    double* p2 = p1 + 2 * q;
    double* p3 = p2 + 2 * q;
    const Pair x0 = p_load(p0), x1 = p_load(p1), x2 = p_load(p2), x3 = p_load(p3);
    p_store(p0, p_add(x0, x2));
    p_store(p1, p_add(x1, x3));
    const Pair a = p_sub(x0, x2);
    const Pair b = p_sub(x1, x3);
    if (Inv) {
        p_store(p2, p_mulc(p_sub_i(a, b), w1));
        p_store(p3, p_mulc(p_add_i(a, b), w3));
    } else {
        p_store(p2, p_mul(p_add_i(a, b), w1));
        p_store(p3, p_mul(p_sub_i(a, b), w3));
    }
}

// butterfly2 on the points at p (a quarter of the block is stride doubles), with w1 and w3 read
// in split form from s: the real parts of w1 (each twice), its imaginary parts, then those of w3.
template <bool Inv> inline void butterfly2_at(double* p, size_t stride, const double* s) {
    double* p1 = p + stride;
    double* p2 = p1 + stride;
    double* p3 = p2 + stride;
    const Pair x0 = p_load(p), x1 = p_load(p1), x2 = p_load(p2), x3 = p_load(p3);
    p_store(p, p_add(x0, x2));
    p_store(p1, p_add(x1, x3));
    const Pair a = p_sub(x0, x2);
    const Pair b = p_sub(x1, x3);
    if (Inv) {
        p_store(p2, p_mulc_split(p_sub_i(a, b), p_load(s), p_load(s + 4)));
        p_store(p3, p_mulc_split(p_add_i(a, b), p_load(s + 8), p_load(s + 12)));
    } else {
        p_store(p2, p_mul_split(p_add_i(a, b), p_load(s), p_load(s + 4)));
        p_store(p3, p_mul_split(p_sub_i(a, b), p_load(s + 8), p_load(s + 12)));
    }
}

// Split-radix pass over a block of m >= 32 points with the sub-table t built for m:
// t[j..j+3] = cos x, sin x, cos 3x, -sin 3x at x = 2 pi (j/2) / m for j = 4, 8, ... < m/4; the
// odd k between two entries come from their sums times t[2] (for x) and t[3] (for 3x). The
// points q - k take the mirrored twiddles w^(q-k) = sin x + i cos x, w^3(q-k) = -sin 3x - i cos 3x.
//
// With d (pass_twiddles for this m), the loop reads the twiddles of points j/2 - 1 and j/2 and of
// their mirrors in split form from d[8 (j - 4) ..] instead of making them, and those of the last
// three points after them: the same values, so the same results.
template <bool Inv> void split_pass(double* z, uint32_t m, const double* t, const double* d) {
    const uint32_t q = m / 4;
    const double e1 = t[2], e3 = t[3], c4 = t[1];
    const Quad e = q_set(e1, e3);
    butterfly0<Inv>(z, q);
    Quad prev = q_set4(1.0, 0.0, 1.0, 0.0);
    if (d) {
        // Points j/2 - 1 and j/2 from lo up, their mirrors q - j/2 and q - j/2 + 1 from hi down.
        const size_t stride = 2 * size_t(q);
        double* lo = z + 2;
        double* hi = z + stride - 4;
        const double* lo_end = z + q - 2; // point q/2 - 1, done below
        const double* s = d;
        for (; lo < lo_end; s += 32, lo += 4, hi -= 4) {
            butterfly2_at<Inv>(lo, stride, s);
            butterfly2_at<Inv>(hi, stride, s + 16);
        }
        // The points q/2 - 1, q/2 and q/2 + 1, with the twiddles made below, stored after the
        // steps' ones.
        butterfly2_at<Inv>(lo, stride, s);
        butterfly<Inv>(z, q, q / 2 + 1, s[16], s[17], s[18], s[19]);
        return;
    } else {
        for (uint32_t j = 4; j < q; j += 4) {
            const Quad cur = q_load(t + j);
            const Quad mid = q_mul(q_add(prev, cur), e);
            // Points j/2 - 1 and j/2, then their mirrors q - j/2 and q - j/2 + 1.
            butterfly2<Inv>(z, q, j / 2 - 1, join_lo(mid, cur), p_conj(join_hi(mid, cur)));
            butterfly2<Inv>(z, q, q - j / 2, p_swap(join_lo(cur, mid)),
                            p_conj(p_swap(join_hi(cur, mid))));
            prev = cur;
        }
    }
    // The entry at x = pi/4 is implicit: cos = sin = c4, cos 3x = -c4, -sin 3x = -c4.
    const Quad last = q_mul(q_add(prev, q_set4(c4, c4, -c4, -c4)), e);
    const Quad top = q_set4(c4, c4, -c4, -c4);
    butterfly2<Inv>(z, q, q / 2 - 1, join_lo(last, top), p_conj(join_hi(last, top)));
    double l[4];
    q_store(l, last);
    butterfly<Inv>(z, q, q / 2 + 1, l[1], l[0], l[3], -l[2]);
}

constexpr double C4 = 0.70710678118654752440;
constexpr double C8 = 0.92387953251128675613;
constexpr double S8 = 0.38268343236508977173;

// Fixed kernels, output in bit-reversed order.
inline void kernel2(double* z) {
    const Cx x0 = load(z), x1 = load(z + 2);
    store(z, add(x0, x1));
    store(z + 2, sub(x0, x1));
}

template <bool Inv> inline void kernel4(double* z) {
    const Cx x0 = load(z), x1 = load(z + 2), x2 = load(z + 4), x3 = load(z + 6);
    const Cx a0 = add(x0, x2), a1 = sub(x0, x2), b0 = add(x1, x3);
    const Cx ib1 = mul_i(sub(x1, x3));
    store(z, add(a0, b0));
    store(z + 2, sub(a0, b0));
    store(z + 4, Inv ? sub(a1, ib1) : add(a1, ib1));
    store(z + 6, Inv ? add(a1, ib1) : sub(a1, ib1));
}

template <bool Inv> inline void kernel8(double* z) {
    butterfly2<Inv>(z, 2, 0, q_set4(1, 0, C4, C4), q_set4(1, 0, -C4, C4));
    kernel4<Inv>(z);
    kernel2(z + 8);
    kernel2(z + 12);
}

template <bool Inv> inline void kernel16(double* z) {
    butterfly2<Inv>(z, 4, 0, q_set4(1, 0, C8, S8), q_set4(1, 0, S8, C8));
    butterfly2<Inv>(z, 4, 2, q_set4(C4, C4, S8, C8), q_set4(-C4, C4, -C8, -S8));
    kernel8<Inv>(z);
    kernel4<Inv>(z + 16);
    kernel4<Inv>(z + 24);
}

template <bool Inv> void small_fft(double* z, uint32_t m) {
    switch (m) {
    case 2:
        kernel2(z);
        break;
    case 4:
        kernel4<Inv>(z);
        break;
    case 8:
        kernel8<Inv>(z);
        break;
    case 16:
        kernel16<Inv>(z);
        break;
    default:
        break;
    }
}

// Depth first, so that the small blocks are finished while they are in cache. d: the split
// twiddles (pass_twiddles) or null; those for a block of m points start at d + 8 nw - 4 m.
// A block of m >= 32 points: its pass, then its half and quarters, the blocks of 16 and 8
// points by their fixed kernels in place of a call each.
template <bool Inv>
void split_radix_blocks(double* z, uint32_t m, const double* w, uint32_t nw, const double* d) {
    split_pass<Inv>(z, m, w + nw - m / 2, d ? d + 8 * nw - 4 * m : nullptr);
    if (m >= 64)
        split_radix_blocks<Inv>(z, m / 2, w, nw, d);
    else
        kernel16<Inv>(z);
    if (m >= 128) {
        split_radix_blocks<Inv>(z + m, m / 4, w, nw, d);
        split_radix_blocks<Inv>(z + 3 * m / 2, m / 4, w, nw, d);
    } else if (m == 64) {
        kernel16<Inv>(z + m);
        kernel16<Inv>(z + 3 * m / 2);
    } else {
        kernel8<Inv>(z + m);
        kernel8<Inv>(z + 3 * m / 2);
    }
}

template <bool Inv>
void split_radix(double* z, uint32_t m, const double* w, uint32_t nw, const double* d) {
    if (m <= 16)
        small_fft<Inv>(z, m);
    else
        split_radix_blocks<Inv>(z, m, w, nw, d);
}

// ---- Bit reversal -----------------------------------------------------------------------------
// Index hi:lo reverses to rev(lo):rev(hi), with one small table of hb-bit reversals for both.
constexpr uint32_t REV_TABLE_BITS = 12;

inline void swap_points(double* z, uint32_t i, uint32_t j) {
    const Cx t = load(z + 2 * i);
    store(z + 2 * i, load(z + 2 * j));
    store(z + 2 * j, t);
}

// Reversal of 16 bits, a byte at a time.
struct ByteReversal {
    uint8_t r[256];
    constexpr ByteReversal() : r() {
        for (uint32_t i = 0; i < 256; ++i)
            for (uint32_t b = 0; b < 8; ++b)
                if (i & (1u << b)) r[i] |= uint8_t(0x80u >> b);
    }
};
constexpr ByteReversal BYTE_REVERSAL;
inline uint32_t reverse16(uint32_t x) {
    return (uint32_t(BYTE_REVERSAL.r[x & 255]) << 8) | BYTE_REVERSAL.r[(x >> 8) & 255];
}

// A tile of 16 points at z: four lines a quarter of the points apart, each the Pairs of points
// (0, 1) and (2, 3).
struct Tile {
    Pair a0, b0, a1, b1, a2, b2, a3, b3;
};
inline Tile load_tile(const double* z, size_t quarter) {
    return {p_load(z),
            p_load(z + 4),
            p_load(z + 2 * quarter),
            p_load(z + 2 * quarter + 4),
            p_load(z + 4 * quarter),
            p_load(z + 4 * quarter + 4),
            p_load(z + 6 * quarter),
            p_load(z + 6 * quarter + 4)};
}
// Stores the tile's bit-reversed transpose: line h, point l takes line rev(l), point rev(h).
inline void store_tile_reversed(double* z, size_t quarter, const Tile& t) {
    p_store(z, join_lo(t.a0, t.a2));
    p_store(z + 4, join_lo(t.a1, t.a3));
    p_store(z + 2 * quarter, join_lo(t.b0, t.b2));
    p_store(z + 2 * quarter + 4, join_lo(t.b1, t.b3));
    p_store(z + 4 * quarter, join_hi(t.a0, t.a2));
    p_store(z + 4 * quarter + 4, join_hi(t.a1, t.a3));
    p_store(z + 6 * quarter, join_hi(t.b0, t.b2));
    p_store(z + 6 * quarter + 4, join_hi(t.b1, t.b3));
}

// With k = hi:mid:lo (two bits each for hi and lo), rev(k) = rev(lo):rev(mid):rev(hi): the tile
// of one mid (its four hi lines of four lo points) trades places with the tile of rev(mid),
// each transposed. Going by tiles keeps the accesses in eight cache lines at a time; whole rows
// against columns would touch lines a power of two apart, which share a few cache sets.
inline void bit_reverse_tiles(double* z, uint32_t m, uint32_t b) {
    const uint32_t shift = 16 - (b - 4);
    const size_t quarter = m / 4;
    for (uint32_t mid = 0; mid < (m >> 4); ++mid) {
        const uint32_t rm = reverse16(mid) >> shift;
        if (rm < mid) continue;
        double* zm = z + 8 * size_t(mid);
        const Tile t = load_tile(zm, quarter);
        if (rm == mid) {
            store_tile_reversed(zm, quarter, t);
        } else {
            double* zr = z + 8 * size_t(rm);
            const Tile u = load_tile(zr, quarter);
            store_tile_reversed(zm, quarter, u);
            store_tile_reversed(zr, quarter, t);
        }
    }
}

inline void bit_reverse(double* z, uint32_t m) {
    uint32_t b = 0;
    while ((1u << b) < m)
        ++b;
    if (b >= 6 && b <= 20) {
        bit_reverse_tiles(z, m, b);
        return;
    }
    const uint32_t lb = b / 2, hb = b - lb;
    if (hb > REV_TABLE_BITS) { // beyond 2^24 points: a reversed counter
        for (uint32_t i = 1, j = 0; i < m; ++i) {
            uint32_t bit = m >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j) swap_points(z, i, j);
        }
        return;
    }
    uint32_t rev[1u << REV_TABLE_BITS];
    rev[0] = 0;
    for (uint32_t i = 1; i < (1u << hb); ++i)
        rev[i] = (rev[i >> 1] >> 1) | ((i & 1) << (hb - 1));
    if (lb == hb) { // i = hi:lo, j = rev(lo):rev(hi), so i < j exactly when hi < rev(lo)
        for (uint32_t lo = 0; lo < (1u << lb); ++lo) {
            const uint32_t rl = rev[lo];
            for (uint32_t hi = 0; hi < rl; ++hi)
                swap_points(z, (hi << lb) | lo, (rl << lb) | rev[hi]);
        }
        return;
    }
    // For a given lo, i < j needs hi <= j >> lb, so the inner loop stops two rows past it.
    for (uint32_t lo = 0; lo < (1u << lb); ++lo) {
        const uint32_t rl = (rev[lo] >> (hb - lb)) << hb;
        const uint32_t rows = (rl >> lb) + 2 < (1u << hb) ? (rl >> lb) + 2 : (1u << hb);
        for (uint32_t hi = 0; hi < rows; ++hi) {
            const uint32_t i = (hi << lb) | lo, j = rl | rev[hi];
            if (i < j) swap_points(z, i, j);
        }
    }
}

// ---- Real-split pass --------------------------------------------------------------------------
// For j = 2, 4, ... < n/2 and k = n - j, with w = (0.5 - c[nc - kk]) + i c[kk], kk = j/2 * ks:
// x = a_j - conj(a_k); y = x w (forward) or x conj(w) (inverse); a_j -= y; a_k += conj(y).
// One point j of the pass with cu = c[nc - kk] and si = c[kk].
template <bool Inv>
inline void real_split_point(uint32_t n, double* a, uint32_t j, double cu, double si) {
    const uint32_t k = n - j;
    const double wr = 0.5 - cu, wi = si;
    const double xr = a[j] - a[k], xi = a[j + 1] + a[k + 1];
    const double yr = Inv ? wr * xr + wi * xi : wr * xr - wi * xi;
    const double yi = Inv ? wr * xi - wi * xr : wr * xi + wi * xr;
    a[j] -= yr;
    a[j + 1] -= yi;
    a[k] += yr;
    a[k + 1] -= yi;
}

template <bool Inv> void real_split_pass(uint32_t n, double* a, uint32_t nc, const double* c) {
    const uint32_t m = n / 2;
    const uint32_t ks = 2 * nc / m;
    uint32_t kk = 0;
    for (uint32_t j = 2; j < m; j += 2) {
        kk += ks;
        real_split_point<Inv>(n, a, j, c[nc - kk], c[kk]);
    }
}

// The same pass over the split table t made for this n (make_split_twiddles): per step of two
// points, t holds wr, wi of point j and of point j + 2 (in doubles); one double past the last
// step is read and unused. The last single point is the plain pass's, from c.
template <bool Inv>
void real_split_table(uint32_t n, double* a, uint32_t nc, const double* c, const double* t) {
    const uint32_t m = n / 2;
    const uint32_t steps = (m - 3) / 4; // j = 2, 6, ... while j + 2 < m
    double* aj = a + 2;
    double* ak = a + n - 2; // a_k and, below it, a_(k-2)
    for (const double* end = t + 4 * steps; t < end; t += 4, aj += 4, ak -= 4) {
        const Pair wr = p_dup_even(t), wi = p_dup_even(t + 1);
        const Pair xj = p_load(aj);
        const Pair xk = p_load2(ak, ak - 2);
        const Pair x = p_sub_conj(xj, xk);
        const Pair y = Inv ? p_mulc_split(x, wr, wi) : p_mul_split(x, wr, wi);
        p_store(aj, p_sub(xj, y));
        p_store2(ak, ak - 2, p_add_conj(xk, y));
    }
    const uint32_t j = 2 + 4 * steps;
    if (j < m) real_split_point<Inv>(n, a, j, c[nc - j / 2], c[j / 2]);
}
