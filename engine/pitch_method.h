#pragma once
// The pitch methods the analysis can run, and where each one's values stand in the pitch
// history: hop j always holds the value that describes hop j, so a method that needs later
// samples to decide leaves its newest hops pending ("no pitch yet").
#include <cstdint>

constexpr int32_t PITCH_METHOD_DEFAULT = 0; // autocorrelation vote over the 0.19-s window
constexpr int32_t PITCH_METHOD_PRECISE = 1; // YIN-family tracker (engine/precise_pitch.h)

// The stored setting's value as a method: anything but 1 is the default.
inline int32_t pitch_method_from_stored(int64_t value) {
    return value == PITCH_METHOD_PRECISE ? PITCH_METHOD_PRECISE : PITCH_METHOD_DEFAULT;
}

// Hops between the newest hop and the newest hop whose value is final.
uint32_t pitch_latency_hops(int32_t method);

// The instant (seconds on the analysis timeline) that hop h's pitch value describes: the middle
// of the hop for the precise method, the middle of the fft_size window that ends with the hop
// for the default one.
inline double pitch_value_instant_s(int32_t method, uint32_t h, int32_t hop_size, uint32_t fft_size,
                                    int32_t rate) {
    const double hop = static_cast<double>(h) * hop_size;
    if (method == PITCH_METHOD_PRECISE) return (hop + 0.5 * hop_size) / rate;
    return (hop + hop_size - 0.5 * fft_size) / rate;
}
