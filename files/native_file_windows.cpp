// Windows side of native_file.h: UTF-8 paths become UTF-16 for the wide-character calls.
#ifdef _WIN32
#include "files/native_file.h"

#include <windows.h>

#include <cerrno>

namespace {

// The file's identity: its volume and its index on it; false when it cannot be opened.
bool file_identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Desired access 0 asks for metadata only, so a file whose contents the user may not read can
    // still be identified. Backup semantics lets a folder be opened as well, and symbolic links
    // are followed to what they name.
    HANDLE file = CreateFileW(native_wide_path(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return ok;
}

} // namespace

// Many codes fold into few errno values, and an unlisted one becomes EIO, so the result is never 0
// and cannot pass for success.
int native_errno(unsigned long error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

std::wstring native_wide_path(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    // The first call only measures. With an explicit length n counts no terminator: the 6 bytes of
    // "é.wav" give n = 5, and the wstring adds its own null.
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

int native_check_regular_file(const std::string& path) {
    const std::wstring name = native_wide_path(path);
    if (name.empty()) return path.empty() ? ENOENT : EINVAL;
    // Opening a folder for reading fails with "access denied", so the kind of the path is
    // asked first.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return native_errno(GetLastError());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EINVAL;
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return native_errno(GetLastError());
    // The type needs an open handle, so it is read before the close; it turns away what the
    // attributes did not show as a device.
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_DISK ? 0 : EINVAL;
}

bool native_same_file(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    // File indexes are unique only within one volume, so the volume must match too. Two missing
    // paths compare as false.
    return file_identity(a, ia) && file_identity(b, ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}
#endif
