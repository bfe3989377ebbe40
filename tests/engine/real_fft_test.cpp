// Packed real FFT: both directions against a direct long-double DFT, the known spectra, and the
// work tables' layout and rebuild rules.
#include "engine/analysis_state.h"
#include "engine/fft_kernels_api.h"
#include "engine/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Work tables sized as the analysis state sizes them.
struct Tables {
    // Entry 0 records nw, the length of the complex part of w, and entry 1 records nc, the length
    // of the cosine part. The bit-reversal offsets start at entry 2.
    std::vector<int32_t> ip;
    std::vector<double> w;
    // Room for 8192 is floor(90.5) + 3 = 93 integers and 10240 doubles. The zero fill matters:
    // ip[0] and ip[1] then record no tables, so the first run builds them.
    explicit Tables(uint32_t n)
        : ip(static_cast<uint32_t>(std::sqrt(static_cast<double>(n))) + 3, 0), w(n * 5 / 4, 0.0) {}
    // Transforms data in place. The tables persist between calls, so an inverse after a forward
    // run of the same size reuses what the forward run built.
    void run(uint32_t n, int32_t sign, double* data) {
        real_fft(n, sign, data, ip.data(), w.data());
    }
};

// The same n and seed give the same signal on each run, so a failure can be repeated. Callers vary
// the seed with n to avoid testing one sequence at every size.
std::vector<double> random_signal(uint32_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = dist(gen);
    return x;
}

// Angle of num/n turns. Whole turns are dropped in integer arithmetic before the conversion, so a
// large j * k costs no precision: num = 15 with n = 8 becomes 7/8 of a turn.
long double two_pi_frac(uint64_t num, uint32_t n) {
    return 2.0L * 3.14159265358979323846264338327950288L * static_cast<long double>(num % n) / n;
}

// Packed forward definition at output slot s: slot 0 = R[0], 1 = R[N/2], 2k = R[k], 2k+1 = I[k].
long double forward_reference(const std::vector<double>& x, uint32_t slot) {
    const uint32_t n = static_cast<uint32_t>(x.size());
    // Bins 0 and N/2 have no sine part, which leaves slot 1 free for R[N/2]. With n = 8, slot 1
    // maps to bin 4, and slots 4 and 5 both map to bin 2, as cosine and sine.
    const uint32_t k = slot == 1 ? n / 2 : slot / 2;
    const bool sine = slot > 1 && (slot & 1);
    long double sum = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const long double arg = two_pi_frac(uint64_t(j) * k, n);
        // The sine sum is added with a plus sign, so I[k] is the negative of the imaginary part
        // under the usual e^(-i) convention.
        sum += x[j] * (sine ? std::sin(arg) : std::cos(arg));
    }
    return sum;
}

// Inverse definition at output k from the packed input p.
long double inverse_reference(const std::vector<double>& p, uint32_t k) {
    const uint32_t n = static_cast<uint32_t>(p.size());
    // Bins 0 and N/2 occur once in a full spectrum, while each other bin stands for a conjugate
    // pair, hence the half weight here. The alternating sign is cos(pi k). With these weights an
    // inverse after a forward gives N/2 times the input.
    long double y = (p[0] + ((k & 1) ? -1.0L : 1.0L) * p[1]) / 2;
    for (uint32_t j = 1; j < n / 2; ++j) {
        const long double arg = two_pi_frac(uint64_t(j) * k, n);
        y += p[2 * j] * std::cos(arg) + p[2 * j + 1] * std::sin(arg);
    }
    return y;
}

