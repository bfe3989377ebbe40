#pragma once
// Guide files: Standard MIDI Files (type 0 and 1), MusicXML (.musicxml/.xml and the compressed
// .mxl), UltraStar song files (.txt). Bytes in, a guide out; no user interface. A reader that
// fails leaves `out` as it was and says why in `error`.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/guide.h"

enum class GuideFormat { Midi, MusicXml, Mxl, UltraStar, Unknown };

constexpr size_t GUIDE_FILE_MAX_BYTES = 64u << 20; // larger files are refused unread

// The format by the name's extension, else by the first bytes.
GuideFormat guide_format_of(const std::string& name, const std::string& bytes);
// Whether the name looks like a guide file (for drops and the command line).
bool guide_name_is_guide(const std::string& name);

// part: an index into the file's parts, or GUIDE_PICK_PART. The error names `name`.
bool read_guide_bytes(const std::string& name, const std::string& bytes, int32_t part, Guide& out,
                      std::string& error);
bool read_guide_file(const std::string& path, int32_t part, Guide& out, std::string& error);

// The readers of each format, for the tests and fuzzers; their errors do not name the file.
bool read_midi_guide(const std::string& bytes, int32_t part, Guide& out, std::string& error);
bool read_musicxml_guide(const std::string& bytes, int32_t part, Guide& out, std::string& error);
bool read_mxl_guide(const std::string& bytes, int32_t part, Guide& out, std::string& error);
bool read_ultrastar_guide(const std::string& bytes, int32_t part, Guide& out, std::string& error);
