// minizip over a block of memory: its file functions read the block, nothing touches the disk.
#include "files/zip_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ioapi.h>
#include <unzip.h>

namespace {

// Lets minizip read a zip archive straight from a string, to extract one entry or find one by its
// suffix. Both public functions open the archive anew through the callbacks here, which share a
// cursor over the borrowed string, and close it before they return. The string must therefore stay
// alive and unchanged during the call. The callbacks keep the cursor between zero and the string's
// size, and both the read and the seek arithmetic rely on that.
struct MemoryFile {
    const std::string* bytes;
    size_t pos = 0;
};

voidpf ZCALLBACK mem_open(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    // The cursor object belongs to the open stream until mem_close deletes it.
    return new MemoryFile{static_cast<const std::string*>(opaque)};
}

uLong ZCALLBACK mem_read(voidpf, voidpf stream, void* buf, uLong size) {
    auto* f = static_cast<MemoryFile*>(stream);
    // Near the end this gives a short count, and at the end 0: with 100 bytes and pos 90, a
    // request for 32 yields 10.
    const size_t n = std::min<size_t>(size, f->bytes->size() - f->pos);
    std::memcpy(buf, f->bytes->data() + f->pos, n);
    f->pos += n;
    return static_cast<uLong>(n);
}

uLong ZCALLBACK mem_write(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK mem_tell(voidpf, voidpf stream) {
    return static_cast<MemoryFile*>(stream)->pos;
}

long ZCALLBACK mem_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* f = static_cast<MemoryFile*>(stream);
    const size_t size = f->bytes->size();
    size_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = f->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = size;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    // Since base never exceeds size, the subtraction cannot wrap, and comparing this way avoids
    // overflow in base + offset. From the end, only offset 0 passes.
    if (offset > size - base) return -1;
    f->pos = base + static_cast<size_t>(offset);
    return 0;
}

int ZCALLBACK mem_close(voidpf, voidpf stream) {
    delete static_cast<MemoryFile*>(stream);
    return 0;
}

int ZCALLBACK mem_error(voidpf, voidpf) {
    return 0;
}

unzFile open_archive(const std::string& archive) {
    // The const_cast only fits the callback table's void pointer; mem_open turns it back to const.
    // The table may be a local because minizip copies it.
    zlib_filefunc64_def functions{
        mem_open, mem_read,  mem_write, mem_tell,
        mem_seek, mem_close, mem_error, const_cast<std::string*>(&archive)};
    return unzOpen2_64("memory", &functions);
}

bool ends_with_nocase(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    // Without this, s.size() - n would wrap for a string shorter than the suffix.
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}

} // namespace

bool zip_read_entry(const std::string& archive, const std::string& name, size_t max_bytes,
                    std::string& out, std::string& error) {
    unzFile zip = open_archive(archive);
    if (!zip) {
        error = "not a zip archive";
        return false;
    }
    bool ok = false;
    if (unzLocateFile(zip, name.c_str(), 1) != UNZ_OK) {
        error = "the archive holds no " + name;
    } else if (unzOpenCurrentFile(zip) != UNZ_OK) {
        error = name + " in the archive cannot be opened (encrypted or an unknown compression)";
    } else {
        std::string data;
        char chunk[65536];
        int n;
        bool too_large = false;
        while ((n = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0) {
            // Counts the bytes actually unpacked, before appending, so data never exceeds the
            // limit; an entry of exactly max_bytes passes.
            if (data.size() + static_cast<size_t>(n) > max_bytes) {
                too_large = true;
                break;
            }
            data.append(chunk, static_cast<size_t>(n));
        }
        const int closed = unzCloseCurrentFile(zip); // checks the CRC after a whole read
        // Tested first, because after an early break n is positive and the CRC was not checked.
        if (too_large) {
            error =
                name + " in the archive is larger than " + std::to_string(max_bytes >> 20) + " MiB";
        } else if (n < 0 || closed != UNZ_OK) {
            error = name + " in the archive is damaged";
        } else {
            // Reached only after a complete read, so out keeps its old value on every failure.
            out = std::move(data);
            ok = true;
        }
    }
    unzClose(zip);
    return ok;
}

std::string zip_find_entry(const std::string& archive, const char* const* suffixes) {
    unzFile zip = open_archive(archive);
    if (!zip) return {};
    std::string found;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK && found.empty(); r = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            break;
        const std::string entry = name;
        if (entry.rfind("META-INF/", 0) == 0) continue;
        // The suffix list must end with a null pointer.
        for (const char* const* s = suffixes; *s; ++s)
            if (ends_with_nocase(entry, *s)) found = entry;
    }
    unzClose(zip);
    return found;
}
