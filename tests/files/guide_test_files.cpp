/*
 * Builds guide files as byte strings for the reader tests. Track calls append encoded events to
 * one growing buffer and return the track, so they chain in time order; chunk() then frames the
 * buffer and smf_file() puts the header before the chunks. Nothing is validated, which lets tests
 * make broken files. Archives take a detour through a temporary file.
 */
#include "tests/files/guide_test_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <zip.h>

namespace {

// Seven bits a byte, highest group first, with the top bit set on all but the last: 480 becomes 83
// 60.
std::string vlq(uint32_t v) {
    std::string out(1, static_cast<char>(v & 0x7f));
    while (v >>= 7)
        out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7f)));
    return out;
}

// Writes the low n bytes, highest first; bits above them are dropped.
std::string be(uint32_t v, int n) {
    std::string out;
    for (int i = n - 1; i >= 0; --i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

} // namespace

SmfTrack& SmfTrack::delta(uint32_t ticks) {
    data_ += vlq(ticks);
    return *this;
}

SmfTrack& SmfTrack::bytes(std::initializer_list<int> b) {
    for (int v : b)
        data_ += static_cast<char>(v);
    return *this;
}

SmfTrack& SmfTrack::on(uint32_t d, int ch, int pitch, int vel) {
    return delta(d).bytes({0x90 | ch, pitch, vel});
}

SmfTrack& SmfTrack::off(uint32_t d, int ch, int pitch) {
    return delta(d).bytes({0x80 | ch, pitch, 0});
}

SmfTrack& SmfTrack::tempo(uint32_t d, uint32_t us) {
    delta(d).bytes({0xff, 0x51, 3});
    data_ += be(us, 3);
    return *this;
}

SmfTrack& SmfTrack::meta(uint32_t d, int type, const std::string& text) {
    delta(d).bytes({0xff, type});
    data_ += vlq(static_cast<uint32_t>(text.size())) + text;
    return *this;
}

std::string SmfTrack::chunk(bool end_of_track) const {
    std::string body = data_;
    // The explicit length is needed: the text starts with a zero byte and would otherwise be taken
    // as empty.
    if (end_of_track) body += std::string("\x00\xff\x2f\x00", 4);
    return "MTrk" + be(static_cast<uint32_t>(body.size()), 4) + body;
}

std::string smf_file(int format, int division, const std::vector<SmfTrack>& tracks) {
    std::string out = "MThd" + be(6, 4) + be(format, 2) +
                      be(static_cast<uint32_t>(tracks.size()), 2) + be(division, 2);
    for (const SmfTrack& t : tracks)
        out += t.chunk();
    return out;
}

std::string zip_archive(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The random number keeps test processes running at once from sharing a file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("sorvana-guide-" + std::to_string(std::random_device{}()) + ".zip"))
                                 .string();
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (const auto& [name, data] : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0);
        zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zip);
    }
    // Closing writes the archive's central directory, so it must precede the read.
    zipClose(zip, nullptr);
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::remove(path.c_str());
    return bytes;
}
