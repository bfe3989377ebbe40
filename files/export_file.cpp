/*
 * Writes a finished byte string to disk through FileReplacement; the first step that fails skips
 * the later ones, and its error is reported once with the path.
 */
#include "files/export_file.h"

#include <cstring>

#include "audio/failure_report.h"
#include "files/file_replacement.h"

bool save_export_file(const std::string& path, const std::string& bytes) {
    FileReplacement file;
    int error = file.create(path);
    if (!error) error = file.write_all(bytes.data(), bytes.size());
    if (!error) error = file.finish();
    if (!error) error = file.commit();
    if (error)
        report_failure(static_cast<uint32_t>(error), SITE_EXPORT_SAVE,
                       text_naming_file(file.failure_text(error), path));
    return !error;
}
