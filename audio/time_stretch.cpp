// Time-stretch over Rubber Band's real-time mode. The engine runs on the caller's thread (no
// threads of its own), with its standard window; input goes in blocks of what the stretcher
// says it needs, at most MAX_BLOCK.
#include "audio/time_stretch.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr size_t MAX_BLOCK = 4096;
constexpr size_t DEFAULT_BLOCK = 512; // when the stretcher asks for nothing but has no output

using RubberBand::RubberBandStretcher;

RubberBandStretcher::Options stretch_options(StretchEngine engine) {
    RubberBandStretcher::Options o = RubberBandStretcher::OptionProcessRealTime |
                                     RubberBandStretcher::OptionThreadingNever |
                                     RubberBandStretcher::OptionPitchHighQuality;
    return o | (engine == StretchEngine::finer ? RubberBandStretcher::OptionEngineFiner
                                               : RubberBandStretcher::OptionEngineFaster);
}

} // namespace

bool stretch_changes_signal(const StretchParams& p) {
    return p.speed != 1.0 || p.semitones != 0.0;
}

bool stretch_params_valid(const StretchParams& p) {
    return p.speed >= STRETCH_SPEED_MIN && p.speed <= STRETCH_SPEED_MAX &&
           std::fabs(p.semitones) <= STRETCH_SEMITONES_MAX;
}

struct TimeStretch::Impl {
    RubberBandStretcher rb;
    std::vector<float> in = std::vector<float>(MAX_BLOCK);
    std::vector<float> scratch = std::vector<float>(MAX_BLOCK);
    size_t to_drop = 0;
    bool primed = false;

    Impl(int32_t rate, const StretchParams& p)
        : rb(static_cast<size_t>(rate), 1, stretch_options(p.engine), 1.0 / p.speed,
             std::pow(2.0, p.semitones / 12.0)) {
        rb.setMaxProcessSize(MAX_BLOCK);
    }

    void feed(size_t n) {
        const float* channels[1] = {in.data()};
        rb.process(channels, n, false);
    }

    // The start pad as silence; its output, and the start delay, are not heard.
    void prime() {
        size_t pad = rb.getPreferredStartPad();
        std::fill(in.begin(), in.end(), 0.0f);
        while (pad > 0) {
            const size_t k = std::min(pad, MAX_BLOCK);
            feed(k);
            pad -= k;
        }
        to_drop = rb.getStartDelay();
        primed = true;
    }

    // Takes up to n available frames into out; the frames still to drop go to scratch.
    size_t take(float* out, size_t n) {
        const int available = rb.available();
        if (available <= 0) return 0;
        if (to_drop > 0) {
            float* channels[1] = {scratch.data()};
            const size_t k = std::min({to_drop, size_t(available), MAX_BLOCK});
            to_drop -= rb.retrieve(channels, k);
            return 0;
        }
        float* channels[1] = {out};
        return rb.retrieve(channels, std::min(n, size_t(available)));
    }
};

TimeStretch::TimeStretch(int32_t rate, const StretchParams& params)
    : impl(std::make_unique<Impl>(rate, params)) {}

TimeStretch::~TimeStretch() = default;

void TimeStretch::render(float* out, size_t n, StretchInput& input) {
    Impl& s = *impl;
    if (!s.primed) s.prime();
    size_t done = 0;
    while (done < n) {
        const size_t got = s.take(out + done, n - done);
        done += got;
        if (got > 0 || (s.to_drop > 0 && s.rb.available() > 0)) continue;
        size_t need = s.rb.getSamplesRequired();
        need = std::min(need ? need : DEFAULT_BLOCK, MAX_BLOCK);
        input.read(s.in.data(), need);
        s.feed(need);
    }
}
