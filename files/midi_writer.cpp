/*
 * Turns a list of notes into the bytes of a Standard MIDI File. The notes are walked in onset
 * order and become events at absolute ticks, which are sorted by tick and rank and then written
 * after the header events with the time since the previous one. The track is finished before the
 * file is put together, because its length stands in front of its data.
 */
#include "files/midi_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct Event {
    uint64_t tick;
    int order; // at one tick: note-offs, then bends and lyrics, then note-ons
    std::string bytes;
};

// Seven bits go in each byte, and every byte but the last has its top bit set. The groups are
// found lowest first and written in reverse: 480 becomes 83 60.
void put_vlq(std::string& out, uint64_t value) {
    char groups[10];
    int n = 0;
    do {
        groups[n++] = static_cast<char>(value & 0x7F);
        value >>= 7;
    } while (value && n < 10);
    while (n-- > 0)
        out += static_cast<char>(groups[n] | (n ? 0x80 : 0));
}

void put_be(std::string& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string meta(uint8_t type, const std::string& data) {
    std::string e = {static_cast<char>(0xFF), static_cast<char>(type)};
    put_vlq(e, data.size());
    return e + data;
}

// Ticks are counted from the start of the file, not from the previous note, so rounding errors do
// not add up. Half a second at 120 bpm is tick 480; times before zero land on 0.
uint64_t tick_of(double seconds, double bpm) {
    const double t = std::max(0.0, seconds) * bpm / 60.0 * MIDI_TICKS_PER_QUARTER;
    return static_cast<uint64_t>(std::llround(t));
}

// The 14-bit value is sent with its low seven bits first; the centre, 8192, is 00 40.
std::string bend(int32_t value) {
    const int32_t v = std::clamp(value, 0, 16383);
    return {static_cast<char>(0xE0), static_cast<char>(v & 0x7F), static_cast<char>(v >> 7)};
}

std::string header_events(const MidiExportOptions& o) {
    std::string t;
    std::string tempo;
    const double bpm = o.bpm > 0 ? o.bpm : 120;
    // The tempo is stored as microseconds per quarter note: 120 bpm gives 500000, written as 07 A1
    // 20.
    put_be(tempo, static_cast<uint32_t>(std::llround(60000000.0 / bpm)), 3);
    put_vlq(t, 0);
    t += meta(0x51, tempo);
    const int32_t beats = std::clamp(o.beats_per_bar, 1, 255);
    put_vlq(t, 0);
    t += meta(0x58, {static_cast<char>(beats), 2, 24, 8});
    put_vlq(t, 0);
    t += meta(0x59, {static_cast<char>(std::clamp(o.key_fifths, -7, 7)), 0});
    return t;
}

} // namespace

std::string midi_file_bytes(const NoteList& notes, const MidiExportOptions& o) {
    const double bpm = o.bpm > 0 ? o.bpm : 120;
    const char velocity = static_cast<char>(std::clamp(o.velocity, 1, 127));
    std::vector<Event> events;
    std::vector<size_t> sounding(128, SIZE_MAX); // per key: its note-off event, while it sounds
    std::vector<const Note*> order;
    for (const Note& n : notes)
        order.push_back(&n);
    std::stable_sort(order.begin(), order.end(),
                     [](const Note* a, const Note* b) { return a->onset_s < b->onset_s; });
    for (const Note* note : order) {
        const Note& n = *note;
        const int32_t key = n.midi_note();
        if (key < 0 || key > 127) continue;
        const uint64_t on = tick_of(n.onset_s, bpm);
        // At least one tick long: note-offs sort first within a tick, so a shorter note would end
        // before it began.
        const uint64_t off = std::max(on + 1, tick_of(n.offset_s, bpm));
        // The same key still sounding from an earlier note ends where this one starts.
        if (size_t& prev = sounding[key]; prev != SIZE_MAX && events[prev].tick > on)
            events[prev].tick = on;
        if (o.pitch_bend) {
            // 200 cents span 8192 units, so a note 50 cents sharp gets 8192 + 2048 = 10240.
            events.push_back(
                {on, 1, bend(8192 + static_cast<int32_t>(std::lround(n.cents() / 200.0 * 8192)))});
        }
        if (!n.lyric.empty()) events.push_back({on, 1, meta(0x05, n.lyric)});
        events.push_back({on, 2, {static_cast<char>(0x90), static_cast<char>(key), velocity}});
        // The index of the note-off pushed next. An index stays valid when the vector grows, a
        // pointer would not.
        sounding[key] = events.size();
        events.push_back({off, 0, {static_cast<char>(0x80), static_cast<char>(key), 0}});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });

    std::string track = header_events(o);
    uint64_t now = 0;
    for (const Event& e : events) {
        // The difference is unsigned, so the events must be in tick order here.
        put_vlq(track, e.tick - now);
        track += e.bytes;
        now = e.tick;
    }
    if (o.pitch_bend) {
        put_vlq(track, 0);
        // Brings the bend back to the centre, so that the last note's bend does not stay on the
        // channel.
        track += bend(8192);
    }
    put_vlq(track, 0);
    track += meta(0x2F, {});

    std::string file = "MThd";
    put_be(file, 6, 4);
    put_be(file, 0, 2); // format 0
    put_be(file, 1, 2); // one track
    put_be(file, MIDI_TICKS_PER_QUARTER, 2);
    file += "MTrk";
    put_be(file, static_cast<uint32_t>(track.size()), 4);
    return file + track;
}
