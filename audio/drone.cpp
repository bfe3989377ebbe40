// The drone's tone, made sample by sample with a phase that carries over between blocks.
#include "audio/drone.h"

#include <algorithm>
#include <cmath>

namespace {

std::atomic<double> drone_hz{0};
std::atomic<double> drone_amplitude{0};
double phase = 0; // render thread only: radians of the fundamental

constexpr double PARTIALS[3] = {1.0, 1.0 / 3, 1.0 / 6};
constexpr double PARTIAL_SUM = 1.0 + 1.0 / 3 + 1.0 / 6;

// Clamping before the cast makes an overflowing mix flatten at the limit (40000 becomes 32767)
// where a bare cast would wrap to a negative sample.
int16_t saturate(double v) {
    return static_cast<int16_t>(std::clamp(std::lround(v), -32768l, 32767l));
}

} // namespace

void drone_set(double hz, int32_t volume_percent) {
    const double v = std::clamp(volume_percent, 0, 100) / 100.0;
    // NaN fails hz > 0 and infinity fails isfinite, so both end as silence.
    drone_amplitude.store(hz > 0 && std::isfinite(hz) ? DRONE_FULL_SCALE * v : 0.0,
                          std::memory_order_relaxed);
    drone_hz.store(hz > 0 && std::isfinite(hz) ? hz : 0.0, std::memory_order_relaxed);
}

bool drone_sounding() {
    return drone_amplitude.load(std::memory_order_relaxed) > 0 &&
           drone_hz.load(std::memory_order_relaxed) > 0;
}

bool drone_write(int16_t* frames, uint32_t n, int32_t rate, bool add) {
    const double hz = drone_hz.load(std::memory_order_relaxed);
    // Dividing by the partials' sum, 1.5, keeps their combined peak within the set amplitude:
    // 16000 gives the fundamental about 10667.
    const double amplitude = drone_amplitude.load(std::memory_order_relaxed) / PARTIAL_SUM;
    // The negated tests also refuse NaN. The third partial must stay below half the rate, or it
    // would alias: at 44100 Hz a tone of 7350 Hz or more is refused, leaving frames and phase
    // untouched.
    if (!(hz > 0) || !(amplitude > 0) || rate < 1 || hz * 3 >= rate / 2.0) return false;
    const double step = 2 * M_PI * hz / rate;
    for (uint32_t i = 0; i < n; ++i) {
        double v = 0;
        for (int k = 0; k < 3; ++k)
            v += PARTIALS[k] * std::sin((k + 1) * phase);
        v *= amplitude;
        phase += step;
        // One subtraction is enough, since the check above keeps step below a sixth of a turn. The
        // partials are whole multiples of the phase, so the wrap is seamless for them too.
        if (phase >= 2 * M_PI) phase -= 2 * M_PI;
        const int16_t left = saturate(add ? frames[2 * i] + v : v);
        const int16_t right = saturate(add ? frames[2 * i + 1] + v : v);
        frames[2 * i] = left;
        frames[2 * i + 1] = right;
    }
    return true;
}
