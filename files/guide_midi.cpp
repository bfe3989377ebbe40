// Standard MIDI Files, type 0 and 1, as a guide: every (track, channel) with notes is a part;
// the tempo map of all tracks times the ticks; running status, note-on with velocity 0 as
// note-off, overlapping notes of one pitch (first on, first off), lyric events. A file without
// a tempo event plays at 120 BPM.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "files/guide_reader.h"

namespace {

// Counted over the whole file, not per track: read_midi_guide passes one note_count through its
// read_track calls, and a file that exceeds the limit is refused.
constexpr uint32_t MAX_NOTES = 2'000'000;
// Counted from zero, so this is the channel that part names show as channel 10.
constexpr int32_t DRUM_CHANNEL = 9;

// Times are absolute ticks. A note is stored with off equal to on, and off moves when its note-off
// or the end of the track is reached.
struct RawNote {
    uint64_t on = 0, off = 0;
    int32_t pitch = 0;
    std::string lyric;
};

struct Lyric {
    uint64_t tick;
    std::string text;
};

struct TrackData {
    std::string name;
    std::array<std::vector<RawNote>, 16> channel_notes;
    std::vector<Lyric> lyrics;
};

// What a and b hold depends on the list: tempo has microseconds per quarter note in a, meter has
// numerator and denominator, key has the two raw bytes of the event.
struct TimedValue {
    uint64_t tick;
    uint32_t order; // file order, for a stable sort over the tracks
    uint32_t a, b;
};

// A cursor over one track chunk at a time: read_midi_guide sets pos and end, and byte refuses to
// pass end even when the file goes on.
struct Reader {
    const std::string& bytes;
    size_t pos = 0;
    size_t end = 0;
    std::string error;

    bool byte(uint8_t& out) {
        if (pos >= end) return false;
        out = static_cast<uint8_t>(bytes[pos++]);
        return true;
    }
    // A variable-length quantity of at most four bytes.
    bool vlq(uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!byte(b)) return false;
            // Seven bits per byte, high part first, with the top bit meaning that more follows:
            // 0x81 0x48 gives (1 << 7) | 72 = 200. A fourth byte that still has the top bit set
            // makes the read fail.
            out = (out << 7) | (b & 0x7f);
            if (!(b & 0x80)) return true;
        }
        return false;
    }
};

