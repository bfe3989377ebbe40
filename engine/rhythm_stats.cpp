#include "engine/rhythm_stats.h"

#include <algorithm>
#include <cmath>

std::vector<double> rhythm_offsets_ms(const OnsetList& onsets, const RhythmGrid& grid) {
    std::vector<double> out;
    out.reserve(onsets.size());
    for (const Onset& o : onsets)
        out.push_back((o.time_s - rhythm_nearest_line_s(grid, o.time_s)) * 1000.0);
    return out;
}

int32_t rhythm_bin(double offset_ms) {
    const double b = std::floor(offset_ms / RHYTHM_BIN_MS + 0.5) + RHYTHM_BINS / 2;
    return int32_t(std::clamp(b, 0.0, double(RHYTHM_BINS - 1)));
}

namespace {

// A drift needs this much of a take: over a few seconds the played offsets, not the tempo,
// decide the fit.
constexpr double DRIFT_MIN_INTERVALS = 8;
constexpr double DRIFT_MIN_SECONDS = 10;

// The played tempo over time: each interval between consecutive onsets spans a whole number of
// grid steps (at least one); its played BPM at its middle, fitted by least squares.
void fit_drift(const OnsetList& onsets, const RhythmGrid& grid, RhythmStats& s) {
    const double step = rhythm_line_spacing_s(grid);
    const double steps_per_beat = grid.lines_per_bar / 4.0;
    double n = 0, st = 0, sb = 0, stt = 0, stb = 0, first = 0, last = 0;
    for (size_t i = 1; i < onsets.size(); ++i) {
        const double ioi = onsets[i].time_s - onsets[i - 1].time_s;
        const double steps = std::max(1.0, std::round(ioi / step));
        if (ioi <= 0 || steps > 4 * steps_per_beat) continue; // a rest, not a tempo
        const double bpm = 60.0 * steps / steps_per_beat / ioi;
        const double t = 0.5 * (onsets[i].time_s + onsets[i - 1].time_s) / 60.0; // minutes
        if (n == 0) first = t;
        last = t;
        n += 1;
        st += t;
        sb += bpm;
        stt += t * t;
        stb += t * bpm;
    }
    const double var = n * stt - st * st;
    if (n < DRIFT_MIN_INTERVALS || (last - first) * 60.0 < DRIFT_MIN_SECONDS || !(var > 1e-12))
        return;
    s.drift_bpm_per_min = (n * stb - st * sb) / var;
    s.drift_known = true;
}

} // namespace

RhythmStats rhythm_stats(const OnsetList& onsets, const RhythmGrid& grid, double on_ms) {
    RhythmStats s;
    const std::vector<double> offsets = rhythm_offsets_ms(onsets, grid);
    s.count = uint32_t(offsets.size());
    if (offsets.empty()) return s;
    double sum = 0;
    uint32_t within = 0;
    for (double x : offsets) {
        sum += x;
        within += std::abs(x) <= on_ms;
        ++s.bins[rhythm_bin(x)];
    }
    s.mean_ms = sum / s.count;
    double sq = 0;
    for (double x : offsets)
        sq += (x - s.mean_ms) * (x - s.mean_ms);
    s.sd_ms = std::sqrt(sq / s.count);
    s.within_share = double(within) / s.count;
    fit_drift(onsets, grid, s);
    return s;
}
