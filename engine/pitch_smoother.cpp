// The held note's moving mean in fractional MIDI numbers.
#include "engine/pitch_smoother.h"

#include <algorithm>
#include <cmath>

PitchSmoother::PitchSmoother(int32_t window_hops)
    : ring_(static_cast<size_t>(std::max<int32_t>(window_hops, 1)), 0.0) {}

void PitchSmoother::reset() {
    next_ = 0;
    count_ = 0;
    mean_ = 0;
}

double PitchSmoother::push(double midi) {
    if (!(midi > 0) || !std::isfinite(midi)) {
        reset();
        return 0;
    }
    if (count_ > 0 && std::fabs(midi - mean_) > LEAP_SEMITONES) reset();
    const auto size = static_cast<int32_t>(ring_.size());
    ring_[static_cast<size_t>(next_)] = midi;
    next_ = (next_ + 1) % size;
    count_ = std::min(count_ + 1, size);
    // Summed afresh each time: at most a few dozen values, and no drift over a long note.
    double sum = 0;
    for (int32_t k = 0; k < count_; ++k)
        sum += ring_[static_cast<size_t>((next_ - 1 - k + size) % size)];
    mean_ = sum / count_;
    return mean_;
}

int32_t smoothing_window_hops(double seconds, int32_t hop_size, int32_t sample_rate) {
    if (hop_size <= 0 || sample_rate <= 0) return 1;
    return std::max<int32_t>(1,
                             static_cast<int32_t>(std::lround(seconds * sample_rate / hop_size)));
}
