#pragma once
// The two readouts of the newest hop on the toolbar panel: the level meter (a green bar of the
// peak-to-peak level with a yellow mark at vol_threshold, 75 px at 32768) and the pitch text
// ("440.0Hz A 4", bold 20 px, black on white). readout_mutex is held while an image is drawn
// and while the panel copies it.
#include "engine/tuning.h"

#include <QImage>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int METER_WIDTH = 82;
constexpr int METER_HEIGHT = 24;
constexpr int PITCH_TEXT_WIDTH = 120;
constexpr int PITCH_TEXT_HEIGHT = 24;
// Meter pixels per level unit: 75 / 32768. A click at x sets threshold trunc(x / METER_SCALE).
constexpr double METER_SCALE = 0.002288818359375;

// With settings.meter_db the meter's pixels follow dBFS instead: METER_DB_PIXELS at full scale
// (a level of 65536), 0 at METER_DB_RANGE below it. The threshold is the same level either way.
constexpr double METER_DB_RANGE = 60.0;
constexpr double METER_DB_PIXELS = 75.0;
// The meter's pixel for a level, and the level of a click dx pixels right of its left edge, on
// the scale in use.
int meter_pixel(double level);
int32_t level_at_meter_pixel(int dx);

extern QImage meter_image, pitch_text_image;
extern std::mutex readout_mutex;

// Queued repaint of the readout areas; the program sets it (app/startup.cpp). Null: no-op. An
// upward hook of the kind described in audio/audio_events.h.
extern std::atomic<void (*)()> readouts_invalidate;

// Black image, green bar of trunc(level * METER_SCALE) px, threshold mark; then invalidate.
void draw_level_meter(uint16_t level);
// White image with pitch_text(hz) at (0, 2); then invalidate.
void draw_pitch_text(double hz);

// The same, left out (no drawing, no invalidation) when the image already shows exactly what
// it would draw. The live redraw uses these: a held note leaves the readouts alone.
void update_level_meter(uint16_t level);
void update_pitch_text(double hz);

// The meter's held clip mark (red, at its right end): shown from the first clipped hop after the
// last reset (analysis.clipped_hops) until the next reset (a capture start, クリア).
void reset_clip_mark();
bool clip_mark_shown();

// The input-too-low hint (display/quiet_hint.h) in the empty pitch readout: its two short lines
// in the interface language (set by the program), and whether it shows (any thread; the
// readout is drawn again when that changes).
void set_quiet_hint_lines(const QString& first, const QString& second);
void show_quiet_hint(bool on);
bool quiet_hint_shown();

// "%3.1fHz %s%d" of the frequency and its nearest note as the tuning names it (the current one
// unless given); empty for no pitch or index <= 0.
QString pitch_text(double hz);
QString pitch_text(double hz, const Tuning& tuning);