// Slots checked: all for small N, else the edges and a spread of interior slots.
std::vector<uint32_t> checked_slots(uint32_t n) {
    std::vector<uint32_t> slots;
    // Each reference value costs a sum over about n terms, so checking every slot grows with n
    // squared. Above 2048 a sample of slots keeps the test quick.
    if (n <= 2048) {
        for (uint32_t s = 0; s < n; ++s)
            slots.push_back(s);
        return slots;
    }
    for (uint32_t s : {0u, 1u, 2u, 3u, 4u, 5u, n / 2 - 1, n / 2, n / 2 + 1, n - 2, n - 1})
        slots.push_back(s);
    // The step gives about 61 slots whatever the size: at 4096 it is 67 + 1 = 68, which visits 7,
    // 75, 143 and so on.
    for (uint32_t s = 7; s < n; s += n / 61 + 1)
        slots.push_back(s);
    return slots;
}

// Rounding error is allowed to grow with the number of passes, log2(2n), and with the typical
// output size, scale * sqrt(n). At n = 8192 and scale 1 the bound is about 9e-12. Pass n / 2 as
// scale for a round trip, whose output is that much larger.
double tolerance(uint32_t n, double scale) {
    return 32 * std::numeric_limits<double>::epsilon() * std::log2(2.0 * n) * scale * std::sqrt(n);
}

const uint32_t SIZES[] = {2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};

TEST(RealFft, ForwardMatchesDirectDft) {
    for (uint32_t n : SIZES) {
        SCOPED_TRACE(n);
        const std::vector<double> x = random_signal(n, n);
        std::vector<double> a = x;
        Tables t(n);
        t.run(n, 1, a.data());
        for (uint32_t s : checked_slots(n))
            ASSERT_NEAR(a[s], static_cast<double>(forward_reference(x, s)), tolerance(n, 1.0))
                << "slot " << s;
    }
}

TEST(RealFft, InverseMatchesDirectDefinition) {
    for (uint32_t n : SIZES) {
        SCOPED_TRACE(n);
        // Any n real numbers form a valid packed spectrum, so the inverse is tested on random
        // input of its own and does not depend on the forward transform being right.
        const std::vector<double> p = random_signal(n, 7 * n + 1);
        std::vector<double> a = p;
        Tables t(n);
        t.run(n, -1, a.data());
        for (uint32_t k : checked_slots(n))
            ASSERT_NEAR(a[k], static_cast<double>(inverse_reference(p, k)), tolerance(n, 1.0))
                << "output " << k;
    }
}

TEST(RealFft, InverseOfForwardIsHalfNTimesInput) {
    // The check costs one comparison per sample instead of a direct sum, so this test can reach
    // 131072, beyond the sizes compared with the definition.
    for (uint32_t n : {2u, 4u, 8u, 16u, 32u, 64u, 512u, 8192u, 32768u, 131072u}) {
        SCOPED_TRACE(n);
        const std::vector<double> x = random_signal(n, 3 * n);
        std::vector<double> a = x;
        Tables t(n);
        t.run(n, 1, a.data());
        // Neither direction normalises. The factor N/2 is left in the result, and a caller that
        // wants the input back must divide by it.
        t.run(n, -1, a.data());
        for (uint32_t j = 0; j < n; ++j)
            ASSERT_NEAR(a[j], x[j] * (n / 2.0), tolerance(n, n / 2.0)) << "sample " << j;
    }
}

// Input x[j] = f(j); expected: every slot zero except the listed ones.
struct KnownSpectrum {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything. They
    // receive n because the cosine and sine signals make exactly one cycle over the whole length.
    double (*signal)(uint32_t j, uint32_t n);
    uint32_t slot;
    double (*value)(uint32_t n);
};

// At N = 8 the four rows expect 6 in slot 0, 8 in slot 1, 4 in slot 2 and +4 in slot 3. The last
// two are N/2 because that is the sum of cos squared or sin squared over one full cycle.
const KnownSpectrum KNOWN[] = {
    {"constant", [](uint32_t, uint32_t) { return 0.75; }, 0, [](uint32_t n) { return 0.75 * n; }},
    {"alternating", [](uint32_t j, uint32_t) { return (j & 1) ? -1.0 : 1.0; }, 1,
     [](uint32_t n) { return double(n); }},
    {"cosine", [](uint32_t j, uint32_t n) { return std::cos(2 * M_PI * j / n); }, 2,
     [](uint32_t n) { return n / 2.0; }},
    {"sine has a plus sign", [](uint32_t j, uint32_t n) { return std::sin(2 * M_PI * j / n); }, 3,
     [](uint32_t n) { return n / 2.0; }},
};

