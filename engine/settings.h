#pragma once
// The persisted user settings as plain shared values. Written by the user-interface thread,
// read at their next use by the drawing code and the render thread's mixer. vol_threshold lives
// in the analysis state; the store that loads and saves all eight values is app/settings_store.
#include "engine/tuning.h"

#include <atomic>
#include <cstdint>

// The values of a first start, which a missing or unusable stored value also gets.
constexpr uint32_t DEFAULT_DEVICE_INDEX = 0;
constexpr int32_t DEFAULT_RHYTHM_BPM = 120;
constexpr int32_t DEFAULT_RHYTHM_BEAT = 4;
constexpr int32_t DEFAULT_RHYTHM_MS = 0;
constexpr bool DEFAULT_METRONOME = false;
constexpr int32_t DEFAULT_METRONOME_BEAT = 1;
constexpr int32_t DEFAULT_METRONOME_STYLE = 0;
// The calibrated part of the round trip the sound system does not report (converters, air,
// cables), in milliseconds; a stored value outside +-LATENCY_MS_LIMIT loads as 0.
constexpr int32_t DEFAULT_LATENCY_MS = 0;
constexpr int32_t LATENCY_MS_LIMIT = 1000;
// Whether a capture places the metronome's clicks ahead by the round trip (off: on the grid).
constexpr bool DEFAULT_LATENCY_COMPENSATION = false;
// Whether a capture's two channels are averaged instead of summed (off: summed, saturating).
constexpr bool DEFAULT_INPUT_AVERAGE = false;
// Whether the level meter is drawn on a dB scale (-60 to 0 dBFS) instead of the linear one.
constexpr bool DEFAULT_METER_DB = false;
// The cents readout beside the pitch text (off: the readout as it always was), and its colour
// bands: green within +-cents_green, amber to +-cents_amber, red beyond.
constexpr bool DEFAULT_CENTS_READOUT = false;
constexpr int32_t DEFAULT_CENTS_GREEN = 5;
constexpr int32_t DEFAULT_CENTS_AMBER = 15;
constexpr int32_t CENTS_BAND_LIMIT = 50;
// The drone: off; its volume in percent of its full level; its note, DRONE_TONIC for the key's
// tonic below middle C, else a MIDI note from DRONE_NOTE_LOW to DRONE_NOTE_HIGH.
constexpr bool DEFAULT_DRONE = false;
constexpr int32_t DEFAULT_DRONE_VOLUME = 20;
constexpr int32_t DRONE_TONIC = -1;
constexpr int32_t DRONE_GUIDE = -2; // the guide's note sounding in a capture (else the tonic)
constexpr int32_t DRONE_NOTE_LOW = 36;
constexpr int32_t DRONE_NOTE_HIGH = 84;

// Onset marks on the level strip (off: the strip as it always was), the grid they are judged
// on (lines per 4/4 bar: 4 beats, 8 eighths, 12 eighth triplets, 16 sixteenths) and the bands:
// on the beat within +-rhythm_on_ms, slightly early or late to +-rhythm_off_ms, clearly beyond.
constexpr bool DEFAULT_ONSET_MARKS = false;
constexpr int32_t DEFAULT_RHYTHM_SUBDIVISION = 4;
constexpr int32_t DEFAULT_RHYTHM_ON_MS = 30;
constexpr int32_t DEFAULT_RHYTHM_OFF_MS = 80;
constexpr int32_t RHYTHM_BAND_LIMIT = 300;

struct Settings {
    std::atomic<uint32_t> device_index{DEFAULT_DEVICE_INDEX};
    std::atomic<int32_t> rhythm_bpm{DEFAULT_RHYTHM_BPM};
    std::atomic<int32_t> rhythm_beat{DEFAULT_RHYTHM_BEAT};
    std::atomic<int32_t> rhythm_ms{DEFAULT_RHYTHM_MS};
    std::atomic<bool> metronome{DEFAULT_METRONOME};
    std::atomic<int32_t> metronome_beat{DEFAULT_METRONOME_BEAT};
    std::atomic<int32_t> metronome_style{DEFAULT_METRONOME_STYLE};
    std::atomic<int32_t> latency_ms{DEFAULT_LATENCY_MS};
    std::atomic<bool> latency_compensation{DEFAULT_LATENCY_COMPENSATION};
    std::atomic<bool> input_average{DEFAULT_INPUT_AVERAGE};
    std::atomic<bool> meter_db{DEFAULT_METER_DB};
    // The tuning's stored parts (engine/tuning.h; engine/current_tuning.h builds the tuning).
    std::atomic<double> reference_hz{DEFAULT_REFERENCE_HZ};
    std::atomic<int32_t> transpose{DEFAULT_TRANSPOSE};
    std::atomic<int32_t> temperament{DEFAULT_TEMPERAMENT};
    std::atomic<bool> cents_readout{DEFAULT_CENTS_READOUT};
    std::atomic<int32_t> cents_green{DEFAULT_CENTS_GREEN};
    std::atomic<int32_t> cents_amber{DEFAULT_CENTS_AMBER};
    std::atomic<bool> drone{DEFAULT_DRONE};
    std::atomic<int32_t> drone_volume{DEFAULT_DRONE_VOLUME};
    std::atomic<int32_t> drone_note{DRONE_TONIC};
    std::atomic<bool> onset_marks{DEFAULT_ONSET_MARKS};
    std::atomic<int32_t> rhythm_subdivision{DEFAULT_RHYTHM_SUBDIVISION};
    std::atomic<int32_t> rhythm_on_ms{DEFAULT_RHYTHM_ON_MS};
    std::atomic<int32_t> rhythm_off_ms{DEFAULT_RHYTHM_OFF_MS};
};

extern Settings settings;

// Every value back to its default (the threshold is reset with the analysis state).
void settings_reset();
