#pragma once
// Colours, pens and fonts of the graph and the readouts. Fonts ask for the family
// "ＭＳ ゴシック", which install_font_substitutions maps to an installed Japanese gothic face.
#include <QColor>
#include <QFont>
#include <QString>

constexpr QRgb SCALE_RGB = qRgb(128, 128, 128); // scale note lines, bar lines
constexpr QRgb TONIC_RGB = qRgb(180, 180, 180); // tonic note lines, the axis line
constexpr QRgb BEAT_RGB = qRgb(64, 64, 64);     // beat lines that are not bar lines
constexpr QRgb PITCH_RGB = qRgb(255, 255, 0);   // pitch curve, meter threshold mark
constexpr QRgb VOLUME_RGB = qRgb(25, 50, 100);  // volume bars
constexpr QRgb PLAY_RGB = qRgb(0, 255, 0);      // playback line
// The practice loop's band over the graph and its two edges.
inline const QColor LOOP_BAND_COLOR = QColor(200, 90, 210, 60);
inline const QColor LOOP_EDGE_COLOR = QColor(220, 130, 230);
// Onset marks on the level strip by their offset from the rhythm grid: on the line, slightly and
// clearly early, slightly and clearly late.
constexpr QRgb ONSET_ON_RGB = qRgb(60, 220, 90);
constexpr QRgb ONSET_EARLY_RGB = qRgb(90, 200, 255);
constexpr QRgb ONSET_VERY_EARLY_RGB = qRgb(60, 90, 255);
constexpr QRgb ONSET_LATE_RGB = qRgb(255, 170, 40);
constexpr QRgb ONSET_VERY_LATE_RGB = qRgb(255, 50, 50);
constexpr QRgb RED_RGB = qRgb(255, 0, 0);   // marker of the tempo analysis graph
constexpr QRgb METER_RGB = qRgb(0, 255, 0); // level meter bar
constexpr QRgb LABEL_TEXT_RGB = qRgb(200, 200, 200);
constexpr QRgb LABEL_BACK_RGB = qRgb(0, 0, 0);

// The face every font of the program asks for.
QString gothic_family();

// Maps gothic_family() to IPAGothic, then Noto Sans CJK JP. Safe to call more than once; the
// font functions below call it. Needs a QGuiApplication.
void install_font_substitutions();

// The gothic face at a character height in pixels, normal or bold weight.
QFont gothic_font(int pixel_size, bool bold);
// Note labels of the graph: 11 px, normal weight.
QFont label_font();
// Pitch readout: 20 px, bold.
QFont readout_font();
