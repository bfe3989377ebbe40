// Renders the program icon's PNG sizes from its SVG sources with QSvgRenderer: the small
// variant for 16 and 24 px, the full one above. Built on demand (target sorvana-render-icons):
//   sorvana-render-icons <sorvana.svg> <sorvana-small.svg> <output folder>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FULL.svg SMALL.svg OUTDIR\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QSvgRenderer full(QString::fromLocal8Bit(argv[1]));
    QSvgRenderer small(QString::fromLocal8Bit(argv[2]));
    if (!full.isValid() || !small.isValid()) {
        std::fprintf(stderr, "cannot read the SVG sources\n");
        return 1;
    }
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        (size <= 24 ? small : full).render(&painter);
        painter.end();
        const QString path = QStringLiteral("%1/sorvana-%2.png").arg(argv[3]).arg(size);
        if (!image.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
