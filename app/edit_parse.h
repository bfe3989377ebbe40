#pragma once
// Reading a number from a toolbar edit the way "%d" does: leading white space, an optional sign,
// then decimal digits up to the first other character. Only the first 4 characters count.
#include <QString>
#include <cstdint>
#include <optional>

// The number at the start of the text's first 4 characters, or nothing when none is there.
std::optional<int32_t> parse_edit_number(const QString& text);
