// Evaluation-only: resynthesises a recording through the WORLD vocoder with a known pitch
// contour, so that the truth of a pitch evaluation is exact. Not part of the product; built by
// build_world.sh against a fetched copy of WORLD's source.
//
//   world_resynth RATE IN.f64 SEED OUT_SPEECH.f64 TRUTH_SPEECH.txt OUT_SUNG.f64 TRUTH_SUNG.txt
//
// IN is raw little-endian doubles (mono, full scale 1). The speech output keeps the analysed
// contour; the sung output replaces each voiced run by held notes (semitones near the speaker's
// own pitch, 180-450 ms each, 40-ms glides between them, 5.5-Hz vibrato of 20-45 cents on notes
// longer than 300 ms). The truth files hold one line per 5-ms frame: time_s hz (0 unvoiced).
#include "world/cheaptrick.h"
#include "world/d4c.h"
#include "world/harvest.h"
#include "world/synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr double FRAME_MS = 5.0;

std::vector<double> read_raw(const char* path) {
    std::vector<double> v;
    FILE* f = std::fopen(path, "rb");
    if (!f) return v;
    double buf[4096];
    size_t n;
    while ((n = std::fread(buf, sizeof(double), 4096, f)) > 0)
        v.insert(v.end(), buf, buf + n);
    std::fclose(f);
    return v;
}

bool write_raw(const char* path, const std::vector<double>& v) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fwrite(v.data(), sizeof(double), v.size(), f);
    return std::fclose(f) == 0;
}

bool write_truth(const char* path, const std::vector<double>& f0) {
    FILE* f = std::fopen(path, "w");
    if (!f) return false;
    for (size_t i = 0; i < f0.size(); ++i)
        std::fprintf(f, "%.4f %.4f\n", i * FRAME_MS / 1000.0, f0[i]);
    return std::fclose(f) == 0;
}

// Held notes over each voiced run of f0, near the run's own pitch.
std::vector<double> sung_contour(const std::vector<double>& f0, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> out(f0.size(), 0.0);
    size_t i = 0;
    while (i < f0.size()) {
        if (f0[i] <= 0) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < f0.size() && f0[end] > 0)
            ++end;
        std::vector<double> run(f0.begin() + i, f0.begin() + end);
        std::nth_element(run.begin(), run.begin() + run.size() / 2, run.end());
        double note = std::round(12 * std::log2(run[run.size() / 2] / 440.0));
        double prev = note;
        size_t at = i;
        while (at < end) {
            const size_t len = size_t((180 + 270 * u(rng)) / FRAME_MS);
            const size_t stop = std::min(end, at + len);
            const double vib = (stop - at) * FRAME_MS > 300 ? 0.20 + 0.25 * u(rng) : 0.0;
            for (size_t k = at; k < stop; ++k) {
                const double t = (k - at) * FRAME_MS / 1000.0;
                double semis = note;
                if (t < 0.04) semis = prev + (note - prev) * t / 0.04;
                if (t > 0.15) semis += vib * std::sin(2 * M_PI * 5.5 * (t - 0.15));
                out[k] = 440.0 * std::pow(2.0, semis / 12.0);
            }
            prev = note;
            const int steps[] = {-5, -3, -2, -1, 1, 2, 3, 4, 5, 7};
            note += steps[rng() % 10];
            note = std::clamp(note, -33.0, 12.0); // 65 Hz .. 880 Hz
            at = stop;
        }
        i = end;
    }
    return out;
}

// Harvest calls a frame voiced wherever it finds a contour, also where D4C finds the signal
// mostly aperiodic (WORLD then synthesises noise there, not the contour), where the contour
// jumps by more than a semitone in one frame (its errors in near-silence), and 50 dB and more
// under the recording's loudest frame. Such frames, and voiced runs shorter than MIN_RUN_FRAMES
// left after that, become unvoiced, so that the contour synthesised and scored is one a voice
// makes audibly.
constexpr double AP_BAND_HZ = 1500.0;
constexpr double AP_VOICED_MAX = 0.25; // mean aperiodicity (power ratio) below AP_BAND_HZ
constexpr double JUMP_CENTS_MAX = 100.0;
constexpr double QUIET_DB = 50.0;
constexpr size_t MIN_RUN_FRAMES = 6;

