// WAV writer: header built in memory, written in four writes into a replacement of the target
// that takes its place only when complete.
#include "files/wav_writer.h"

#include <bit>
#include <cstring>

#include "audio/failure_report.h"
#include "engine/analysis_state.h"
#include "files/file_replacement.h"

namespace {

// The samples are written straight from memory as little-endian 16-bit values.
static_assert(std::endian::native == std::endian::little);

void report_errno(int error, int32_t site, const std::string& path) {
    report_failure(static_cast<uint32_t>(error), site,
                   text_naming_file(std::strerror(error), path));
}

} // namespace

bool save_recording_to(const std::string& path) {
    const AnalysisState& a = analysis;
    const uint32_t len = a.recording ? a.recorded_len.load(std::memory_order_acquire) : 0;
    const uint32_t rate = analysis_is_set_up() ? static_cast<uint32_t>(a.sample_rate)
                                               : static_cast<uint32_t>(DECODE_RATE);
    return save_samples_to(path, a.recording, len, rate);
}

bool save_samples_to(const std::string& path, const int16_t* samples, uint32_t len, uint32_t rate) {
    const WavHeader h = wav_header(len, rate);

    FileReplacement file;
    if (const int error = file.create(path)) {
        report_failure(static_cast<uint32_t>(error), SITE_WAV_CREATE,
                       text_naming_file(file.failure_text(error), path));
        return false;
    }
    struct Piece {
        const void* data;
        size_t size;
        int32_t site;
    };
    const Piece pieces[] = {
        {&h[0], 12, SITE_WAV_RIFF},
        {&h[12], 24, SITE_WAV_FORMAT},
        {&h[36], 8, SITE_WAV_DATA_HEAD},
        {samples, size_t(2) * len, SITE_WAV_SAMPLES},
    };
    for (const Piece& piece : pieces) {
        if (piece.size == 0) continue;
        if (const int error = file.write_all(piece.data, piece.size)) {
            report_errno(error, piece.site, path);
            return false;
        }
    }
    // Data that never reached the file (a full disk seen only at the flush or the close) is a
    // failed save of the samples.
    if (const int error = file.finish()) {
        report_errno(error, SITE_WAV_SAMPLES, path);
        return false;
    }
    // The new file could not take the old one's place: the path was not written.
    if (const int error = file.commit()) {
        report_errno(error, SITE_WAV_CREATE, path);
        return false;
    }
    return true;
}
