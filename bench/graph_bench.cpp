// Full redraw of a 1200 x 600 graph with a voiced curve in every column (volume bars, note
// grid with labels, beat grid, pitch curve, playback line), timed per redraw. hop_fraction =
// median redraw time / the 10-ms hop; ratio = that median / the median of a plain fill of the
// same image (the anchor, also run on its own as BM_RedrawGraph_FillAnchor). The live frame
// (BM_RedrawGraph_Live) is put beside the full redraw.
#include "bench/anchor_timing.h"
#include "display/graph_view_draw.h"
#include "display/live_graph.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/settings.h"

#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

constexpr int WIDTH = 1200, HEIGHT = 600;

// Fonts need an application object; made once for the whole benchmark run and never deleted.
// A static owner would destroy it among the exit handlers, after Qt's own global objects made
// during its construction are gone, and that crashed the process once every benchmark had run.
void ensure_gui_application() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "sorvana-bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// Hop h of a sung-like glide with vibrato, every hop voiced and loud; steady: a held tone.
void set_hop(uint32_t h, bool steady) {
    const double t = h * 0.01;
    const double semis = 6 * std::sin(2 * M_PI * t / 7.0) + 0.4 * std::sin(2 * M_PI * 5.5 * t);
    const uint32_t slot = h % analysis.history_len;
    analysis.pitch_history[slot] = steady ? 330.0 : 330.0 * std::pow(2.0, semis / 12);
    analysis.volume_history[slot] =
        static_cast<uint16_t>(steady ? 20000 + h % 7 : 20000 + 8000 * std::sin(t));
}

// Two minutes of it.
void fill_histories(bool steady = false) {
    if (analysis.sample_rate != 44100) analysis_setup(44100);
    const uint32_t hops = 12000;
    for (uint32_t h = 0; h < hops; ++h)
        set_hop(h, steady);
    analysis.hop_index.store(hops);
    analysis.recorded_len.store(hops * 441);
    analysis.play_pos.store((hops - 300) * 441);
    analysis.capturing.store(false);
    graph_view.view_hop.store(static_cast<int32_t>(hops) - 1);
    graph_view.key_offset.store(7);
    settings.rhythm_bpm.store(120);
    settings.rhythm_beat.store(4);
    graph_resize(WIDTH, HEIGHT);
}

double median(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Median seconds of a plain black fill of the graph image.
double fill_median(int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = bench_anchor::Clock::now();
        graph_image.fill(Qt::black);
        benchmark::ClobberMemory();
        times.push_back(bench_anchor::seconds_since(start));
    }
    return median(times);
}

void BM_RedrawGraph(benchmark::State& state) {
    ensure_gui_application();
    fill_histories();
    redraw_graph(); // first use of the font outside the timing
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = bench_anchor::Clock::now();
        redraw_graph();
        times.push_back(bench_anchor::seconds_since(start));
    }
    const double ours = median(times);
    const double anchor = fill_median(static_cast<int>(std::max<size_t>(times.size(), 100)));
    state.counters["us_median"] = ours * 1e6;
    state.counters["hop_fraction"] = ours / 0.010;
    state.counters["ratio"] = anchor > 0 ? ours / anchor : 0;
}
BENCHMARK(BM_RedrawGraph)->Unit(benchmark::kMicrosecond);

void BM_RedrawGraph_FillAnchor(benchmark::State& state) {
    ensure_gui_application();
    fill_histories();
    for (auto _ : state) {
        graph_image.fill(Qt::black);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RedrawGraph_FillAnchor)->Unit(benchmark::kMicrosecond);

// The capture thread's graph frame after one new hop (1.2 columns at the start-up zoom), drawn
// from the last frame; ratio = its median / the median full redraw of the same image, measured
// here first. Argument 0: the glide, where the column-to-hop rounding changes a column in six;
// 1: a held tone; 2: the held tone with the caches emptied before each frame (outside the
// timing), as a real capture leaves them after the analysis and 10 ms of other work.
void BM_RedrawGraph_Live(benchmark::State& state) {
    ensure_gui_application();
    const bool steady = state.range(0) >= 1, cold = state.range(0) == 2;
    std::vector<uint8_t> evict(cold ? 32u << 20 : 0);
    fill_histories(steady);
    redraw_graph();
    std::vector<double> full;
    for (int i = 0; i < 200; ++i) {
        const auto start = bench_anchor::Clock::now();
        redraw_graph();
        full.push_back(bench_anchor::seconds_since(start));
    }
    analysis.capturing.store(true);
    uint32_t hops = analysis.hop_index.load();
    std::vector<double> times;
    for (auto _ : state) {
        set_hop(hops, steady);
        analysis.hop_index.store(++hops);
        for (size_t k = 0; k < evict.size(); k += 64)
            evict[k] = static_cast<uint8_t>(evict[k] + 1);
        benchmark::ClobberMemory();
        const auto start = bench_anchor::Clock::now();
        {
            std::lock_guard lock(graph_mutex);
            live_graph_frame(static_cast<int32_t>(hops) - 1);
        }
        times.push_back(bench_anchor::seconds_since(start));
    }
    analysis.capturing.store(false);
    const double ours = median(times), anchor = median(full);
    state.counters["us_median"] = ours * 1e6;
    state.counters["hop_fraction"] = ours / 0.010;
    state.counters["ratio"] = anchor > 0 ? ours / anchor : 0;
    state.counters["full_us_median"] = anchor * 1e6;
}
BENCHMARK(BM_RedrawGraph_Live)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
