#pragma once
// Dialog units to pixels for the modal dialogs: with the 8-point UI font at 96 dpi one
// horizontal unit is 1.5 px and one vertical unit 1.625 px. Also the dialogs' common font.
#include <QFont>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <cmath>

constexpr double DU_X_PIXELS = 1.5;   // pixels per horizontal dialog unit
constexpr double DU_Y_PIXELS = 1.625; // pixels per vertical dialog unit

inline int du_x(int x) {
    return static_cast<int>(std::lround(x * DU_X_PIXELS));
}
inline int du_y(int y) {
    return static_cast<int>(std::lround(y * DU_Y_PIXELS));
}

// A rectangle given in dialog units; edges are rounded, so adjacent controls stay adjacent.
inline QRect du_rect(int x, int y, int w, int h) {
    return QRect(QPoint(du_x(x), du_y(y)), QPoint(du_x(x + w) - 1, du_y(y + h) - 1));
}

inline QSize du_size(int w, int h) {
    return QSize(du_x(w), du_y(h));
}

// The dialogs' font: the application's UI family at 8 points.
inline QFont dialog_font() {
    QFont font;
    font.setPointSize(8);
    return font;
}

// The modal dialogs' frame: title, system menu and close button only. Left to itself a window
// manager adds minimise and maximise buttons, which squeeze the title ("メトロ… ム設定").
inline void set_dialog_frame(QWidget* dialog) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

// Places a child at a rectangle in dialog units and names it by its control id.
inline void place_control(QWidget* w, int id, QRect r) {
    if (id > 0) w->setObjectName(QString::number(id));
    w->setGeometry(r);
}
