// RealFft against FFTW's r2c/c2r of the same size (planned with FFTW_MEASURE), timed side by
// side in one run. Both sides copy their input into the work buffer before every transform, so
// the in-place and the out-of-place transform do the same work. Counter ratio = ours / FFTW over
// the benchmark's loop, best_ratio = the same of the quickest calls, the two taking turns, and
// median_pair_ratio = the median over those turns of ours / FFTW.
#include "bench/anchor_timing.h"
#include "engine/aligned_buffer.h"
#include "engine/real_fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct FftSetup {
    uint32_t n;
    RealFft fft;
    AlignedDoubles input, work;
    explicit FftSetup(uint32_t size) : n(size), input(size), work(size) {
        std::mt19937 gen(size);
        std::uniform_real_distribution<double> dist(-1.0, 1.0);
        for (double& v : input)
            v = dist(gen);
        fft.setup(n); // builds the tables, as the analysis state does
    }
    void run(int32_t sign) {
        std::memcpy(work.data(), input.data(), n * sizeof(double));
        fft.run(sign, work.data());
        benchmark::ClobberMemory();
    }
};

// The FFTW anchor: r2c (forward) or c2r (inverse) on buffers of its own.
struct FftwAnchor {
    uint32_t n;
    bool inverse;
    double* real;
    fftw_complex* spectrum;
    std::vector<double> input;
    fftw_plan plan;
    FftwAnchor(uint32_t size, bool inv, const AlignedDoubles& source)
        : n(size), inverse(inv), real(fftw_alloc_real(size)),
          spectrum(fftw_alloc_complex(size / 2 + 1)), input(inv ? size + 2 : size) {
        plan = inv ? fftw_plan_dft_c2r_1d(int(n), spectrum, real, FFTW_MEASURE)
                   : fftw_plan_dft_r2c_1d(int(n), real, spectrum, FFTW_MEASURE);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = source[i % source.size()];
    }
    ~FftwAnchor() {
        fftw_destroy_plan(plan);
        fftw_free(real);
        fftw_free(spectrum);
    }
    void run() {
        std::memcpy(inverse ? static_cast<void*>(spectrum) : static_cast<void*>(real), input.data(),
                    input.size() * sizeof(double));
        fftw_execute(plan);
        benchmark::ClobberMemory();
    }
};

void ours_against_fftw(benchmark::State& state, int32_t sign) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    FftSetup ours(n);
    FftwAnchor anchor(n, sign < 0, ours.input);
    const auto start = bench_anchor::Clock::now();
    for (auto _ : state)
        ours.run(sign);
    const double own = bench_anchor::seconds_since(start) / double(state.iterations());
    const double fftw = bench_anchor::time_per_call(state.iterations(), [&] { anchor.run(); });
    state.counters["ours_us"] = own * 1e6;
    state.counters["fftw_us"] = fftw * 1e6;
    state.counters["ratio"] = own / fftw;
    // On a shared machine the means move with the load: also the quickest of many calls of
    // each, the two taking turns call by call, and the median of the ratios of the neighbouring
    // calls (a burst of load slows both of a pair alike).
    constexpr int CALLS = 2000;
    double own_best = 1e9, fftw_best = 1e9;
    std::vector<double> pair_ratios(CALLS);
    for (int call = 0; call < CALLS; ++call) {
        const double own_call = bench_anchor::time_per_call(1, [&] { ours.run(sign); });
        const double fftw_call = bench_anchor::time_per_call(1, [&] { anchor.run(); });
        own_best = std::min(own_best, own_call);
        fftw_best = std::min(fftw_best, fftw_call);
        pair_ratios[call] = own_call / fftw_call;
    }
    std::nth_element(pair_ratios.begin(), pair_ratios.begin() + CALLS / 2, pair_ratios.end());
    state.counters["best_ratio"] = own_best / fftw_best;
    state.counters["median_pair_ratio"] = pair_ratios[CALLS / 2];
    state.counters["ours_best_us"] = own_best * 1e6;
    state.counters["fftw_best_us"] = fftw_best * 1e6;
}

void BM_RealFft_Forward(benchmark::State& state) {
    ours_against_fftw(state, 1);
}
void BM_RealFft_Inverse(benchmark::State& state) {
    ours_against_fftw(state, -1);
}

void fftw_alone(benchmark::State& state, bool inverse) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    AlignedDoubles source(n, 0.25);
    FftwAnchor anchor(n, inverse, source);
    for (auto _ : state)
        anchor.run();
}

void BM_Fftw_R2C(benchmark::State& state) {
    fftw_alone(state, false);
}
void BM_Fftw_C2R(benchmark::State& state) {
    fftw_alone(state, true);
}

} // namespace

BENCHMARK(BM_RealFft_Forward)->Arg(8192)->Arg(16384);
BENCHMARK(BM_RealFft_Inverse)->Arg(8192)->Arg(16384);
BENCHMARK(BM_Fftw_R2C)->Arg(8192)->Arg(16384);
BENCHMARK(BM_Fftw_C2R)->Arg(8192)->Arg(16384);