// Big-endian number of n bytes, at most 4. The range is not checked here: callers make sure that
// at + n lies within s.
uint32_t be(const std::string& s, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

// Reads one track chunk's events. Returns false with r.error set on a malformed track.
bool read_track(Reader& r, int32_t index, TrackData& track, std::vector<TimedValue>& tempo,
                std::vector<TimedValue>& meter, std::vector<TimedValue>& key, uint32_t& order,
                uint32_t& note_count) {
    uint64_t tick = 0;
    uint8_t status = 0;
    // Holds indices into channel_notes, not pointers, because those vectors reallocate as they
    // grow. Channel 9, pitch 38 is at 9 * 128 + 38 = 1190, and dividing by 128 gives the channel
    // back.
    std::vector<std::vector<size_t>> open(16 * 128); // open notes per channel and pitch
    auto cut = [&] {
        r.error = "track " + std::to_string(index + 1) + " is cut short";
        return false;
    };
    // Notes still sounding when the track ends get its last tick as their end.
    auto close_all = [&] {
        for (size_t k = 0; k < open.size(); ++k)
            for (size_t n : open[k])
                track.channel_notes[k / 128][n].off = tick;
    };
    while (r.pos < r.end) {
        uint32_t delta;
        if (!r.vlq(delta)) return cut();
        tick += delta;
        uint8_t b;
        if (!r.byte(b)) return cut();
        if (b == 0xff) {
            uint8_t type;
            uint32_t len;
            if (!r.byte(type) || !r.vlq(len) || len > r.end - r.pos) return cut();
            const size_t at = r.pos;
            r.pos += len;
            if (type == 0x2f) break;
            if (type == 0x51 && len == 3) {
                const uint32_t us = be(r.bytes, at, 3);
                if (us > 0) tempo.push_back({tick, order++, us, 0});
            } else if (type == 0x58 && len >= 2) {
                const uint32_t nn = static_cast<uint8_t>(r.bytes[at]);
                const uint32_t dd = static_cast<uint8_t>(r.bytes[at + 1]);
                // The denominator is stored as a power of two: bytes 6 and 3 give 6/8. The limit
                // on dd caps it at 128.
                if (nn > 0 && dd < 8) meter.push_back({tick, order++, nn, 1u << dd});
            } else if (type == 0x59 && len == 2) {
                // The first byte is signed but kept here as unsigned; read_midi_guide casts it
                // back, so 0xFD is stored as 253 and comes out as -3.
                key.push_back({tick, order++, static_cast<uint8_t>(r.bytes[at]),
                               static_cast<uint8_t>(r.bytes[at + 1])});
            } else if (type == 0x03 && track.name.empty()) {
                track.name = r.bytes.substr(at, len);
            } else if (type == 0x05) {
                track.lyrics.push_back({tick, r.bytes.substr(at, len)});
            }
            continue;
        }
        if (b == 0xf0 || b == 0xf7) {
            uint32_t len;
            if (!r.vlq(len) || len > r.end - r.pos) return cut();
            r.pos += len;
            continue;
        }
        if (b >= 0xf1) { // system common or real-time messages do not belong in a file
            r.error = "track " + std::to_string(index + 1) + " holds a system message";
            return false;
        }
        uint8_t d1;
        if (b & 0x80) {
            status = b;
            if (!r.byte(d1)) return cut();
        } else if (status) {
            // b is already the first data byte. After 90 3C 40, the bytes 10 3E 40 are a delta of
            // 16 and another note-on, of pitch 0x3E.
            d1 = b; // running status
        } else {
            r.error = "track " + std::to_string(index + 1) + " has data with no status byte";
            return false;
        }
        const uint8_t kind = status & 0xf0;
        const int32_t channel = status & 0x0f;
        uint8_t d2 = 0;
        if (kind != 0xc0 && kind != 0xd0 && !r.byte(d2)) return cut();
        // Must come before open is indexed: it keeps d1 below 128, so the index stays within the
        // slots of this channel.
        if ((d1 | d2) & 0x80) {
            r.error = "track " + std::to_string(index + 1) + " has a malformed message";
            return false;
        }
        auto& notes = track.channel_notes[channel];
        std::vector<size_t>& slot = open[channel * 128 + d1];
        if (kind == 0x90 && d2 > 0) {
            if (++note_count > MAX_NOTES) {
                r.error = "more than " + std::to_string(MAX_NOTES) + " notes";
                return false;
            }
            slot.push_back(notes.size());
            notes.push_back({tick, tick, d1, {}});
        } else if ((kind == 0x80 || kind == 0x90) && !slot.empty()) {
            // The oldest open note of the pitch ends first: note-ons at 0 and 10 with note-offs at
            // 20 and 30 give 0-20 and 10-30. A note-off with nothing open is ignored.
            notes[slot.front()].off = tick;
            slot.erase(slot.begin());
        }
    }
    close_all();
    return true;
}

// Ticks to seconds over the tempo map (sorted by tick).
struct TickClock {
    std::vector<TimedValue> tempo;
    double ticks_per_quarter = 480;
    double smpte_ticks_per_second = 0; // > 0: the division is in frames, tempo does not apply
    std::vector<double> start_s;       // the seconds at each tempo change

    void prepare() {
        start_s.resize(tempo.size());
        double s = 0;
        uint64_t tick = 0;
        uint32_t us = 500000;
        for (size_t i = 0; i < tempo.size(); ++i) {
            // Each stretch is timed at the tempo before the change, 500000 us until the first.
            // With 480 ticks per quarter and a change to 250000 at tick 960, start_s[0] is 1.0,
            // and seconds(1440) then gives 1.0 + 0.25 = 1.25.
            s += static_cast<double>(tempo[i].tick - tick) * us / 1e6 / ticks_per_quarter;
            start_s[i] = s;
            tick = tempo[i].tick;
            us = tempo[i].a;
        }
    }
    double seconds(uint64_t tick) const {
        if (smpte_ticks_per_second > 0) return static_cast<double>(tick) / smpte_ticks_per_second;
        const auto it =
            std::upper_bound(tempo.begin(), tempo.end(), tick,
                             [](uint64_t t, const TimedValue& v) { return t < v.tick; });
        if (it == tempo.begin()) return static_cast<double>(tick) * 0.5 / ticks_per_quarter;
        // upper_bound found the first change after tick, so the one before it applies. Of several
        // changes on the same tick, the last in file order counts.
        const size_t i = static_cast<size_t>(it - tempo.begin()) - 1;
        return start_s[i] +
               static_cast<double>(tick - tempo[i].tick) * tempo[i].a / 1e6 / ticks_per_quarter;
    }
};

void sort_timed(std::vector<TimedValue>& v) {
    std::sort(v.begin(), v.end(), [](const TimedValue& x, const TimedValue& y) {
        return x.tick != y.tick ? x.tick < y.tick : x.order < y.order;
    });
}

// Each lyric goes to the first note of the part that starts at or after it and before the next
// lyric.
void attach_lyrics(std::vector<RawNote>& notes, const std::vector<Lyric>& lyrics) {
    std::vector<size_t> order(notes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return notes[a].on < notes[b].on; });
    size_t n = 0;
    for (size_t l = 0; l < lyrics.size(); ++l) {
        while (n < order.size() && notes[order[n]].on < lyrics[l].tick)
            ++n;
        const uint64_t next = l + 1 < lyrics.size() ? lyrics[l + 1].tick : UINT64_MAX;
        // A lyric with no note before the next lyric is dropped: lyrics at 0 and 480 with a first
        // note at 500 leave only the second attached. Of lyrics on one tick, the last wins.
        if (n < order.size() && notes[order[n]].on < next) {
            std::string text = lyrics[l].text;
            while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
                text.pop_back();
            notes[order[n]].lyric = text;
            ++n;
        }
    }
}

} // namespace

