// File import: decode into a new recording buffer, and only when that gave samples replace the
// old recording with it and run the offline pass over it.
#include "files/file_import.h"

#include "files/audio_decoder.h"

#include <cstdlib>

namespace {

// The recording fields the decode replaces, kept aside until it is known to have succeeded.
struct KeptRecording {
    int16_t* samples;
    uint32_t capacity;
    uint32_t length;
    bool full;
};

KeptRecording take_recording_aside() {
    AnalysisState& a = analysis;
    const KeptRecording kept{a.recording, a.recording_capacity.load(), a.recorded_len.load(),
                             a.recording_full};
    a.recording = nullptr;
    a.recording_capacity.store(RECORDING_STEP);
    a.recording_full = false; // a new recording; the sink reports if this one cannot grow
    return kept;
}

void put_recording_back(const KeptRecording& kept) {
    AnalysisState& a = analysis;
    std::free(a.recording);
    a.recording = kept.samples;
    a.recording_capacity.store(kept.capacity);
    a.recorded_len.store(kept.length, std::memory_order_release);
    a.recording_full = kept.full;
}

} // namespace

bool import_audio_file(const std::string& path) {
    AnalysisState& a = analysis;
    const KeptRecording kept = take_recording_aside();
    analysis_open_recording();
    const uint32_t bytes = decode_audio_file(path);
    if (bytes / 2 == 0) {
        put_recording_back(kept); // reported by the decoder, or a file without sound
        return false;
    }
    std::free(kept.samples);
    if (!analysis_is_set_up() || a.sample_rate != DECODE_RATE) {
        // sample_rate must describe the data in the histories, and the data are at DECODE_RATE.
        analysis_setup(DECODE_RATE);
        a.device_setup_stale.store(true);
    }
    analysis_scan_recording(bytes / 2);
    a.recording_enabled.store(true);
    a.play_pos.store(0);
    return true;
}
