// The whole analyse command on a 10-minute MP3 (44100 Hz stereo, made once by the ffmpeg tool):
// decode into the recording, the offline pass, and the tempo analysis. The anchor is real time:
// x_realtime = seconds of audio per second of wall time (the target is 100 on two cores). The
// run is pinned to the number of cores given as the argument (0 = all), and the three stages'
// own times are shown beside it.
#include "bench/anchor_timing.h"
#include "engine/analysis_state.h"
#include "engine/tempo_estimator.h"
#include "files/audio_decoder.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

constexpr double AUDIO_SECONDS = 600;

// The ten-minute test file in the given form, made once ("" when ffmpeg cannot make it).
std::string ten_minute_file(const char* extension, const char* codec) {
    const auto file =
        std::filesystem::temp_directory_path() / (std::string("sorvana-bench-10min.") + extension);
    if (!std::filesystem::exists(file)) {
        const auto part = file.string() + ".part." + extension;
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i "
            "'aevalsrc=0.4*sin(2*PI*(220+110*sin(2*PI*0.3*t))*t)*(0.6+0.4*lt(mod(t\\,0.5)\\,0."
            "1))"
            "|0.3*sin(2*PI*330*t):s=44100:d=600' " +
            std::string(codec) + " '" + part + "'";
        if (std::system(command.c_str()) != 0) return std::string();
        std::filesystem::rename(part, file);
    }
    return file.string();
}

const std::string& ten_minute_mp3() {
    static const std::string path = ten_minute_file("mp3", "-c:a libmp3lame -b:a 128k");
    return path;
}

const std::string& ten_minute_wav() {
    static const std::string path = ten_minute_file("wav", "-c:a pcm_s16le");
    return path;
}

// Pins the process to the first n of the cores it may use (0 = leave as it is).
struct CorePin {
    cpu_set_t saved;
    bool pinned = false;
    explicit CorePin(int n) {
        if (n <= 0 || sched_getaffinity(0, sizeof saved, &saved) != 0) return;
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
            if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &set), ++taken;
        pinned = sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~CorePin() {
        if (pinned) sched_setaffinity(0, sizeof saved, &saved);
    }
};

void BM_AnalyzeCommand(benchmark::State& state) {
    const std::string& mp3 = ten_minute_mp3();
    if (mp3.empty()) {
        state.SkipWithError("ffmpeg could not make the test file");
        return;
    }
    const int cores = static_cast<int>(state.range(0));
    const CorePin pin(cores);
    const unsigned threads = cores > 0 ? unsigned(cores) : 0;
    double decode_s = 0, pass_s = 0, tempo_s = 0;
    TempoResult r;
    for (auto _ : state) {
        analysis_setup(44100);
        analysis_open_recording();
        auto t = bench_anchor::Clock::now();
        const uint32_t bytes = decode_audio_file(mp3);
        decode_s += bench_anchor::seconds_since(t);
        t = bench_anchor::Clock::now();
        analysis_scan_recording(bytes / 2);
        pass_s += bench_anchor::seconds_since(t);
        t = bench_anchor::Clock::now();
        tempo_compute(r, threads);
        tempo_s += bench_anchor::seconds_since(t);
        benchmark::DoNotOptimize(r.candidates);
    }
    const double n = double(state.iterations());
    const double total = (decode_s + pass_s + tempo_s) / n;
    state.counters["x_realtime"] = AUDIO_SECONDS / total;
    state.counters["decode_s"] = decode_s / n;
    state.counters["pass_s"] = pass_s / n;
    state.counters["tempo_s"] = tempo_s / n;
}
BENCHMARK(BM_AnalyzeCommand)
    ->ArgName("cores")
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);

// The decode alone of the ten-minute file, WAV (0) or MP3 (1), on one thread (the anchor: the
// decode the window's import runs) and on every processor (as sorvana-analyze runs it); the
// two run side by side in one process.
void BM_DecodeTenMinutes(benchmark::State& state) {
    const std::string& path = state.range(0) == 0 ? ten_minute_wav() : ten_minute_mp3();
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the test file");
        return;
    }
    const unsigned threads = state.range(1) == 1 ? 1u : std::thread::hardware_concurrency();
    analysis_setup(44100);
    for (auto _ : state) {
        analysis_open_recording();
        benchmark::DoNotOptimize(decode_audio_file(path, RECORDING_CAPACITY_MAX, {}, threads));
    }
    state.counters["x_realtime"] =
        benchmark::Counter(AUDIO_SECONDS * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeTenMinutes)
    ->ArgNames({"mp3", "threads"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
