// File import: decode into a new recording buffer, and only when that gave samples replace the
// old recording with it and run the offline pass over it.
#include "files/file_import.h"

#include <cstdlib>

namespace {

void put_recording_back(const PendingImport& kept) {
    AnalysisState& a = analysis;
    std::free(a.recording);
    a.recording = kept.samples;
    a.recording_capacity.store(kept.capacity);
    a.recorded_len.store(kept.length, std::memory_order_release);
    a.recording_full = kept.full;
}

} // namespace

PendingImport import_begin() {
    AnalysisState& a = analysis;
    const PendingImport kept{a.recording, a.recording_capacity.load(), a.recorded_len.load(),
                             a.recording_full};
    a.recording = nullptr;
    a.recording_capacity.store(RECORDING_STEP);
    a.recording_full = false; // a new recording; the sink reports if this one cannot grow
    analysis_open_recording();
    return kept;
}

uint32_t import_decode(const std::string& path, const DecodeProgress& progress) {
    return decode_audio_file(path, RECORDING_CAPACITY_MAX, progress);
}

bool import_accept(const PendingImport& kept, uint32_t bytes, bool cancelled) {
    AnalysisState& a = analysis;
    if (cancelled || bytes / 2 == 0) {
        put_recording_back(kept); // cancelled, reported by the decoder, or a file without sound
        return false;
    }
    std::free(kept.samples);
    if (!analysis_is_set_up() || a.sample_rate != DECODE_RATE) {
        // sample_rate must describe the data in the histories, and the data are at DECODE_RATE.
        analysis_setup(DECODE_RATE);
        a.device_setup_stale.store(true);
    }
    return true;
}

void import_analyse(uint32_t bytes) {
    AnalysisState& a = analysis;
    analysis_scan_recording(bytes / 2);
    a.recording_enabled.store(true);
    a.play_pos.store(0);
}

bool import_finish(const PendingImport& kept, uint32_t bytes, bool cancelled) {
    if (!import_accept(kept, bytes, cancelled)) return false;
    import_analyse(bytes);
    return true;
}

bool import_audio_file(const std::string& path) {
    const PendingImport kept = import_begin();
    return import_finish(kept, import_decode(path), false);
}
