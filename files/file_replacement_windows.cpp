// Replacing a file through a temporary file beside it, with Windows calls: the file is written
// in binary mode (text mode would turn every 0x0A byte into 0x0D 0x0A) and not inherited by
// child processes, and MoveFileEx puts it in the target's place (rename() of the C runtime
// refuses an existing target). Names are UTF-8 and go to the wide-character calls.
#ifdef _WIN32
#include "files/file_replacement.h"
#include "files/native_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

namespace {

constexpr size_t MAX_NAME_PART = 200; // of the target's name in the temporary file's name
constexpr int MAX_NAME_TRIES = 100;

size_t last_separator(const std::string& path) {
    return path.find_last_of("/\\");
}

std::string folder_of(const std::string& path) {
    const size_t slash = last_separator(path);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = last_separator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int open_wide(const std::string& path, int flags) {
    const std::wstring name = native_wide_path(path);
    if (name.empty()) {
        errno = EINVAL;
        return -1;
    }
    return ::_wopen(name.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// A new file beside target, named after it. The descriptor, or -1 with errno set.
int create_beside(const std::string& target, std::string& temporary) {
    const std::string stem = folder_of(target) + "/." + name_of(target).substr(0, MAX_NAME_PART) +
                             "." + std::to_string(::_getpid()) + "-";
    for (int k = 0; k < MAX_NAME_TRIES; ++k) {
        temporary = stem + std::to_string(k) + ".tmp";
        const int fd = open_wide(temporary, _O_WRONLY | _O_CREAT | _O_EXCL);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

FileReplacement::~FileReplacement() {
    if (fd_ >= 0) ::_close(fd_);
    if (!temporary_.empty()) DeleteFileW(native_wide_path(temporary_).c_str());
}

int FileReplacement::create(const std::string& path) {
    target_ = path;
    const std::wstring name = native_wide_path(target_);
    if (name.empty()) return path.empty() ? ENOENT : EINVAL;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return EISDIR;
    fd_ = create_beside(target_, temporary_);
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        const DWORD folder = GetFileAttributesW(native_wide_path(folder_of(target_)).c_str());
        if (folder != INVALID_FILE_ATTRIBUTES && (folder & FILE_ATTRIBUTE_DIRECTORY))
            folder_refused_ = folder_of(target_);
        return error;
    }
    return 0;
}

int FileReplacement::write_all(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
        const int n = ::_write(fd_, p, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int FileReplacement::finish() {
    int error = ::_commit(fd_) != 0 ? errno : 0; // to the disk: a full disk fails here
    if (::_close(fd_) != 0 && !error) error = errno;
    fd_ = -1;
    return error;
}

int FileReplacement::commit() {
    if (temporary_.empty()) return 0;
    if (!MoveFileExW(native_wide_path(temporary_).c_str(), native_wide_path(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return native_errno(GetLastError());
    temporary_.clear();
    return 0;
}
#endif