TEST(RealFft, KnownSpectra) {
    for (const KnownSpectrum& c : KNOWN) {
        for (uint32_t n : {8u, 64u, 1024u, 8192u}) {
            SCOPED_TRACE(std::string(c.name) + " N=" + std::to_string(n));
            std::vector<double> a(n);
            for (uint32_t j = 0; j < n; ++j)
                a[j] = c.signal(j, n);
            Tables t(n);
            t.run(n, 1, a.data());
            // Looking at all slots also catches energy that leaks into bins where the signal has
            // none.
            for (uint32_t s = 0; s < n; ++s)
                ASSERT_NEAR(a[s], s == c.slot ? c.value(n) : 0.0, 1e-9 * n) << "slot " << s;
        }
    }
}

// The input gives 10.75, 0.75, -2.75 and -9. Going back, output 0 is (10.75 + 0.75) / 2 - 2.75 =
// 3, which is 2 * 1.5.
TEST(RealFft, FourPointsInClosedForm) {
    const double x[4] = {1.5, -2.0, 4.25, 7.0};
    double a[4] = {x[0], x[1], x[2], x[3]};
    Tables t(4);
    t.run(4, 1, a);
    EXPECT_DOUBLE_EQ(a[0], x[0] + x[1] + x[2] + x[3]);
    EXPECT_DOUBLE_EQ(a[1], x[0] - x[1] + x[2] - x[3]);
    EXPECT_DOUBLE_EQ(a[2], x[0] - x[2]);
    EXPECT_DOUBLE_EQ(a[3], x[1] - x[3]);
    t.run(4, -1, a);
    for (int j = 0; j < 4; ++j)
        EXPECT_DOUBLE_EQ(a[j], 2 * x[j]);
}

TEST(RealFft, InverseOfPowerSpectrumIsScaledAutocorrelation) {
    for (uint32_t n : {8u, 256u, 8192u}) {
        SCOPED_TRACE(n);
        const std::vector<double> x = random_signal(n, 11 + n);
        std::vector<double> a = x;
        Tables t(n);
        t.run(n, 1, a.data());
        std::vector<double> p(n);
        // Slots 0 and 1 are two separate real bins, so each is squared alone. From slot 2 on, a
        // pair of slots is one complex bin, and its power goes to the even slot while the odd one
        // keeps the zero from construction.
        p[0] = a[0] * a[0];
        p[1] = a[1] * a[1];
        for (uint32_t k = 1; k < n / 2; ++k)
            p[2 * k] = a[2 * k] * a[2 * k] + a[2 * k + 1] * a[2 * k + 1];
        t.run(n, -1, p.data());
        double energy = 0;
        for (double v : x)
            energy += v * v;
        // The correlation is circular, as the modulo below shows, so lags past n / 2 are valid and
        // repeat the values of n - lag.
        for (uint32_t lag : {0u, 1u, 5u, n / 2 - 1, n / 2, n - 1}) {
            long double r = 0;
            for (uint32_t m = 0; m < n; ++m)
                r += x[m] * x[(m + lag) % n];
            EXPECT_NEAR(p[lag], static_cast<double>(r) * (n / 2.0), 1e-12 * n * n) << "lag " << lag;
        }
        // Lag 0 is the signal's energy. Samples lie within -1 and 1, so the energy is at most n
        // and this bound is at least as tight as the one in the loop.
        EXPECT_NEAR(p[0], energy * (n / 2.0), 1e-12 * n * energy);
    }
}

