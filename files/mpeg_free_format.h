#pragma once
// Free-format MPEG audio (an MP3 whose frame headers give no bitrate, the frame size only found
// from the next header): FFmpeg does not read it, and fails it with an unrelated error.
#include <cstddef>
#include <string>

// True when bytes (a file's start) hold, after any ID3v2 tag, an MPEG audio frame header of
// bitrate index 0 followed by a second header of the same stream.
bool starts_as_free_format_mpeg(const unsigned char* bytes, size_t size);

// The same for the file at url (a "file:" URL), reading its first 64 KiB.
bool file_starts_as_free_format_mpeg(const std::string& url);