void periodic_only(double** ap, int fft_size, int fs, const std::vector<double>& x,
                   std::vector<double>& f0) {
    const int top = int(AP_BAND_HZ * fft_size / fs);
    const size_t hop = size_t(fs * FRAME_MS / 1000.0);
    std::vector<double> level(f0.size(), 0.0);
    for (size_t i = 0; i < f0.size(); ++i) {
        const size_t a = i * hop > hop ? i * hop - hop : 0, b = std::min(x.size(), i * hop + hop);
        for (size_t k = a; k < b; ++k)
            level[i] += x[k] * x[k];
    }
    const double loudest = *std::max_element(level.begin(), level.end());
    std::vector<bool> keep(f0.size());
    for (size_t i = 0; i < f0.size(); ++i) {
        double sum = 0;
        for (int b = 1; b <= top; ++b)
            sum += ap[i][b];
        keep[i] = f0[i] > 0 && sum / top <= AP_VOICED_MAX &&
                  level[i] > loudest * std::pow(10.0, -QUIET_DB / 10);
    }
    for (size_t i = 1; i < f0.size(); ++i)
        if (f0[i] > 0 && f0[i - 1] > 0 &&
            std::fabs(1200 * std::log2(f0[i] / f0[i - 1])) > JUMP_CENTS_MAX)
            keep[i] = keep[i - 1] = false;
    for (size_t i = 0; i < f0.size(); ++i)
        if (!keep[i]) f0[i] = 0;
    size_t i = 0;
    while (i < f0.size()) {
        size_t end = i;
        while (end < f0.size() && f0[end] > 0)
            ++end;
        if (end - i < MIN_RUN_FRAMES)
            for (size_t k = i; k < end; ++k)
                f0[k] = 0;
        i = end + (end == i);
    }
}

std::vector<double> synthesise(const std::vector<double>& f0, double** sp, double** ap,
                               int fft_size, int fs, int length) {
    std::vector<double> y(length, 0.0);
    Synthesis(f0.data(), int(f0.size()), sp, ap, fft_size, FRAME_MS, fs, length, y.data());
    return y;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: world_resynth RATE IN.f64 SEED OUT_SPEECH.f64 "
                             "TRUTH_SPEECH.txt OUT_SUNG.f64 TRUTH_SUNG.txt\n");
        return 2;
    }
    const int fs = std::atoi(argv[1]);
    std::vector<double> x = read_raw(argv[2]);
    if (fs <= 0 || x.empty()) {
        std::fprintf(stderr, "world_resynth: no input\n");
        return 1;
    }
    const int length = int(x.size());
    HarvestOption ho;
    InitializeHarvestOption(&ho);
    ho.frame_period = FRAME_MS;
    ho.f0_floor = 50.0;
    ho.f0_ceil = 800.0;
    const int frames = GetSamplesForHarvest(fs, length, FRAME_MS);
    std::vector<double> times(frames), f0(frames);
    Harvest(x.data(), length, fs, &ho, times.data(), f0.data());

    CheapTrickOption co;
    InitializeCheapTrickOption(fs, &co);
    co.f0_floor = 50.0;
    const int fft_size = GetFFTSizeForCheapTrick(fs, &co);
    co.fft_size = fft_size;
    const int bins = fft_size / 2 + 1;
    std::vector<std::vector<double>> sp_rows(frames, std::vector<double>(bins)),
        ap_rows(frames, std::vector<double>(bins));
    std::vector<double*> sp(frames), ap(frames);
    for (int i = 0; i < frames; ++i)
        sp[i] = sp_rows[i].data(), ap[i] = ap_rows[i].data();
    CheapTrick(x.data(), length, fs, times.data(), f0.data(), frames, &co, sp.data());
    D4COption dop;
    InitializeD4COption(&dop);
    D4C(x.data(), length, fs, times.data(), f0.data(), frames, fft_size, &dop, ap.data());

    periodic_only(ap.data(), fft_size, fs, x, f0);
    const std::vector<double> sung = sung_contour(f0, unsigned(std::atoi(argv[3])));
    const bool ok =
        write_raw(argv[4], synthesise(f0, sp.data(), ap.data(), fft_size, fs, length)) &&
        write_truth(argv[5], f0) &&
        write_raw(argv[6], synthesise(sung, sp.data(), ap.data(), fft_size, fs, length)) &&
        write_truth(argv[7], sung);
    return ok ? 0 : 1;
}
