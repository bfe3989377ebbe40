#pragma once
// One entry of a zip archive held in memory, read with minizip (the archive's own checks: its
// directory, the entry's compression and its CRC).
#include <cstddef>
#include <string>

// Reads the entry `name` (exact, case-sensitive) into out, refusing an entry that grows past
// max_bytes. False with a reason in error when the archive or the entry cannot be read.
bool zip_read_entry(const std::string& archive, const std::string& name, size_t max_bytes,
                    std::string& out, std::string& error);

// The name of the first entry whose name ends with one of the suffixes (case-insensitive),
// outside the META-INF folder; empty when there is none or the archive cannot be read.
std::string zip_find_entry(const std::string& archive, const char* const* suffixes);
