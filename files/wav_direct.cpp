// Plain WAV files read in place: the chunk list walked by hand, the data read with pread on
// several threads and converted into the recording.
#include "files/wav_direct.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "engine/analysis_state.h"
#include "engine/worker_threads.h"

#if !defined(_WIN32) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define SORVANA_WAV_DIRECT 1
#endif

namespace {

#if defined(SORVANA_WAV_DIRECT)

constexpr uint32_t FRAMES_PER_BLOCK = 65536; // read and converted at a time by one thread

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

class Fd {
  public:
    explicit Fd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads exactly len bytes at offset; false on an error or the end of the file.
bool read_at(int fd, void* to, size_t len, uint64_t offset) {
    auto* p = static_cast<char*>(to);
    while (len > 0) {
        const ssize_t got = ::pread(fd, p, len, static_cast<off_t>(offset));
        if (got <= 0) return false;
        p += got;
        len -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// The chunk list of a RIFF/WAVE file: a plain PCM "fmt " (format tag 1, no extension that could
// name other channels) and the first "data" chunk after it, with a size the header states.
bool find_chunks(int fd, uint64_t file_size, WavData& out, uint32_t& data_size) {
    unsigned char head[12];
    if (!read_at(fd, head, sizeof head, 0) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    bool have_format = false;
    for (uint64_t at = 12; at + 8 <= file_size;) {
        unsigned char chunk[8];
        if (!read_at(fd, chunk, sizeof chunk, at)) return false;
        const uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char f[16];
            if (have_format || size < 16 || !read_at(fd, f, sizeof f, at + 8)) return false;
            const uint16_t tag = le16(f), channels = le16(f + 2), align = le16(f + 12);
            const uint32_t rate = le32(f + 4);
            if (tag != 1 || (channels != 1 && channels != 2) || rate != DECODE_RATE ||
                align != 2 * channels || le16(f + 14) != 16)
                return false;
            out.channels = channels;
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A size of 0 or all ones stands for "to the end" in streamed files: left to the
            // demuxer's own reading.
            if (!have_format || size == 0 || size == 0xFFFFFFFFu) return false;
            out.offset = at + 8;
            data_size = size;
            return true;
        }
        at += 8 + uint64_t(size) + (size & 1); // chunks are padded to an even size
    }
    return false;
}

#endif

} // namespace

bool wav_direct_suits(AVFormatContext* format, int stream, const std::string& path, WavData& out) {
#if defined(SORVANA_WAV_DIRECT)
    if (std::string_view(format->iformat->name) != "wav" || format->nb_streams != 1 || stream != 0)
        return false;
    const AVCodecParameters* par = format->streams[0]->codecpar;
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO, stereo = AV_CHANNEL_LAYOUT_STEREO;
    const bool plain_layout = par->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
                              av_channel_layout_compare(&par->ch_layout, &mono) == 0 ||
                              av_channel_layout_compare(&par->ch_layout, &stereo) == 0;
    if (par->codec_id != AV_CODEC_ID_PCM_S16LE || par->sample_rate != DECODE_RATE ||
        !plain_layout || par->block_align != 2 * par->ch_layout.nb_channels)
        return false;
    const Fd fd(path);
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const uint64_t file_size = static_cast<uint64_t>(st.st_size);
    uint32_t data_size = 0;
    if (!find_chunks(fd.get(), file_size, out, data_size) ||
        out.channels != par->ch_layout.nb_channels || out.offset > file_size)
        return false;
    // The demuxer reads to the end of the data chunk or of the file, whichever comes first, and
    // the decoder drops a partial frame at the end.
    const uint64_t bytes = std::min<uint64_t>(data_size, file_size - out.offset);
    out.frames = bytes / (2u * unsigned(out.channels));
    return true;
#else
    (void)format, (void)stream, (void)path, (void)out;
    return false;
#endif
}

bool wav_direct_read(const std::string& path, const WavData& data, unsigned threads,
                     CRendererDst& sink, const DecodeProgress& progress) {
#if defined(SORVANA_WAV_DIRECT)
    const Fd fd(path);
    if (fd.get() < 0) return false;
    uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(data.frames * 2, 0xFFFFFFFEu));
    auto* out = static_cast<int16_t*>(sink.claim(len)); // the whole output at once
    if (!out) return true; // no samples, or the recording cannot hold any (reported)
    const uint64_t frames = len / 2;
    const uint64_t blocks = (frames + FRAMES_PER_BLOCK - 1) / FRAMES_PER_BLOCK;
    const unsigned stride = 2u * unsigned(data.channels);
    std::atomic<uint64_t> next{0}, done{0};
    std::atomic<bool> failed{false};
    run_on_worker_threads(
        static_cast<unsigned>(std::clamp<uint64_t>(blocks, 1, std::max(threads, 1u))),
        [&](unsigned t) {
            std::vector<int16_t> in;
            try {
                in.resize(size_t(FRAMES_PER_BLOCK) * unsigned(data.channels));
            } catch (const std::bad_alloc&) {
                failed = true;
                return;
            }
            for (uint64_t b; !failed && (b = next.fetch_add(1)) < blocks;) {
                const uint64_t first = b * FRAMES_PER_BLOCK;
                const uint64_t count = std::min<uint64_t>(FRAMES_PER_BLOCK, frames - first);
                if (!read_at(fd.get(), in.data(), count * stride, data.offset + first * stride)) {
                    failed = true;
                    return;
                }
                int16_t* to = out + first;
                if (data.channels == 1) {
                    std::memcpy(to, in.data(), count * 2);
                } else {
                    for (uint64_t i = 0; i < count; ++i)
                        to[i] = static_cast<int16_t>((in[2 * i] + in[2 * i + 1] + 1) >> 1);
                }
                const uint64_t finished = done.fetch_add(1) + 1;
                if (t == 0 && progress && !progress(double(finished) / double(blocks)))
                    failed = true; // the caller's decode then stops as asked
            }
        });
    if (!failed && progress) progress(1.0); // all read, as after the last packet of a decode
    return !failed;
#else
    (void)path, (void)data, (void)threads, (void)sink, (void)progress;
    return false;
#endif
}