// The baseline kernels serve processors without AVX2: they must give the same transform, with
// the passes' twiddles made on the fly and read from a RealFft's split table.
TEST(RealFft, BaselineKernelsMatchDirectDft) {
    for (uint32_t n : {8u, 16u, 32u, 64u, 128u, 1024u, 8192u}) {
        RealFft fft;
        fft.setup(n);
        // A typed null pointer lets the braced list below deduce const double* for both of its
        // entries.
        const double* none = nullptr;
        for (const double* d : {none, static_cast<const double*>(fft.passes.data())}) {
            SCOPED_TRACE(testing::Message() << n << (d ? " split twiddles" : ""));
            // Small sizes may have no split table. There is then nothing to read through d, and
            // the null pass has already covered the size.
            if (d && fft.passes.empty()) continue;
            const double* w = fft.w.data();
            const std::vector<double> x = random_signal(n, n + 5);
            std::vector<double> a = x;
            // The n reals are treated as n / 2 complex points, even samples as real parts and odd
            // ones as imaginary parts. The split pass then separates the two interleaved spectra,
            // reading the cosine table that follows the n / 4 entries of the complex part.
            fft_baseline::complex_fft(false, a.data(), n / 2, w, n / 4, d);
            fft_baseline::real_split(false, n, a.data(), n / 4, w + n / 4);
            // At this point slot 0 holds the sum of the even samples and slot 1 that of the odd
            // ones. Their sum is R[0] and their difference R[N/2]. The sum waits in s because the
            // difference still needs the old a[0].
            const double s = a[0] + a[1];
            a[1] = a[0] - a[1];
            a[0] = s;
            for (uint32_t slot : checked_slots(n))
                ASSERT_NEAR(a[slot], static_cast<double>(forward_reference(x, slot)),
                            tolerance(n, 1.0));
            std::vector<double> c = x;
            fft.run(-1, c.data());
            // The dispatching inverse also rescales slots 0 and 1 first; compare the rest of
            // the pipeline on input whose slots 0 and 1 are already in that form.
            std::vector<double> e = x;
            // The order matters, since e[1] needs the original e[0]. The pair 10, 4 becomes e[1] =
            // 3 and then e[0] = 7, half the difference and half the sum.
            e[1] = 0.5 * (e[0] - e[1]);
            e[0] -= e[1];
            // The inverse runs the stages in the opposite order to the forward: split first,
            // complex transform second.
            fft_baseline::real_split(true, n, e.data(), n / 4, w + n / 4);
            fft_baseline::complex_fft(true, e.data(), n / 2, w, n / 4, d);
            for (uint32_t j = 0; j < n; ++j)
                ASSERT_NEAR(e[j], c[j], tolerance(n, 1.0)) << j;
        }
    }
}

// The split twiddles are the values the passes make themselves: a RealFft gives the same bits
// as the bare transform over its tables, both ways, on both kernel builds.
TEST(RealFft, SplitTwiddlesGiveTheSameBits) {
    for (uint32_t n = 64; n <= 32768; n *= 2) {
        SCOPED_TRACE(n);
        RealFft fft;
        fft.setup(n);
        ASSERT_EQ(fft.passes.size(), 2 * n);
        // The bare transform gets copies of the finished tables. Their recorded sizes already fit
        // n, so it reuses them, and both sides compute from identical twiddles.
        std::vector<int32_t> ip = fft.ip;
        AlignedDoubles w = fft.w;
        for (int32_t sign : {1, -1}) {
            std::vector<double> a = random_signal(n, n + uint32_t(sign + 9)), b = a;
            fft.run(sign, a.data());
            real_fft(n, sign, b.data(), ip.data(), w.data());
            // A byte comparison is stricter than ==: it also tells 0.0 from -0.0, so both paths
            // must round alike at each step.
            ASSERT_EQ(std::memcmp(a.data(), b.data(), n * sizeof(double)), 0) << sign;
            std::vector<double> c = random_signal(n / 2 * 2, n), d = c;
            fft_baseline::complex_fft(sign < 0, c.data(), n / 2, w.data(), n / 4,
                                      fft.passes.data());
            fft_baseline::complex_fft(sign < 0, d.data(), n / 2, w.data(), n / 4, nullptr);
            ASSERT_EQ(std::memcmp(c.data(), d.data(), n * sizeof(double)), 0) << "baseline";
        }
    }
}

