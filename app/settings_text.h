#pragma once
// The settings file's text: INI lines of name=value under [General], as earlier versions wrote
// them, read and written as plain strings only. A value is never decoded as serialized data
// (@Variant(...), @DateTime(...), @ByteArray(...) and the like are just text).
#include <QByteArray>
#include <QMap>
#include <QString>

using SettingsValues = QMap<QString, QString>;

// The values of the [General] section (and of lines before any section). Quotes and backslash
// escapes are decoded; a leading "@@" stands for "@". Other sections, comments (';' or '#')
// and lines without '=' are skipped; a later line of the same name wins.
SettingsValues parse_settings_text(const QByteArray& text);

// The text of values: "[General]" and a name=value line for each, in name order, with the
// quoting and escapes that parse_settings_text (and earlier versions) read back as the value.
QByteArray format_settings_text(const SettingsValues& values);
