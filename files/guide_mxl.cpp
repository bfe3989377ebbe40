// Compressed MusicXML (.mxl): a zip archive whose META-INF/container.xml names the score.
#include <QByteArray>
#include <QXmlStreamReader>

#include "files/guide_reader.h"
#include "files/zip_reader.h"

namespace {

// The first rootfile's full-path in the container file; empty when it names none.
std::string container_root(const std::string& container) {
    QXmlStreamReader xml(
        QByteArray::fromRawData(container.data(), static_cast<qsizetype>(container.size())));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"rootfile") {
            const QStringView type = xml.attributes().value("media-type");
            // A container may list other renderings (a PDF) after the score.
            if (type.isEmpty() || type.contains(u"musicxml"))
                return xml.attributes().value("full-path").toString().toStdString();
        }
    }
    return {};
}

} // namespace

bool read_mxl_guide(const std::string& bytes, int32_t part, Guide& out, std::string& error) {
    std::string container, root, score;
    if (bytes.size() < 4 || bytes.compare(0, 2, "PK") != 0) {
        error = "not a compressed MusicXML file (no zip archive)";
        return false;
    }
    if (zip_read_entry(bytes, "META-INF/container.xml", 1u << 20, container, error)) {
        root = container_root(container);
        if (root.empty()) {
            error = "META-INF/container.xml names no score";
            return false;
        }
    } else {
        // Without a container, a lone score in the archive is taken.
        static const char* const suffixes[] = {".musicxml", ".xml", nullptr};
        root = zip_find_entry(bytes, suffixes);
        if (root.empty()) return false; // error says why
    }
    if (!zip_read_entry(bytes, root, GUIDE_FILE_MAX_BYTES, score, error)) return false;
    return read_musicxml_guide(score, part, out, error);
}
