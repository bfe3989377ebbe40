#pragma once
// Saving an export (MIDI, MusicXML, CSV) through a replacement of the target, as WAV saves are
// saved: the old file stays until the new one is complete.
#include <cstdint>
#include <string>

// Site of a failed export save (a number of ours: no platform call of its own).
constexpr int32_t SITE_EXPORT_SAVE = 2720;

// Writes bytes to path; a failure is reported with the file's name and false returned.
bool save_export_file(const std::string& path, const std::string& bytes);
