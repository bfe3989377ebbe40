#pragma once
// Qt's own texts (the file dialogs' buttons and labels, the overwrite question) in the
// interface language, from the translations Qt installs (qtbase_ja.qm).
#include "app/ui_language.h"

#include <QString>

// Installs Qt's translation for language in the application, replacing the one installed
// before; English is Qt's own language and needs none. False when the Japanese file is not
// found (Qt's dialogs then stay English).
bool install_qt_translations(UiLanguage language);
// The folder the translations are loaded from.
QString qt_translations_folder();
