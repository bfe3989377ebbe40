#pragma once
// File questions asked by UTF-8 path the way each platform answers them (on Windows through the
// wide-character calls: the narrow ones would read the path in the ANSI code page).
#include <string>

// 0 when path names a regular file that can be opened for reading; else an errno value
// (EISDIR for a folder, EINVAL for a pipe or a device, or why it could not be opened). A pipe
// or a device is never opened for reading, so the check cannot block.
int native_check_regular_file(const std::string& path);

// True when both paths name one existing file: the same path, another spelling of it, a hard
// link or a symbolic link to it.
bool native_same_file(const std::string& a, const std::string& b);

#ifdef _WIN32
// The UTF-16 form of a UTF-8 path; empty when it is empty or not UTF-8.
std::wstring native_wide_path(const std::string& utf8);
// The errno value that stands for a Windows error code.
int native_errno(unsigned long windows_error);
#endif
