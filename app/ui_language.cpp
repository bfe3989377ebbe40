// The user-interface language value and its stored names.
#include "app/ui_language.h"

UiLanguage ui_language = UiLanguage::ja;

std::optional<UiLanguage> language_from_name(std::string_view name) {
    if (name == "ja") return UiLanguage::ja;
    if (name == "en") return UiLanguage::en;
    return std::nullopt;
}

const char* language_name(UiLanguage language) {
    return language == UiLanguage::en ? "en" : "ja";
}
