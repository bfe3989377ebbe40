// Fuzz target: arbitrary bytes as an audio file through the command-line analyser's file path.
// Each input is written to a file in /dev/shm, decoded into the recording (capacity limited so
// that a file that expands hugely stays quick), analysed hop by hop, and tempo-analysed. Checks
// what must hold for every input: a bounded number of reports, a byte count that fits the
// recording, one history entry per whole hop, and tempo candidates inside their range.
#include "audio/failure_report.h"
#include "engine/analysis_state.h"
#include "engine/tempo_estimator.h"
#include "files/audio_decoder.h"
#include "tests/fuzz/fuzz_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t FUZZ_CAPACITY = 2 * RECORDING_STEP;
std::string input_path;

void remove_input() {
    if (!input_path.empty()) ::unlink(input_path.c_str());
}

bool write_input(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(input_path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void check_histories() {
    const AnalysisState& a = analysis;
    const uint32_t hops = a.hop_index.load();
    const uint32_t held = hops < a.history_len ? hops : a.history_len;
    for (uint32_t j = 0; j < held; ++j) {
        const double hz = a.pitch_history[j];
        // 0 below the threshold, NaN without a lag, else a frequency the lag range allows.
        FUZZ_CHECK(hz == 0.0 || std::isnan(hz) || (hz > 0.0 && hz <= a.sample_rate));
    }
}

void check_tempo() {
    TempoResult r;
    tempo_compute(r, 1);
    for (int32_t c : r.candidates) {
        FUZZ_CHECK(c == -1 || (c > 0 && c < TEMPO_BINS - 1));
        if (c < 0) continue;
        const int32_t ms = tempo_offset_ms(r, c);
        FUZZ_CHECK(ms <= 0 && ms > -60000.0 / (c + TEMPO_MIN_BPM));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    failure_presenter = fuzz::count_report;
    input_path = "/dev/shm/sorvana-fuzz-decode-" + std::to_string(::getpid());
    std::atexit(remove_input);
    analysis_setup(44100);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!write_input(data, size)) return 0;
    // As the analyser starts: a zeroed ring and a fresh 1 MiB recording.
    std::fill(analysis.ring.begin(), analysis.ring.end(), int16_t{0});
    analysis.ring_pos = 0;
    analysis.vol_threshold.store(7000);
    std::free(analysis.recording);
    analysis.recording = nullptr;
    analysis.recording_capacity.store(RECORDING_STEP);
    analysis.recording_full = false;
    analysis_open_recording();
    FUZZ_CHECK(analysis.recording != nullptr);

    fuzz::reports = 0;
    const uint32_t bytes = decode_audio_file(input_path, FUZZ_CAPACITY);
    // At most the limit report and one decode report; never a storm.
    FUZZ_CHECK(fuzz::reports <= 2);
    FUZZ_CHECK(bytes % 2 == 0);
    FUZZ_CHECK(bytes <= analysis.recording_capacity.load() && bytes <= FUZZ_CAPACITY);

    analysis_scan_recording(bytes / 2);
    FUZZ_CHECK(analysis.recorded_len.load() == bytes / 2);
    FUZZ_CHECK(analysis.hop_index.load() == bytes / 2 / static_cast<uint32_t>(analysis.hop_size));
    check_histories();
    check_tempo();
    return 0;
}
