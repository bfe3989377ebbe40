// WAV writer: header built in memory, written with POSIX calls in four writes, each looped over
// partial writes and interrupted calls.
#include "files/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "audio/failure_report.h"
#include "engine/analysis_state.h"

namespace {

constexpr uint32_t DEFAULT_RATE = 44100;
// The samples are written straight from memory as little-endian 16-bit values.
static_assert(std::endian::native == std::endian::little);

// Writes all of len bytes; false with errno set on failure.
bool write_all(int fd, const void* data, size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        const ssize_t n = ::write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

void report_errno(int error, int32_t site) {
    report_failure(static_cast<uint32_t>(error), site, std::strerror(error));
}

} // namespace

bool save_recording_to(const std::string& path) {
    const AnalysisState& a = analysis;
    const uint32_t len = a.recording ? a.recorded_len.load(std::memory_order_acquire) : 0;
    const uint32_t rate =
        analysis_is_set_up() ? static_cast<uint32_t>(a.sample_rate) : DEFAULT_RATE;
    const WavHeader h = wav_header(len, rate);

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        report_errno(errno, SITE_WAV_CREATE);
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
        {a.recording, size_t(2) * len, SITE_WAV_SAMPLES},
    };
    bool ok = true;
    for (const Piece& piece : pieces) {
        if (piece.size > 0 && !write_all(fd, piece.data, piece.size)) {
            report_errno(errno, piece.site);
            ok = false;
            break;
        }
    }
    if (::close(fd) != 0 && ok) {
        // Data that never reached the file (a full disk seen only at close) is a failed save.
        report_errno(errno, SITE_WAV_SAMPLES);
        ok = false;
    }
    return ok;
}
