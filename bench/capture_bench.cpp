// CPU cost of a live capture: 10 s from a private server's null-sink monitor, silent or while a
// second client plays a loud tone into the sink (every hop gets a pitch estimate), the live redraw
// hook empty, the metronome render thread running. The process's CPU time (all its threads:
// capture, render, the server connection) over the wall time is the share of one core; scaled by
// six for the CPU seconds of a 60-s capture (the per-hop cost does not depend on the length).
// Anchor: the wall time of the same capture, so hop_fraction = CPU time / wall time.
#include "audio/capture_session.h"
#include "audio/device_list.h"
#include "audio/mixer.h"
#include "audio/render_session.h"
#include "bench/anchor_timing.h"
#include "engine/analysis_state.h"
#include "engine/guide_live.h"
#include "engine/pitch_method.h"
#include "tests/support/pulse_server.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void write_tone(const std::string& path, double seconds) {
    std::vector<int16_t> frames(size_t(44100 * seconds) * 2);
    for (size_t k = 0; k < frames.size() / 2; ++k)
        frames[2 * k] = frames[2 * k + 1] =
            int16_t(std::lround(6000 * std::sin(2 * M_PI * 440.0 * double(k) / 44100)));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(frames.data()), std::streamsize(frames.size() * 2));
}

// A guide of held notes around the tone over the whole capture, judged live after each packet.
void start_guide_judgement() {
    Guide g;
    for (int i = 0; i < 20; ++i)
        g.notes.push_back({0.5 * i, 0.5 * i + 0.45, 69.0 + (i % 3) - 1, "", 0});
    g.tempo = {{0, 120}};
    guide_live_start(g, {}, analysis.hop_index.load());
}

void capture_cpu_share(benchmark::State& state, int32_t method, bool guide = false) {
    constexpr double SECONDS = 10.0;
    analysis.pitch_method = method;
    test_support::PulseServer server(44100, "bench_sink");
    if (!server.start()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    enumerate_capture_devices();
    setup_render_stream();
    const std::string tone = server.folder() + "/tone.raw";
    write_tone(tone, SECONDS + 2);
    capture_live_redraw = nullptr;
    int monitor = -1;
    for (size_t k = 0; k < capture_source_names.size(); ++k)
        if (capture_source_names[k] == server.monitor_name()) monitor = int(k);
    for (auto _ : state) {
        test_support::ChildProcess pacat;
        if (state.range(0))
            pacat.spawn({"pacat", "--playback", "--device=" + server.sink_name(), "--format=s16le",
                         "--rate=44100", "--channels=2", "--raw", tone});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        analysis_clear();
        if (guide) {
            start_guide_judgement();
            capture_live_redraw = [] { guide_live_follow(nullptr); };
        }
        const double cpu0 = process_cpu_seconds();
        const auto wall0 = bench_anchor::Clock::now();
        capture_start(monitor);
        if (!analysis.capturing) {
            state.SkipWithError("capture did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(SECONDS));
        capture_stop();
        if (guide) {
            guide_live_finish();
            guide_live_reset();
            capture_live_redraw = nullptr;
        }
        const double cpu = process_cpu_seconds() - cpu0;
        const double wall = bench_anchor::seconds_since(wall0);
        uint32_t pitched = 0;
        for (uint32_t h = 0; h < analysis.hop_index; ++h)
            pitched += analysis.pitch_history[h % analysis.history_len] > 0;
        state.counters["hop_fraction"] = cpu / wall;
        state.counters["cpu_s_per_60s"] = cpu * 60.0 / wall;
        state.counters["pitched_hops"] = pitched;
        state.counters["x_realtime"] = (analysis.hop_index * 0.010) / wall;
    }
    server.stop();
    analysis.pitch_method = PITCH_METHOD_DEFAULT;
}

void BM_Capture_CpuShare(benchmark::State& state) {
    capture_cpu_share(state, PITCH_METHOD_DEFAULT);
}

// The same in precise mode, which observes every hop whatever its level.
void BM_Capture_CpuShare_Precise(benchmark::State& state) {
    capture_cpu_share(state, PITCH_METHOD_PRECISE);
}

// The default capture with a guide judged live: beside BM_Capture_CpuShare, what the judgement
// adds to a capture.
void BM_Capture_CpuShare_Guide(benchmark::State& state) {
    capture_cpu_share(state, PITCH_METHOD_DEFAULT, true);
}

} // namespace

// Arg: 0 silence (no pitch estimates), 1 a tone (an estimate every hop).
BENCHMARK(BM_Capture_CpuShare)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_Capture_CpuShare_Guide)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_Capture_CpuShare_Precise)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
