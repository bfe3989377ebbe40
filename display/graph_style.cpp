// Fonts of the graph and the readouts: the gothic family mapped to an installed Japanese face.
#include "display/graph_style.h"

#include <QStringList>
#include <mutex>

QString gothic_family() {
    return QStringLiteral(u"ＭＳ ゴシック");
}

void install_font_substitutions() {
    static std::once_flag once;
    std::call_once(once, [] {
        QFont::insertSubstitutions(
            gothic_family(), {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")});
    });
}

QFont gothic_font(int pixel_size, bool bold) {
    install_font_substitutions();
    QFont font(gothic_family());
    font.setPixelSize(pixel_size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

QFont label_font() {
    return gothic_font(11, false);
}

QFont readout_font() {
    return gothic_font(20, true);
}
