// The loop's seam: the last `fade` frames of each pass fade out while the frames just before
// the loop's start fade in (silence where the recording has none), so the pass after begins on
// the sample that follows what was fading in and the signal has no step there.
#include "audio/practice_source.h"

#include <algorithm>
#include <cmath>

uint32_t seam_fade_frames(int32_t rate, double speed, uint32_t len) {
    const auto frames = static_cast<uint32_t>(std::floor(SEAM_FADE_SECONDS * rate * speed));
    return std::min(frames, len / 2);
}

uint32_t practice_frame_at(const PracticeSpan& span, double speed, uint64_t t) {
    const auto u = static_cast<uint64_t>(std::floor(static_cast<double>(t) * speed));
    const uint32_t len = span.end - span.begin;
    if (!span.loop || len == 0)
        return static_cast<uint32_t>(std::min<uint64_t>(span.begin + u, span.end));
    return span.begin + static_cast<uint32_t>(u % len);
}

PracticeSource::PracticeSource(const int16_t* samples, uint32_t len, const PracticeSpan& span,
                               uint32_t fade)
    : samples(samples), span(span), fade(fade) {
    this->span.end = std::min(span.end, len);
    this->span.begin = std::min(span.begin, this->span.end);
}

float PracticeSource::value(uint64_t k) const {
    const uint32_t len = span.end - span.begin;
    if (len == 0) return 0.0f;
    if (!span.loop) return k < len ? samples[span.begin + k] / 32768.0f : 0.0f;
    const auto r = static_cast<uint32_t>(k % len);
    const float here = samples[span.begin + r];
    if (r < len - fade) return here / 32768.0f;
    const uint32_t j = r - (len - fade);
    const int64_t before = int64_t{span.begin} - fade + j;
    const float incoming = before >= 0 ? samples[before] : 0.0f;
    const float w = float(j + 1) / float(fade + 1);
    return (here * (1.0f - w) + incoming * w) / 32768.0f;
}

void PracticeSource::read(float* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = value(read_count++);
}

int16_t PracticeSource::next() {
    const float v = std::round(value(read_count++) * 32768.0f);
    return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

bool PracticeSource::finished() const {
    return !span.loop && read_count >= span.end - span.begin;
}