// The real-split pass over its split table gives the bits of the pass over the cosine table, on
// both kernel builds, from the smallest size the table serves.
TEST(RealFft, SplitTableGivesTheSameBits) {
    using Split = void (*)(bool, uint32_t, double*, uint32_t, const double*);
    using Table = void (*)(bool, uint32_t, double*, uint32_t, const double*, const double*);
    struct Build {
        const char* name;
        Split plain;
        Table table;
    };
    std::vector<Build> builds = {
        {"baseline", fft_baseline::real_split, fft_baseline::real_split_table}};
    // On a processor without AVX2 those kernels cannot run, and the test then covers the baseline
    // build alone.
    if (fft_avx2::available())
        builds.push_back({"avx2", fft_avx2::real_split, fft_avx2::real_split_table});
    for (uint32_t n = 16; n <= 32768; n *= 2) {
        RealFft fft;
        fft.setup(n);
        // The cosine table starts right after the nw entries of the complex part, so its address
        // is w + nw.
        const uint32_t nw = static_cast<uint32_t>(fft.ip[0]), nc = static_cast<uint32_t>(fft.ip[1]);
        ASSERT_EQ(nc, n / 4);
        for (const Build& build : builds)
            for (bool inverse : {false, true}) {
                SCOPED_TRACE(testing::Message() << n << " " << build.name << " " << inverse);
                std::vector<double> a = random_signal(n, n + 3), b = a;
                build.plain(inverse, n, a.data(), nc, fft.w.data() + nw);
                build.table(inverse, n, b.data(), nc, fft.w.data() + nw, fft.split.data());
                ASSERT_EQ(std::memcmp(a.data(), b.data(), n * sizeof(double)), 0);
            }
    }
}

// ---- Tables ----------------------------------------------------------------------------------

TEST(RealFftTables, SizesRecordedInTheIntegerTable) {
    // Both lengths are n / 4 from 4 points up. At 2 points that quotient is 0: nw stays 0, but nc
    // is 1.
    struct Case {
        uint32_t n;
        int32_t nw, nc;
    };
    for (Case c : {Case{2, 0, 1}, Case{4, 1, 1}, Case{8, 2, 2}, Case{64, 16, 16},
                   Case{8192, 2048, 2048}, Case{32768, 8192, 8192}}) {
        SCOPED_TRACE(c.n);
        Tables t(c.n);
        std::vector<double> a(c.n, 1.0);
        t.run(c.n, 1, a.data());
        EXPECT_EQ(t.ip[0], c.nw);
        EXPECT_EQ(t.ip[1], c.nc);
    }
}

