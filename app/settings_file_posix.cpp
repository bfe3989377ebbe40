// POSIX side of reading the settings file.
#ifndef _WIN32
#include "app/settings_file.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

SettingsFileText read_settings_file(const QString& path) {
    const SettingsFileState state = settings_file_state(path);
    if (state != SettingsFileState::regular) return {state, {}};
    // O_NONBLOCK: should a FIFO have taken the file's place since, the open does not wait for a
    // writer; fstat then refuses it.
    const Descriptor file{
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0)
        return {errno == ENOENT ? SettingsFileState::missing : SettingsFileState::unreadable, {}};
    struct stat st;
    if (::fstat(file.fd, &st) != 0) return {SettingsFileState::unreadable, {}};
    if (!S_ISREG(st.st_mode)) return {SettingsFileState::not_regular, {}};
    QByteArray text(SETTINGS_FILE_LIMIT + 1, '\0');
    qsizetype got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.fd, text.data() + got, size_t(text.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {SettingsFileState::unreadable, {}};
        if (n == 0) break;
        got += n;
    }
    if (got > SETTINGS_FILE_LIMIT) return {SettingsFileState::too_large, {}};
    text.truncate(got);
    return {SettingsFileState::regular, text};
}
#endif
