// Feeds raw 16-bit frames (mono, or interleaved stereo) from standard input through the live
// analysis loop at a given rate, in 10-ms packets as a capture delivers them, and prints every
// hop's level and pitch value with its exact bits (hexadecimal floating point), so two builds of
// the engine can be compared row for row at rates other than the decode rate.
//
//     live_harness RATE THRESHOLD CHANNELS [native|baseline [offline]] < frames.s16
//
// offline: the samples (mono) go into the recording and through the program's offline pass over
// it (as opening a file does), and the hops left in the history are printed after it.
// A mono input goes in as the left channel with a silent right one, so the mono sum is the
// sample itself. baseline: the FFT runs its baseline kernels even where the processor has AVX2 and
// FMA.
#include "engine/analysis_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// libgcc's processor model, read by __builtin_cpu_supports.
extern "C" struct CpuModel {
    unsigned vendor, type, subtype;
    unsigned features[1];
} __cpu_model;

namespace {
void print_hop(uint32_t hop) {
    const uint32_t slot = hop % analysis.history_len;
    std::printf("%u,%u,%a\n", hop, unsigned{analysis.volume_history[slot]},
                analysis.pitch_history[slot]);
}

int offline(bool mono) {
    if (!mono) return 2;
    analysis_open_recording();
    std::vector<int16_t> chunk(65536);
    for (size_t got; (got = std::fread(chunk.data(), 2, chunk.size(), stdin)) > 0;) {
        analysis_reserve_recording(static_cast<uint32_t>(got));
        const uint32_t len = analysis.recorded_len.load();
        std::memcpy(analysis.recording + len, chunk.data(), got * 2);
        analysis.recorded_len.store(len + static_cast<uint32_t>(got));
    }
    analysis_scan_recording(analysis.recorded_len.load());
    const uint32_t end = analysis.hop_index.load();
    std::printf("hop,level,pitch\n");
    for (uint32_t hop = end > analysis.history_len ? end - analysis.history_len : 0; hop < end;
         ++hop)
        print_hop(hop);
    std::printf("end,%u,%u\n", end, analysis.ring_pos);
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const int rate = std::atoi(argv[1]);
    if (rate < 100) return 2;
    const bool mono = std::atoi(argv[3]) == 1;
    if (argc > 4 && std::strcmp(argv[4], "baseline") == 0) {
        __cpu_model.features[0] &= ~(1u << 10); // FEATURE_AVX2
        if (__builtin_cpu_supports("avx2")) return 3;
    }
    analysis_setup(rate);
    analysis.vol_threshold.store(std::atoi(argv[2]));
    if (argc > 5 && std::strcmp(argv[5], "offline") == 0) return offline(mono);
    const uint32_t packet = static_cast<uint32_t>(rate / 100);
    std::vector<int16_t> frames(2 * packet), samples(packet);
    HopRange range;
    uint32_t printed = 0;
    std::printf("hop,level,pitch\n");
    for (;;) {
        size_t got;
        if (mono) {
            got = std::fread(samples.data(), 2, packet, stdin);
            for (size_t k = 0; k < got; ++k) {
                frames[2 * k] = samples[k];
                frames[2 * k + 1] = 0;
            }
        } else {
            got = std::fread(frames.data(), 4, packet, stdin);
        }
        if (got == 0) break;
        analysis_feed_packet(range, frames.data(), static_cast<uint32_t>(got), false);
        for (const uint32_t end = analysis.hop_index.load(); printed < end; ++printed)
            print_hop(printed);
    }
    return 0;
}