TEST(RealFftTables, LayoutAt8192) {
    const uint32_t n = 8192, nw = 2048, nc = 2048;
    Tables t(n);
    const double sentinel = -12345.0;
    // No table entry can take this value, so any element still holding it after the run was not
    // written. The build still happens because it is decided by ip, which is zero here.
    std::fill(t.w.begin(), t.w.end(), sentinel);
    std::vector<double> a(n, 0.0);
    t.run(n, 1, a.data());
    // Complex part: the top table holds cos, sin, cos 3x, -sin 3x of x = 2 pi j / N.
    EXPECT_EQ(t.w[0], 1.0);
    EXPECT_NEAR(t.w[1], std::sqrt(0.5), 1e-16);
    // Group 0 does not follow the four-value pattern. Its last two entries hold half the
    // reciprocal of a cosine, at two and six times the basic angle 2 pi / N.
    EXPECT_NEAR(t.w[2], 0.5 / std::cos(2 * 2 * M_PI / n), 1e-15);
    EXPECT_NEAR(t.w[3], 0.5 / std::cos(6 * 2 * M_PI / n), 1e-15);
    // Groups are four entries long, so j must be a multiple of 4. 1020 is the last group before
    // the sub-table at 1024.
    for (uint32_t j : {4u, 8u, 400u, 1020u}) {
        const double x = 2 * M_PI * j / n;
        EXPECT_NEAR(t.w[j], std::cos(x), 1e-15);
        EXPECT_NEAR(t.w[j + 1], std::sin(x), 1e-15);
        EXPECT_NEAR(t.w[j + 2], std::cos(3 * x), 1e-15);
        EXPECT_NEAR(t.w[j + 3], -std::sin(3 * x), 1e-15);
    }
    // The first sub-table (half size) starts at nw/2 with the same form at twice the angle.
    EXPECT_EQ(t.w[1024], 1.0);
    EXPECT_EQ(t.w[1025], t.w[1]);
    EXPECT_EQ(t.w[1024 + 2], 0.5 / t.w[4]);
    // Halving the size doubles the angle, so entry 8 of the sub-table has the angle of entry 16 in
    // the top table. The values must be equal exactly, not just close.
    EXPECT_EQ(t.w[1024 + 8], t.w[16]);
    // The last two complex entries are never written; nothing past N/2 either.
    EXPECT_EQ(t.w[nw - 2], sentinel);
    EXPECT_EQ(t.w[nw - 1], sentinel);
    for (uint32_t i = n / 2; i < t.w.size(); ++i)
        ASSERT_EQ(t.w[i], sentinel) << i;
    // Real-split part at nw: c[j] = cos/2, c[nc - j] = sin/2 of j pi / (2 nc); c[0] = cos(pi/4).
    const double* c = t.w.data() + nw;
    EXPECT_NEAR(c[0], std::sqrt(0.5), 1e-16);
    EXPECT_NEAR(c[nc / 2], 0.5 * std::sqrt(0.5), 1e-16);
    for (uint32_t j : {1u, 100u, 1023u}) {
        EXPECT_NEAR(c[j], 0.5 * std::cos(j * M_PI / (2 * nc)), 1e-16);
        EXPECT_NEAR(c[nc - j], 0.5 * std::sin(j * M_PI / (2 * nc)), 1e-16);
    }
    // Bit-reversal offsets: entries 2..31 in use, the rest untouched.
    const int32_t head[] = {0, 16, 0, 64, 32, 96};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(t.ip[2 + i], head[i]);
    for (uint32_t i = 32; i < t.ip.size(); ++i)
        EXPECT_EQ(t.ip[i], 0) << i;
    EXPECT_NE(t.ip[31], 0);
}

TEST(RealFftTables, SecondCallLeavesTablesByteIdentical) {
    for (uint32_t n : {2u, 4u, 8u, 32u, 1024u, 8192u}) {
        SCOPED_TRACE(n);
        Tables t(n);
        std::vector<double> a = random_signal(n, 5);
        t.run(n, 1, a.data());
        // A deep copy of both vectors, taken after the first run has built them. The signal is
        // transformed again and again without rescaling, which is harmless because the tables
        // alone are compared.
        const Tables before = t;
        t.run(n, 1, a.data());
        t.run(n, -1, a.data());
        EXPECT_EQ(std::memcmp(before.ip.data(), t.ip.data(), t.ip.size() * sizeof(int32_t)), 0);
        EXPECT_EQ(std::memcmp(before.w.data(), t.w.data(), t.w.size() * sizeof(double)), 0);
    }
}

