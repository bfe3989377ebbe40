#pragma once
// The user-interface language: Japanese by default, English on request (--lang en or the
// stored value "language"). Read and written on the user-interface thread only.
#include <optional>
#include <string_view>

enum class UiLanguage { ja, en };

extern UiLanguage ui_language;

// "ja" or "en" as their language; anything else is no language.
std::optional<UiLanguage> language_from_name(std::string_view name);
const char* language_name(UiLanguage language);
