#pragma once
// The cents readout beside the pitch text, shown while settings.cents_readout is on: the nearest
// note of the smoothed pitch with its signed deviation ("A4 +12¢"; a tenth of a cent in the
// precise method), a centred gauge of +-50 cents filled from the middle in green within
// +-cents_green, amber to +-cents_amber and red beyond, and the tuning's caption line
// ("A4 = 442.0 Hz" ...) under it. The pitch is smoothed over the held note (PitchSmoother, a fifth
// of a second); the per-hop values stay in the history. Drawn on the capture thread with
// readout_mutex held, like the other readouts.
#include "engine/tuning.h"

#include <QImage>
#include <QString>
#include <cstdint>

constexpr int CENTS_READOUT_WIDTH = 156;
constexpr int CENTS_READOUT_HEIGHT = 54;
constexpr double CENTS_SMOOTHING_SECONDS = 0.2;

extern QImage cents_image; // guarded by readout_mutex

// What the readout shows: valid false for no pitch.
struct CentsShown {
    bool valid = false;
    int32_t midi = 0;
    double cents = 0;
};

// "A4 +12¢" of a reading under the tuning (decimals 0 or 1); empty for no pitch.
QString cents_text(const CentsShown& shown, const Tuning& tuning, int decimals);
// 0 green, 1 amber, 2 red for |cents| against the bands.
int cents_band(double cents, int32_t green, int32_t amber);

// The caption line under the gauge; the program sets it when the tuning or the language change.
void cents_readout_set_caption(const QString& caption);

// Feeds the hops after the last one fed up to hop `known` (the newest whose pitch is final; -1:
// none) to the smoother and draws the readout when what it shows changed. Off while
// settings.cents_readout is off. Capture thread; a hop count that went back (a new capture, a
// clear) or a new tuning starts the held note afresh.
void update_cents_readout(int32_t known);
// Draws the readout of a reading as it is (no smoothing); then invalidates the readouts.
void draw_cents_readout(const CentsShown& shown);
