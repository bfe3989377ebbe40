/*
 * Renders a span into a new mono buffer whose length is fixed up front from the speed, then filled
 * either sample by sample from the source or by pulling the source through a stretcher in blocks.
 */
#include "audio/practice_track.h"

#include "audio/practice_source.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t CHUNK = 4096;

int16_t to_sample(float v) {
    const float s = std::round(v * 32768.0f);
    return static_cast<int16_t>(std::clamp(s, -32768.0f, 32767.0f));
}

} // namespace

std::vector<int16_t> render_practice_track(const int16_t* samples, uint32_t begin, uint32_t end,
                                           int32_t rate, const StretchParams& params) {
    // Needs begin <= end and a speed above zero; 48000 frames at speed 0.5 give 96000 samples.
    const auto frames = static_cast<size_t>(std::llround((end - begin) / params.speed));
    std::vector<int16_t> out(frames);
    // Reads past the span give silence.
    PracticeSource source(samples, end, PracticeSpan{begin, end, false}, 0);
    if (!stretch_changes_signal(params)) {
        for (int16_t& s : out)
            s = source.next();
        return out;
    }
    TimeStretch stretch(rate, params);
    std::vector<float> block(CHUNK);
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(CHUNK, frames - done);
        stretch.render(block.data(), n, source);
        std::transform(block.begin(), block.begin() + n, out.begin() + done, to_sample);
        done += n;
    }
    return out;
}
