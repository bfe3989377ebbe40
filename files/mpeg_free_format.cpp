// Recognising free-format MPEG audio from the file's first bytes.
#include "files/mpeg_free_format.h"

#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
}

namespace {

constexpr size_t HEAD_BYTES = 64 * 1024;

// A plausible MPEG audio frame header at p: sync, a version and a layer that exist, a sample
// rate that exists, a bitrate index that is not the forbidden one.
bool frame_header_at(const unsigned char* p) {
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && ((p[1] >> 3) & 3) != 1 &&
           ((p[1] >> 1) & 3) != 0 && (p[2] >> 4) != 15 && ((p[2] >> 2) & 3) != 3;
}

// The size of an ID3v2 tag at the start, or 0.
size_t id3v2_size(const unsigned char* p, size_t size) {
    if (size < 10 || p[0] != 'I' || p[1] != 'D' || p[2] != '3') return 0;
    const size_t body = (size_t(p[6] & 0x7F) << 21) | (size_t(p[7] & 0x7F) << 14) |
                        (size_t(p[8] & 0x7F) << 7) | size_t(p[9] & 0x7F);
    return 10 + body + ((p[5] & 0x10) ? 10 : 0);
}

} // namespace

bool starts_as_free_format_mpeg(const unsigned char* bytes, size_t size) {
    size_t k = id3v2_size(bytes, size);
    while (k + 4 <= size && !frame_header_at(bytes + k))
        ++k;
    if (k + 4 > size || (bytes[k + 2] >> 4) != 0) return false;
    // The same version, layer, rate and free format further on: a stream, not a stray match.
    for (size_t j = k + 4; j + 4 <= size; ++j)
        if (bytes[j] == 0xFF && bytes[j + 1] == bytes[k + 1] &&
            (bytes[j + 2] & 0xFC) == (bytes[k + 2] & 0xFC))
            return true;
    return false;
}

bool file_starts_as_free_format_mpeg(const std::string& url) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVIOContext* io = nullptr;
    const int opened = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return false;
    std::vector<unsigned char> head(HEAD_BYTES);
    const int got = avio_read(io, head.data(), static_cast<int>(head.size()));
    avio_closep(&io);
    return got > 0 && starts_as_free_format_mpeg(head.data(), static_cast<size_t>(got));
}
