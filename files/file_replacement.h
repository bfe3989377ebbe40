#pragma once
// A file written in full before it takes the place of the one at its path: the bytes go to a
// temporary file in the target's folder, which is renamed over the target only when every
// write, the flush and the close succeeded. Until then the old file stays as it was; a failed
// or abandoned replacement removes its temporary file. Every file call of the writers is here.
#include <cstddef>
#include <cstring>
#include <string>

class FileReplacement {
  public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    // Closes and removes the temporary file unless commit succeeded.
    ~FileReplacement();

    // Creates the temporary file. The target is path or, when path is a symbolic link, the file
    // the links lead to: the link stays a link and the file it names is replaced. The new file
    // gets the old file's permission bits (and owner where allowed), or those of any newly
    // created file. A file the user may not write is refused (EACCES, or EROFS on a read-only
    // file system), as is a folder (EISDIR); an existing target that is neither a file nor
    // a folder (a device) is written in place, since nothing may be renamed over it.
    // 0 or an errno value.
    int create(const std::string& path);
    // Writes all of size bytes, over partial writes and interrupted calls. 0 or an errno value.
    int write_all(const void* data, size_t size);
    // Flushes the data to the disk and closes the file: a full disk or an I/O error seen only
    // now fails here. 0 or an errno value.
    int finish();
    // Renames the finished file over the target. 0 or an errno value.
    int commit();
    // The words for a failure of this replacement: the system's text for error, or, when the
    // temporary file could not be made in a folder that is there (a folder of a file system that
    // holds no new files, such as /proc), that the replacement cannot be made in that folder.
    std::string failure_text(int error) const {
        return folder_refused_.empty() ? std::string(std::strerror(error))
                                       : "The replacement file cannot be made in " +
                                             folder_refused_ + " (" + std::strerror(error) + ")";
    }

  private:
    int fd_ = -1;
    std::string target_;
    std::string temporary_;      // empty when writing in place
    std::string folder_refused_; // the folder that refused the temporary file
};
