// "%d"-style parsing of the toolbar edits' text (ASCII digits only).
#include "app/edit_parse.h"

std::optional<int32_t> parse_edit_number(const QString& text) {
    // The cut counts blanks and sign too: "12345" gives 1234 and "-1234" gives -123. At most four
    // digits remain, so value cannot overflow.
    const QString t = text.left(4);
    qsizetype i = 0;
    while (i < t.size() && QStringView(u" \t\n\v\f\r").contains(t[i]))
        ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    int32_t value = 0;
    qsizetype digits = 0;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i, ++digits)
        value = value * 10 + (t[i].unicode() - u'0');
    // Blanks or a sign alone give nothing, not 0.
    if (digits == 0) return std::nullopt;
    return negative ? -value : value;
}
