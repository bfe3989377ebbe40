// Live commands of the command-line tool: device lists and a capture without a window, printed
// as it goes.
#include "tools/capture_command.h"

#include "audio/capture_session.h"
#include "audio/device_list.h"
#include "audio/latency_calibration.h"
#include "engine/analysis_state.h"
#include "engine/pitch_method.h"
#include "engine/precise_pitch.h"
#include "tools/analysis_csv.h"
#include "tools/console.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

// Both lists are filled afresh before printing. The number printed is the entry's position in its
// list, so it holds only as long as the list keeps its order.
int run_list_devices() {
    enumerate_capture_devices();
    enumerate_render_devices();
    for (size_t k = 0; k < capture_device_names.size(); ++k)
        std::printf("capture\t%zu\t%s\n", k, capture_device_names[k].c_str());
    for (size_t k = 0; k < render_device_names.size(); ++k)
        std::printf("render\t%zu\t%s\n", k, render_device_names[k].c_str());
    return 0;
}

namespace {

std::atomic<bool> device_lost{false};

void note_device_lost() {
    device_lost.store(true);
}

// Hops whose rows are final. While the capture runs, the precise method decides a hop's pitch
// PRECISE_LATENCY_HOPS hops later; once it has stopped, every hop is as final as it gets.
uint32_t decided_hops(bool running) {
    const uint32_t hops = analysis.hop_index.load(std::memory_order_acquire);
    const uint32_t lag =
        running && analysis.pitch_method.load() == PITCH_METHOD_PRECISE ? PRECISE_LATENCY_HOPS : 0;
    return hops > lag ? hops - lag : 0;
}

// Prints the rows from next up to end and flushes them, so that a pipe or a file gets each row
// when it is decided. Rows the histories no longer hold (output held up for longer than they
// last) are skipped.
void print_rows(uint32_t& next, uint32_t end) {
    if (end > analysis.history_len) next = std::max(next, end - analysis.history_len);
    for (; next < end; ++next)
        print_hop_row(stdout, next);
    std::fflush(stdout);
}

constexpr auto POLL = std::chrono::milliseconds(10);

} // namespace

int run_capture_command(double seconds, int device_index, int threshold) {
    enumerate_capture_devices();
    analysis.vol_threshold = threshold;
    analysis.recording_enabled = false;
    device_lost = false;
    capture_device_lost = note_device_lost;
    console_catch_interrupts();
    if (!capture_start(device_index)) {
        capture_device_lost = nullptr;
        return 1;
    }
    print_hop_header(stdout);
    const auto start = std::chrono::steady_clock::now();
    const auto length = std::chrono::duration<double>(seconds);
    uint32_t next = 0;
    while (!device_lost.load() && !console_interrupted() &&
           (seconds == 0 || std::chrono::steady_clock::now() - start < length)) {
        std::this_thread::sleep_for(POLL);
        print_rows(next, decided_hops(true));
    }
    const int loss = capture_take_device_loss();
    capture_stop();
    capture_device_lost = nullptr;
    print_rows(next, decided_hops(false));
    // Once, as the window does; the rows printed stay.
    if (loss) report_capture_device_loss(loss);
    return loss ? 1 : 0;
}

int run_calibrate_latency(int device_index) {
    enumerate_capture_devices();
    enumerate_render_devices();
    if (device_index < 0 || static_cast<size_t>(device_index) >= capture_device_names.size()) {
        std::fprintf(stderr,
                     "sorvana-analyze: capture device %d does not exist (--list-devices lists "
                     "them).\n",
                     device_index);
        return 1;
    }
    std::string why;
    const std::optional<LatencyMeasurement> m = measure_latency(device_index, why);
    // Only a capture that ran without finding the clicks gets the advice.
    if (!m && why.find("no click") != std::string::npos) {
        std::fprintf(stderr,
                     "sorvana-analyze: %s. Turn the output up, put the microphone near the "
                     "speaker, or capture from the output's monitor.\n",
                     why.c_str());
        return 1;
    }
    if (!m) {
        // The capture or the output could not start: reported above, nothing to turn up.
        std::fprintf(stderr, "sorvana-analyze: %s.\n", why.c_str());
        return 1;
    }
    std::printf("round_trip\t%.1f\nreported\t%.1f\nextra\t%.1f\n", m->round_trip_ms, m->reported_ms,
                m->extra_ms);
    return 0;
}
