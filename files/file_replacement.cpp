// Replacing a file through a temporary file beside it, with POSIX calls.
#ifndef _WIN32
#include "files/file_replacement.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr int MAX_LINK_HOPS = 40;     // as the kernel's own limit for a path
constexpr size_t MAX_NAME_PART = 200; // of the target's name in the temporary file's name
constexpr int MAX_NAME_TRIES = 100;

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows path while it is a symbolic link (a link that leads nowhere yet names the file to
// create). 0, or an errno value (ELOOP for links that lead round in a circle).
int follow_links(std::string& path) {
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        std::vector<char> buffer(PATH_MAX);
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return n < 0 ? errno : ENAMETOOLONG;
        std::string target(buffer.data(), static_cast<size_t>(n));
        path = target[0] == '/' ? target : folder_of(path) + "/" + target;
    }
    return ELOOP;
}

// A new file beside target, named after it, created with the mode any new file gets (the
// umask and the folder's default rules apply). The descriptor, or -1 with errno set.
int create_beside(const std::string& target, std::string& temporary) {
    const std::string stem = folder_of(target) + "/." + name_of(target).substr(0, MAX_NAME_PART) +
                             "." + std::to_string(::getpid()) + "-";
    for (int k = 0; k < MAX_NAME_TRIES; ++k) {
        temporary = stem + std::to_string(k) + ".tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

FileReplacement::~FileReplacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

int FileReplacement::create(const std::string& path) {
    target_ = path;
    if (const int error = follow_links(target_)) return error;
    struct stat old;
    const bool exists = ::stat(target_.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return EISDIR;
    // A file the user may not write stays protected, as a write in place would find it.
    if (exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    if (exists && !S_ISREG(old.st_mode)) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        return fd_ < 0 ? errno : 0;
    }
    fd_ = create_beside(target_, temporary_);
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        struct stat folder;
        if (::stat(folder_of(target_).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode))
            folder_refused_ = folder_of(target_);
        return error;
    }
    if (exists) {
        // The replacement keeps what the old file allowed; an owner that cannot be given
        // (not privileged) stays the saving user.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)::fchown(fd_, old.st_uid, old.st_gid);
        (void)::fchmod(fd_, old.st_mode & 0777);
    }
    return 0;
}

int FileReplacement::write_all(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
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
    // A device written in place has nothing to flush to a disk.
    int error = !temporary_.empty() && ::fsync(fd_) != 0 ? errno : 0;
    if (::close(fd_) != 0 && !error) error = errno;
    fd_ = -1;
    return error;
}

int FileReplacement::commit() {
    if (temporary_.empty()) return 0;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return errno;
    temporary_.clear();
    return 0;
}
#endif
