// The guide file dispatch: the format from the name or the first bytes, the file read whole
// (up to a limit) and handed to the format's reader, errors that name the file.
#include "files/guide_reader.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/native_file.h"

namespace {

// A dot before the last slash belongs to a folder, so "songs.v2/tune" has no extension and gives
// an empty string.
std::string lower_extension(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// A known extension decides alone, without a look at the content: a MIDI file named "a.txt" goes
// to the UltraStar reader. The bytes count only when the extension is missing or not listed.
GuideFormat guide_format_of(const std::string& name, const std::string& bytes) {
    const std::string ext = lower_extension(name);
    if (ext == "mid" || ext == "midi" || ext == "smf" || ext == "kar") return GuideFormat::Midi;
    if (ext == "musicxml" || ext == "xml") return GuideFormat::MusicXml;
    if (ext == "mxl") return GuideFormat::Mxl;
    if (ext == "txt") return GuideFormat::UltraStar;
    // compare cuts its range to the bytes there are, so an empty or very short file just fails to
    // match.
    if (bytes.compare(0, 4, "MThd") == 0) return GuideFormat::Midi;
    if (bytes.compare(0, 2, "PK") == 0) return GuideFormat::Mxl;
    // The whole text is searched because an XML declaration and a doctype may stand before the
    // root element.
    if (bytes.find("<score-partwise") != std::string::npos ||
        bytes.find("<score-timewise") != std::string::npos)
        return GuideFormat::MusicXml;
    if (bytes.find("#BPM") != std::string::npos) return GuideFormat::UltraStar;
    return GuideFormat::Unknown;
}

// This list has to match the extensions in guide_format_of. A file without one of them is refused
// here, even where its bytes would identify it.
bool guide_name_is_guide(const std::string& name) {
    const std::string ext = lower_extension(name);
    return ext == "mid" || ext == "midi" || ext == "smf" || ext == "kar" || ext == "musicxml" ||
           ext == "xml" || ext == "mxl" || ext == "txt";
}

bool read_guide_bytes(const std::string& name, const std::string& bytes, int32_t part, Guide& out,
                      std::string& error) {
    // The readers write into a string of their own, so that the file name can be put in front and
    // error stays untouched on success.
    std::string why;
    bool ok = false;
    switch (guide_format_of(name, bytes)) {
    case GuideFormat::Midi:
        ok = read_midi_guide(bytes, part, out, why);
        break;
    case GuideFormat::MusicXml:
        ok = read_musicxml_guide(bytes, part, out, why);
        break;
    case GuideFormat::Mxl:
        ok = read_mxl_guide(bytes, part, out, why);
        break;
    case GuideFormat::UltraStar:
        ok = read_ultrastar_guide(bytes, part, out, why);
        break;
    case GuideFormat::Unknown:
        why = "not a guide file (MIDI, MusicXML or UltraStar)";
        break;
    }
    if (!ok) error = base_name(name) + ": " + why;
    return ok;
}

bool read_guide_file(const std::string& path, int32_t part, Guide& out, std::string& error) {
    const int check = native_check_regular_file(path);
    if (check != 0) {
        error = base_name(path) + ": " + std::strerror(check);
        return false;
    }
    // The path is taken as UTF-8 through char8_t; a plain char path would be read in the system's
    // code page on Windows.
    std::ifstream in(std::filesystem::path(reinterpret_cast<const char8_t*>(path.c_str())),
                     std::ios::binary);
    std::string bytes;
    if (in) {
        in.seekg(0, std::ios::end);
        // The size is checked before anything is loaded. A failed tellg gives -1, which passes
        // this limit but leaves the stream failed for the check below.
        const std::streamoff size = in.tellg();
        if (size > static_cast<std::streamoff>(GUIDE_FILE_MAX_BYTES)) {
            error = base_name(path) + ": larger than " +
                    std::to_string(GUIDE_FILE_MAX_BYTES >> 20) + " MiB, not a guide file";
            return false;
        }
        in.seekg(0);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A file that did not open has its fail bit set without the end bit and is reported here, not
    // parsed as empty.
    if (!in && !in.eof()) {
        error = base_name(path) + ": cannot be read";
        return false;
    }
    return read_guide_bytes(path, bytes, part, out, error);
}
