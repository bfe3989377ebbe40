#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// Installed for the whole run once loaded; replaced when start-up runs again (tests).
QTranslator* qt_translator = nullptr;

} // namespace

QString qt_translations_folder() {
#ifdef _WIN32
    // The Windows package carries them in a folder beside the program.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
#else
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
}

bool install_qt_translations(UiLanguage language) {
    if (qt_translator) {
        QCoreApplication::removeTranslator(qt_translator);
        delete qt_translator;
        qt_translator = nullptr;
    }
    // Checked after the removal, so a change from Japanese to English still drops the old texts.
    if (language == UiLanguage::en) return true;
    auto* translator = new QTranslator;
    if (!translator->load(QStringLiteral("qtbase_ja"), qt_translations_folder())) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // Set only once loading succeeded; the next call deletes it.
    qt_translator = translator;
    return true;
}