// out is assigned only at the very end, so a failure leaves it untouched and explains itself in
// error.
bool read_midi_guide(const std::string& bytes, int32_t part, Guide& out, std::string& error) {
    if (bytes.size() < 14 || bytes.compare(0, 4, "MThd") != 0) {
        error = "not a Standard MIDI File";
        return false;
    }
    const uint32_t header_len = be(bytes, 4, 4);
    // The size check above keeps size() - 8 from wrapping. A header longer than 6 bytes is
    // accepted and its extra bytes are skipped.
    if (header_len < 6 || header_len > bytes.size() - 8) {
        error = "the MIDI header is cut short";
        return false;
    }
    const uint32_t format = be(bytes, 8, 2);
    const uint32_t declared_tracks = be(bytes, 10, 2);
    const uint32_t division = be(bytes, 12, 2);
    if (format > 1) {
        error = "MIDI file type " + std::to_string(format) + " is not read (type 0 and 1 are)";
        return false;
    }
    TickClock clock;
    if (division & 0x8000) {
        // The high byte is the negated frame rate, the low byte the ticks per frame: 0xE728 gives
        // 25 * 40 = 1000 ticks per second.
        const int fps = -static_cast<int8_t>(division >> 8);
        const int per_frame = division & 0xff;
        if (fps <= 0 || per_frame == 0) {
            error = "the MIDI time division is malformed";
            return false;
        }
        clock.smpte_ticks_per_second = (fps == 29 ? 29.97 : fps) * per_frame;
    } else {
        if (division == 0) {
            error = "the MIDI time division is zero";
            return false;
        }
        clock.ticks_per_quarter = division;
    }

    std::vector<TrackData> tracks;
    std::vector<TimedValue> meter, key;
    uint32_t order = 0, note_count = 0;
    Reader r{bytes, 0, 0, {}};
    size_t at = 8 + header_len;
    // Chunks other than MTrk are stepped over and do not count towards the declared number. A
    // declared count of 0 still lets one track be read.
    while (at + 8 <= bytes.size() && tracks.size() < std::max<uint32_t>(declared_tracks, 1)) {
        const uint32_t len = be(bytes, at + 4, 4);
        const bool is_track = bytes.compare(at, 4, "MTrk") == 0;
        const size_t body = at + 8;
        // A last chunk that claims more than the file holds is read as far as it goes.
        const size_t body_end = len > bytes.size() - body ? bytes.size() : body + len;
        if (is_track) {
            r.pos = body;
            r.end = body_end;
            tracks.emplace_back();
            if (!read_track(r, static_cast<int32_t>(tracks.size() - 1), tracks.back(), clock.tempo,
                            meter, key, order, note_count)) {
                error = r.error;
                return false;
            }
        }
        at = body_end;
    }
    if (tracks.empty()) {
        error = "the MIDI file holds no track";
        return false;
    }
    // Ticks start again at 0 in each track, so the joined lists can be out of order until sorted,
    // and prepare needs the sorted tempo.
    sort_timed(clock.tempo);
    sort_timed(meter);
    sort_timed(key);
    clock.prepare();

    Guide g;
    struct PartSource {
        size_t track;
        int32_t channel;
    };
    // Runs parallel to g.parts: sources[i] tells where the notes of part i are.
    std::vector<PartSource> sources;
    for (size_t t = 0; t < tracks.size(); ++t) {
        int32_t channels_used = 0;
        for (const auto& c : tracks[t].channel_notes)
            channels_used += !c.empty();
        for (int32_t c = 0; c < 16; ++c) {
            const auto& notes = tracks[t].channel_notes[c];
            if (notes.empty()) continue;
            GuidePart p;
            p.name = tracks[t].name.empty() ? "track " + std::to_string(t + 1) : tracks[t].name;
            if (channels_used > 1 || tracks[t].name.empty())
                p.name += " (channel " + std::to_string(c + 1) + ")";
            p.notes = static_cast<int32_t>(notes.size());
            p.percussion = c == DRUM_CHANNEL;
            g.parts.push_back(std::move(p));
            sources.push_back({t, c});
        }
    }
    if (part == GUIDE_PICK_PART) part = guide_pick_part(g.parts);
    if (part < 0 || static_cast<size_t>(part) >= g.parts.size()) {
        error = g.parts.empty() ? "the MIDI file holds no notes"
                                : "the MIDI file has no part " + std::to_string(part + 1);
        return false;
    }
    g.part = part;
    TrackData& track = tracks[sources[part].track];
    std::vector<RawNote>& raw = track.channel_notes[sources[part].channel];
    if (!track.lyrics.empty()) {
        attach_lyrics(raw, track.lyrics);
    } else {
        std::vector<Lyric> all;
        // Lyrics of a track of their own (one without notes) belong to the melody.
        for (const TrackData& t : tracks) {
            bool has_notes = false;
            for (const auto& c : t.channel_notes)
                has_notes |= !c.empty();
            if (!has_notes) all.insert(all.end(), t.lyrics.begin(), t.lyrics.end());
        }
        // Several tracks may have added lyrics, and attach_lyrics walks forward through the notes,
        // so it needs them in tick order.
        std::stable_sort(all.begin(), all.end(),
                         [](const Lyric& a, const Lyric& b) { return a.tick < b.tick; });
        attach_lyrics(raw, all);
    }
    g.notes.reserve(raw.size());
    for (RawNote& n : raw) {
        Note note;
        note.onset_s = clock.seconds(n.on);
        note.offset_s = clock.seconds(n.off);
        note.midi = n.pitch;
        note.lyric = std::move(n.lyric);
        g.notes.push_back(std::move(note));
    }
    guide_make_monophonic(g.notes);
    // A part has at least one note, so an empty list here means that guide_make_monophonic kept
    // none.
    if (g.notes.empty()) {
        error = "the chosen part holds no note of any length";
        return false;
    }
    // With a frame-based division tempo events do not affect timing and are left out. Otherwise
    // 6e7 / a turns microseconds per quarter into BPM: 500000 gives 120.
    if (clock.smpte_ticks_per_second == 0)
        for (const TimedValue& t : clock.tempo)
            g.tempo.push_back({clock.seconds(t.tick), 6e7 / t.a});
    for (const TimedValue& m : meter)
        g.meter.push_back(
            {clock.seconds(m.tick), static_cast<int32_t>(m.a), static_cast<int32_t>(m.b)});
    for (const TimedValue& k : key)
        g.key.push_back({clock.seconds(k.tick), static_cast<int8_t>(k.a), k.b != 0});
    guide_complete_maps(g);
    out = std::move(g);
    return true;
}