TEST(RealFftTables, LargerSizeRebuildsSmallerSizeReuses) {
    // The arrays are sized for the largest length used, because a rebuild writes into the same
    // storage and cannot grow it.
    Tables t(4096);
    std::vector<double> a(4096, 0.0);
    t.run(1024, 1, a.data());
    EXPECT_EQ(t.ip[0], 256);
    t.run(4096, 1, a.data());
    EXPECT_EQ(t.ip[0], 1024);
    EXPECT_EQ(t.ip[1], 1024);
    const Tables built = t;
    // Tables built for 4096 serve every smaller size, untouched and correct.
    for (uint32_t n : {2u, 4u, 8u, 16u, 32u, 64u, 256u, 2048u}) {
        SCOPED_TRACE(n);
        const std::vector<double> x = random_signal(n, n + 99);
        std::vector<double> b = x;
        t.run(n, 1, b.data());
        for (uint32_t s = 0; s < n; ++s)
            ASSERT_NEAR(b[s], static_cast<double>(forward_reference(x, s)), tolerance(n, 1.0));
        t.run(n, -1, b.data());
        for (uint32_t j = 0; j < n; ++j)
            ASSERT_NEAR(b[j], x[j] * n / 2, tolerance(n, n / 2.0));
        EXPECT_EQ(std::memcmp(built.w.data(), t.w.data(), t.w.size() * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(built.ip.data(), t.ip.data(), t.ip.size() * sizeof(int32_t)), 0);
    }
}

TEST(RealFftTables, AnalysisSetupPrimesTablesForItsSize) {
    analysis_setup(44100);
    // These sizes follow from a length of 8192: floor(90.5) + 3 = 93 and 8192 * 5 / 4 = 10240. The
    // two recorded lengths are 8192 / 4.
    ASSERT_EQ(analysis.fft.ip.size(), 93u);
    ASSERT_EQ(analysis.fft.w.size(), 10240u);
    EXPECT_EQ(analysis.fft.ip[0], 2048);
    EXPECT_EQ(analysis.fft.ip[1], 2048);
    for (double v : analysis.estimator_work.autocorrelation.window)
        ASSERT_EQ(v, 0.0);
    // A transform through the analysis state matches the explicit-table form.
    const std::vector<double> x = random_signal(8192, 42);
    std::vector<double> a = x, b = x;
    RealFft::transform(1, a.data());
    Tables t(8192);
    t.run(8192, 1, b.data());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
    // A second setup at a higher rate doubles the length to 16384, so the recorded length becomes
    // 4096 and the integer table 128 + 3 = 131 entries.
    analysis_setup(96000);
    EXPECT_EQ(analysis.fft.ip[0], 4096);
    EXPECT_EQ(analysis.fft.ip.size(), 131u);
}

// A RealFft of its own length, beside the analysis state's: the same tables and the same bits
// as the explicit-table form, and the analysis state's transform untouched by it.
TEST(RealFftTables, OwnLengthBesideTheAnalysisState) {
    analysis_setup(44100);
    const std::vector<int32_t> state_ip = analysis.fft.ip;
    for (uint32_t n : {2u, 256u, 2048u, 32768u}) {
        SCOPED_TRACE(n);
        RealFft fft;
        fft.setup(n);
        Tables t(n);
        std::vector<double> warm(n, 0.0);
        // setup fills the tables of a RealFft at once, while the explicit form builds them in its
        // first run. This transform of zeros brings t to the same state before the comparison.
        t.run(n, 1, warm.data());
        EXPECT_EQ(fft.ip, t.ip);
        ASSERT_EQ(fft.w.size(), t.w.size());
        EXPECT_EQ(std::memcmp(fft.w.data(), t.w.data(), t.w.size() * sizeof(double)), 0);
        const std::vector<double> x = random_signal(n, n + 7);
        std::vector<double> a = x, b = x;
        fft.run(1, a.data());
        t.run(n, 1, b.data());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), n * sizeof(double)), 0);
        fft.run(-1, a.data());
        t.run(n, -1, b.data());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), n * sizeof(double)), 0);
    }
    EXPECT_EQ(analysis.fft.ip, state_ip);
}

} // namespace
