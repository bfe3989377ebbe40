// Live commands of the command-line tool: device lists and a timed capture without a window.
#include "tools/capture_command.h"

#include "audio/capture_session.h"
#include "audio/device_list.h"
#include "audio/latency_calibration.h"
#include "engine/analysis_state.h"
#include "tools/analysis_csv.h"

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

int run_capture_command(double seconds, int device_index, int threshold) {
    enumerate_capture_devices();
    analysis.vol_threshold = threshold;
    // The threshold and the recording switch are set before the start, so they hold from the first
    // hop. Only the hop histories are needed for the rows.
    analysis.recording_enabled = false;
    capture_start(device_index);
    // capture_start's outcome is read from the capturing flag.
    if (!analysis.capturing.load()) return 1;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    capture_stop();
    const uint32_t hops = analysis.hop_index.load();
    // The histories are rings of history_len hops, and print_hop_row needs a hop that is still
    // held. With 1500 hops and a history of 1000, printing starts at hop 500; a shorter capture
    // starts at 0.
    const uint32_t first = hops > analysis.history_len ? hops - analysis.history_len : 0;
    print_hop_header(stdout);
    for (uint32_t h = first; h < hops; ++h)
        print_hop_row(stdout, h);
    return 0;
}

int run_calibrate_latency(int device_index) {
    enumerate_capture_devices();
    enumerate_render_devices();
    std::string why;
    // An empty result means that nothing was measured, and why then holds the reason for the
    // message.
    const std::optional<LatencyMeasurement> m = measure_latency(device_index, why);
    if (!m) {
        std::fprintf(stderr,
                     "sorvana-analyze: %s. Turn the output up, put the microphone near the "
                     "speaker, or capture from the output's monitor.\n",
                     why.c_str());
        return 1;
    }
    std::printf("round_trip\t%.1f\nreported\t%.1f\nextra\t%.1f\n", m->round_trip_ms, m->reported_ms,
                m->extra_ms);
    return 0;
}
