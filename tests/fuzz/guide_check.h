#pragma once
// Shared by the guide reader fuzz targets: whatever the bytes, a reader either refuses them with
// a message and leaves the guide as it was, or gives a guide the program can use: notes in
// onset order with positive, finite lengths that do not overlap, pitches in the MIDI range, a
// tempo and a meter at 0, and a part index inside the list.
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/guide.h"
#include "tests/fuzz/fuzz_check.h"

using GuideReader = bool (*)(const std::string&, int32_t, Guide&, std::string&);

inline void fuzz_guide_reader(GuideReader read, const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (int32_t part : {GUIDE_PICK_PART, 1}) {
        Guide g;
        g.notes.push_back({0, 1, 60, "before", 0});
        std::string error;
        if (!read(bytes, part, g, error)) {
            FUZZ_CHECK(!error.empty());
            FUZZ_CHECK(g.notes.size() == 1 && g.notes[0].lyric == "before");
            continue;
        }
        FUZZ_CHECK(!g.notes.empty());
        FUZZ_CHECK(g.part >= 0 && static_cast<size_t>(g.part) < g.parts.size());
        FUZZ_CHECK(!g.tempo.empty() && g.tempo[0].time_s == 0);
        FUZZ_CHECK(!g.meter.empty() && g.meter[0].time_s == 0);
        for (const GuideTempo& t : g.tempo)
            FUZZ_CHECK(std::isfinite(t.bpm) && t.bpm > 0);
        double last_offset = -INFINITY;
        for (const Note& n : g.notes) {
            FUZZ_CHECK(std::isfinite(n.onset_s) && std::isfinite(n.offset_s));
            FUZZ_CHECK(n.offset_s > n.onset_s && n.onset_s >= last_offset);
            FUZZ_CHECK(n.midi >= -12 && n.midi <= 140);
            last_offset = n.offset_s;
        }
    }
}
