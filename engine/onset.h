#pragma once
// One onset: the instant a sound starts, on the take's timeline (seconds, 0 is the first sample of
// the capture or file), how strongly it stands out, and what revealed it. The onset detector
// (engine/onset_detector.h) produces them in time order; rhythm readouts and note segmentation
// read them.
#include <cstdint>
#include <vector>

enum class OnsetKind : uint8_t {
    attack = 0,       // a rise of energy: a struck, plucked or blown attack, a re-articulation
    pitch_change = 1, // a new note in the pitch track without an attack of its own (legato)
};

struct Onset {
    double time_s = 0;
    float strength = 0; // attack: the spectral flux over its threshold; pitch change: semitones
    OnsetKind kind = OnsetKind::attack;
};

using OnsetList = std::vector<Onset>;

// "attack" or "pitch" (the analyser's CSV column).
inline const char* onset_kind_name(OnsetKind k) {
    return k == OnsetKind::pitch_change ? "pitch" : "attack";
}
