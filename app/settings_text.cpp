// Plain-text settings lines. The escapes are those of Qt's INI files, so files written by
// earlier versions read the same and they can read the files written now.
#include "app/settings_text.h"

#include <QList>

namespace {

int digit_value(char c, int base) {
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : 99;
    return d < base ? d : -1;
}

char simple_escape(char c) {
    switch (c) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    default:
        return c; // \" \' \? \\ and anything else: the character itself
    }
}

// The value text of one line (after '='): quoted runs keep spaces and ';', backslash escapes
// give their character (\x and hex digits, or octal digits: the code of the digits' last 16
// bits), an unquoted ';' ends the value, and unquoted outer spaces are dropped.
QString unescape_value(const QByteArray& text) {
    QByteArray out; // UTF-8
    bool quoted = false;
    qsizetype kept = 0; // out's length up to the last byte that is no unquoted space
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            quoted = !quoted;
            kept = out.size();
            continue;
        }
        if (c == ';' && !quoted) break;
        if (c == '\\' && i + 1 < text.size()) {
            const bool hex = text[i + 1] == 'x';
            const int base = hex ? 16 : 8;
            qsizetype j = hex ? i + 2 : i + 1;
            const qsizetype first = j;
            uint code = 0;
            for (int d; j < text.size() && (d = digit_value(text[j], base)) >= 0; ++j)
                code = (code * uint(base) + uint(d)) & 0xFFFF;
            if (j > first) {
                out += QString(QChar(char16_t(code))).toUtf8();
                i = j - 1;
            } else {
                out += simple_escape(text[++i]);
            }
            kept = out.size();
            continue;
        }
        if (c == ' ' && !quoted) {
            if (!out.isEmpty()) out += c; // a leading space is dropped, a trailing one below
            continue;
        }
        out += c;
        kept = out.size();
    }
    out.truncate(kept);
    if (out.startsWith("@@")) out.remove(0, 1);
    return QString::fromUtf8(out);
}

void append_escaped(const QString& value, QByteArray& line) {
    const qsizetype start = line.size();
    bool needs_quotes = false;
    bool escape_hex_digit = false; // after a numeric escape, a hex digit must be escaped too
    for (const QChar ch : value) {
        const char16_t u = ch.unicode();
        if (u == ';' || u == ',' || u == '=') needs_quotes = true;
        const bool hex_digit =
            (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (escape_hex_digit && hex_digit) {
            line += "\\x" + QByteArray::number(u, 16);
            continue;
        }
        escape_hex_digit = false;
        switch (u) {
        case '\a':
            line += "\\a";
            break;
        case '\b':
            line += "\\b";
            break;
        case '\f':
            line += "\\f";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\v':
            line += "\\v";
            break;
        case '"':
            line += "\\\"";
            break;
        case '\\':
            line += "\\\\";
            break;
        default:
            if (u <= 0x1F) {
                line += "\\x" + QByteArray::number(u, 16);
                escape_hex_digit = true;
            } else {
                line += QString(ch).toUtf8();
            }
        }
    }
    if (needs_quotes || (line.size() > start && (line.at(start) == ' ' || line.back() == ' '))) {
        line.insert(start, '"');
        line += '"';
    }
}

} // namespace

SettingsValues parse_settings_text(const QByteArray& text) {
    SettingsValues values;
    bool general = true;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            general = line == "[General]";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!general || eq <= 0) continue;
        const QString name = QString::fromUtf8(line.first(eq).trimmed());
        values.insert(name, unescape_value(line.sliced(eq + 1)));
    }
    return values;
}

QByteArray format_settings_text(const SettingsValues& values) {
    QByteArray text = "[General]\n";
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        text += it.key().toUtf8() + '=';
        const QString& value = it.value();
        append_escaped(value.startsWith('@') ? '@' + value : value, text);
        text += '\n';
    }
    return text;
}
