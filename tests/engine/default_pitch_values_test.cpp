// The default method's levels and pitch values, bit for bit: synthesized signals at every capture
// rate go through the live loop, and a checksum over every hop's level and pitch bits is compared
// with the one the original estimator gave (a full-size inverse transform for the
// autocorrelation, the scalar vote). A change of arithmetic anywhere on the path (window, FFT
// kernels, autocorrelation, peak search, vote) that moves one bit of one hop fails here. The
// offline passes give the live loop's values (offline_pass_test).
//
// The signals use integer phase accumulators and basic floating-point operations only, so they
// are the same samples wherever the test is built.
#include "engine/analysis_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Signal {
    double hz;           // start frequency
    double glide_to_hz;  // end frequency of a linear glide (0: none)
    double vibrato;      // relative depth of a 5.5 Hz triangle vibrato (0: none)
    double amplitude;    // of the fundamental, full scale 1 (above 1 the sum clips)
    double overtones;    // amplitude of the 2nd and 3rd harmonics relative to the fundamental
    double noise;        // amplitude of uniform noise, full scale 1
    double gate_seconds; // tone on and off in turns of this length (0: always on)
};

// A parabolic sine of the phase (a full turn is 2^32): amplitude 16384.
int32_t parabola(uint32_t phase) {
    const int32_t x = static_cast<int32_t>(phase) >> 16; // -32768 .. 32767
    return x * (32768 - (x < 0 ? -x : x)) >> 14;
}

// A triangle of the phase between -1 and 1.
double triangle(uint32_t phase) {
    const uint32_t t = phase >> 16;
    return (t < 32768 ? static_cast<double>(t) : 65535.0 - t) / 16384.0 - 1.0;
}

std::vector<int16_t> synthesize(const Signal& s, int32_t rate, double seconds) {
    const uint32_t count = static_cast<uint32_t>(seconds * rate);
    const double turn = 4294967296.0;
    const uint32_t lfo_step = static_cast<uint32_t>(5.5 * turn / rate);
    const uint32_t gate = static_cast<uint32_t>(s.gate_seconds * rate);
    std::vector<int16_t> out(count);
    uint32_t phase = 0, lfo = 0, noise = 1;
    for (uint32_t i = 0; i < count; ++i) {
        double hz = s.glide_to_hz > 0 ? s.hz + (s.glide_to_hz - s.hz) * i / count : s.hz;
        hz *= 1.0 + s.vibrato * triangle(lfo);
        phase += static_cast<uint32_t>(hz * turn / rate);
        lfo += lfo_step;
        noise = noise * 1664525u + 1013904223u;
        const bool on = gate == 0 || (i / gate) % 2 == 0;
        const double tone =
            parabola(phase) + s.overtones * (parabola(2 * phase) + parabola(3 * phase));
        const double x = (on ? s.amplitude * 2 * tone : 0.0) +
                         s.noise * (static_cast<double>(noise >> 16) - 32768.0);
        out[i] = static_cast<int16_t>(x > 32767 ? 32767 : x < -32768 ? -32768 : std::lround(x));
    }
    return out;
}

struct Outcome {
    uint64_t checksum; // FNV-1a over every hop's level (2 bytes) and pitch value (8 bytes)
    uint32_t pitched;  // hops with a finite pitch above 0
};

void fnv(uint64_t& h, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t k = 0; k < size; ++k)
        h = (h ^ p[k]) * 1099511628211ull;
}

// The samples through the live loop in 10-ms packets of stereo frames whose two channels sum to
// the sample.
Outcome run_live(const std::vector<int16_t>& samples, int32_t rate, int32_t threshold) {
    analysis_reset(rate);
    analysis.vol_threshold.store(threshold);
    const uint32_t packet = static_cast<uint32_t>(rate / 100);
    std::vector<int16_t> frames(2 * packet);
    HopRange range;
    Outcome o{14695981039346656037ull, 0};
    uint32_t done = 0;
    for (size_t at = 0; at < samples.size(); at += packet) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(packet, samples.size() - at));
        for (uint32_t k = 0; k < n; ++k) {
            frames[2 * k] = static_cast<int16_t>(samples[at + k] / 2);
            frames[2 * k + 1] = static_cast<int16_t>(samples[at + k] - samples[at + k] / 2);
        }
        analysis_feed_packet(range, frames.data(), n, false);
        for (; done < analysis.hop_index.load(); ++done) {
            const uint16_t level = analysis.volume_history[done % analysis.history_len];
            const double pitch = analysis.pitch_history[done % analysis.history_len];
            uint64_t bits;
            std::memcpy(&bits, &pitch, sizeof bits);
            fnv(o.checksum, &level, sizeof level);
            fnv(o.checksum, &bits, sizeof bits);
            if (std::isfinite(pitch) && pitch > 0) ++o.pitched;
        }
    }
    return o;
}

TEST(DefaultPitchValues, EveryHopKeepsItsBits) {
    struct Case {
        const char* name;
        int32_t rate;
        int32_t threshold;
        Signal signal;
        double seconds;
        Outcome expected;
    };
    // clang-format off
    const Case cases[] = {
        {"440 Hz",
         44100, 7000, {440, 0, 0, 0.4, 0, 0, 0}, 1.5, {0xedf5d791fc613febull, 148}},
        {"quiet 247 Hz in noise of a few steps, threshold 0",
         44100, 0, {247, 0, 0, 3.0 / 32768, 0, 1.0 / 32768, 0}, 1.5, {0xf2635f643982529eull, 150}},
        {"glide 80 to 1000 Hz",
         8000, 7000, {80, 1000, 0, 0.5, 0, 0, 0}, 4.0, {0xbbe5d265aaf205b5ull, 393}},
        {"weak fundamental 147 Hz",
         11025, 7000, {147, 0, 0, 0.08, 2.5, 0, 0}, 2.0, {0xedec1e3c32f14c0aull, 195}},
        {"vibrato around 392 Hz",
         22050, 7000, {392, 0, 0.03, 0.4, 0.3, 0, 0}, 2.0, {0x5bcae608df26a1d9ull, 198}},
        {"330 Hz in noise at about 10 dB",
         48000, 7000, {330, 0, 0, 0.3, 0, 0.12, 0}, 2.0, {0x4296d8f0097be300ull, 200}},
        {"60 Hz rising to 180 Hz",
         96000, 7000, {60, 180, 0, 0.5, 0.2, 0, 0}, 2.0, {0x76c6b1569084345eull, 191}},
        {"clipped 185 Hz",
         44100, 7000, {185, 0, 0, 3.0, 0, 0, 0}, 1.5, {0x6be29194c1dd4a79ull, 146}},
        {"noise alone, threshold 0",
         44100, 0, {0, 0, 0, 0, 0, 0.3, 0}, 1.5, {0xc09edb2471773f84ull, 0}},
        {"bursts of 523 Hz",
         48000, 7000, {523.25, 0, 0, 0.5, 0.1, 0, 0.37}, 3.0, {0xfcdca6030cb340fcull, 147}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run_live(synthesize(c.signal, c.rate, c.seconds), c.rate, c.threshold);
        EXPECT_EQ(o.checksum, c.expected.checksum) << std::hex << "0x" << o.checksum;
        EXPECT_EQ(o.pitched, c.expected.pitched);
    }
}

} // namespace
