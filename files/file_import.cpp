// File import: decode into the recording, then the offline pass over it.
#include "files/file_import.h"

#include "files/audio_decoder.h"

namespace {}

void import_audio_file(const std::string& path) {
    AnalysisState& a = analysis;
    if (!analysis_is_set_up() || a.sample_rate != DECODE_RATE) {
        // sample_rate must describe the data in the histories, and the data are at DECODE_RATE.
        analysis_setup(DECODE_RATE);
        a.device_setup_stale.store(true);
    }
    analysis_open_recording();
    a.recording_full = false; // a new recording; the sink reports if this one cannot grow
    const uint32_t bytes = decode_audio_file(path);
    analysis_scan_recording(bytes / 2);
    a.recording_enabled.store(true);
    a.play_pos.store(0);
}
