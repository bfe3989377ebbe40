/*
 * Writes a list of notes as a MusicXML score with one part and one voice. The grid settings are
 * first brought into range, then the notes are rounded to whole steps and cut so that none
 * overlap, and the score is built bar by bar. Each stretch of sound or silence inside a bar is
 * split into values that notation can show, and pieces of one note are tied. The bar loop depends
 * on the notes being sorted and free of overlaps.
 */
#include "files/musicxml_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A pitch class as MusicXML wants it: a letter and the semitones added to it. MIDI note 61 is C
// with alter 1 in the sharp table and D with alter -1 in the flat one.
struct Spelling {
    const char* step;
    int alter;
};

// Pitch classes spelled with sharps (keys with sharps and C) or flats.
constexpr Spelling SHARPS[12] = {{"C", 0}, {"C", 1}, {"D", 0}, {"D", 1}, {"E", 0}, {"F", 0},
                                 {"F", 1}, {"G", 0}, {"G", 1}, {"A", 0}, {"A", 1}, {"B", 0}};
constexpr Spelling FLATS[12] = {{"C", 0},  {"D", -1}, {"D", 0},  {"E", -1}, {"E", 0},  {"F", 0},
                                {"G", -1}, {"G", 0},  {"A", -1}, {"A", 0},  {"B", -1}, {"B", 0}};

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // The cast matters where char is signed: the bytes of a UTF-8 character would be negative
        // and be dropped as control characters.
        default:
            // Control characters are not allowed in XML 1.0 (tab, newline and return are).
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                out += c;
        }
    }
    return out;
}

// A written value: its length in steps, its type name and whether it is dotted.
struct Value {
    int64_t steps;
    const char* type;
    bool dot;
};

// The written values a grid of steps_per_beat steps can hold, longest first.
std::vector<Value> values_for(int32_t steps_per_beat) {
    static constexpr struct {
        int64_t thirty_seconds; // length in 32nd notes (a quarter is 8)
        const char* type;
    } plain[] = {{32, "whole"}, {16, "half"}, {8, "quarter"},
                 {4, "eighth"}, {2, "16th"},  {1, "32nd"}};
    std::vector<Value> out;
    for (const auto& p : plain) {
        // The length in eighths of a step. With 4 steps per beat a 16th gives 8, which is one
        // step, while a 32nd gives 4 and is left out.
        const int64_t scaled = p.thirty_seconds * steps_per_beat;
        if (scaled % 8) continue; // shorter than one step
        const int64_t steps = scaled / 8;
        // A dot adds half the length, so an odd number of steps cannot be dotted on this grid. A
        // quarter of 4 steps gives a dotted one of 6.
        if (steps % 2 == 0) out.push_back({steps * 3 / 2, p.type, true});
        out.push_back({steps, p.type, false});
    }
    return out; // longest first: each dotted value precedes its plain one
}

// Collects the XML text as it is built. values must be filled for the grid before rest or note is
// called, since with an empty table split returns nothing and the stretch would vanish. Of fifths
// only the sign is used, to choose between sharps and flats.
struct Writer {
    std::string xml;
    std::vector<Value> values;
    int32_t fifths = 0;

    void rest(int64_t steps) {
        for (const Value& v : split(steps)) {
            xml += "      <note><rest/><duration>" + std::to_string(v.steps) +
                   "</duration><voice>1</voice><type>" + v.type + "</type>" +
                   (v.dot ? "<dot/>" : "") + "</note>\n";
        }
    }

    // A stretch of one note; tie_in: it continues a stretch before, tie_out: one follows.
    void note(const QuantisedNote& n, int64_t steps, bool tie_in, bool tie_out, bool lyric) {
        const std::vector<Value> parts = split(steps);
        for (size_t i = 0; i < parts.size(); ++i) {
            // Pieces inside the stretch are tied to each other, and the outer two also to the
            // neighbouring bars if asked. A note of 5 steps at 4 per beat is a quarter tied to a
            // 16th.
            const bool in = tie_in || i > 0, out = tie_out || i + 1 < parts.size();
            const Spelling& s = (fifths < 0 ? FLATS : SHARPS)[((n.key % 12) + 12) % 12];
            xml += "      <note><pitch><step>";
            xml += s.step;
            xml += "</step>";
            if (s.alter) xml += "<alter>" + std::to_string(s.alter) + "</alter>";
            // MIDI note 60 is C4: 60 / 12 - 1 = 4.
            xml += "<octave>" + std::to_string(n.key / 12 - 1) + "</octave></pitch>";
            xml += "<duration>" + std::to_string(parts[i].steps) + "</duration>";
            // The order of the child elements is fixed by the MusicXML format: duration, tie,
            // voice, type, dot, notations, lyric. The tie element stands for the sound, the tied
            // element further down for the drawn curve.
            if (in) xml += "<tie type=\"stop\"/>";
            if (out) xml += "<tie type=\"start\"/>";
            xml += "<voice>1</voice><type>";
            xml += parts[i].type;
            xml += "</type>";
            if (parts[i].dot) xml += "<dot/>";
            if (in || out) {
                xml += "<notations>";
                if (in) xml += "<tied type=\"stop\"/>";
                if (out) xml += "<tied type=\"start\"/>";
                xml += "</notations>";
            }
            // The syllable goes on the first piece only, or it would be repeated under each tied
            // note.
            if (lyric && i == 0 && !n.lyric.empty())
                xml += "<lyric><syllabic>single</syllabic><text>" + escaped(n.lyric) +
                       "</text></lyric>";
            xml += "</note>\n";
        }
    }

    // Takes the longest value that fits, again and again. At 4 steps per beat, 11 steps become a
    // half (8) and a dotted eighth (3). Nothing is left over, because for 1, 2, 4 or 8 steps per
    // beat the table ends with a value of one step.
    std::vector<Value> split(int64_t steps) const {
        std::vector<Value> out;
        for (const Value& v : values) {
            while (steps >= v.steps) {
                out.push_back(v);
                steps -= v.steps;
            }
        }
        return out;
    }
};

std::string number_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string s = text;
    // The two decimals guarantee a point, so the loop stops there at the latest and 120.00 becomes
    // "120", not "12".
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string first_attributes(const ScoreGrid& g, const std::vector<QuantisedNote>& notes) {
    std::vector<int32_t> keys;
    for (const QuantisedNote& n : notes)
        keys.push_back(n.key);
    // Only the middle key is needed, so the keys are not fully sorted. Without notes the range is
    // empty and the call does nothing.
    std::nth_element(keys.begin(), keys.begin() + keys.size() / 2, keys.end());
    // A median key below 57 (A3) gives the bass clef, and an empty score the treble clef.
    const bool bass = !keys.empty() && keys[keys.size() / 2] < 57;
    // divisions is the number of steps in a quarter, which lets the durations be written in steps
    // as they are.
    std::string a = "      <attributes><divisions>" + std::to_string(g.steps_per_beat) +
                    "</divisions><key><fifths>" + std::to_string(std::clamp(g.key_fifths, -7, 7)) +
                    "</fifths><mode>major</mode></key><time><beats>" +
                    std::to_string(g.beats_per_bar) + "</beats><beat-type>4</beat-type></time>";
    a += bass ? "<clef><sign>F</sign><line>4</line></clef>"
              : "<clef><sign>G</sign><line>2</line></clef>";
    a += "</attributes>\n";
    const std::string bpm = number_text(g.bpm);
    a += "      <direction placement=\"above\"><direction-type><metronome><beat-unit>quarter"
         "</beat-unit><per-minute>" +
         bpm + "</per-minute></metronome></direction-type><sound tempo=\"" + bpm +
         "\"/></direction>\n";
    return a;
}

} // namespace

// Divides by the tempo and the steps per beat, so both must be above zero; musicxml_bytes sees to
// that before it calls. At 120 bpm and 4 steps per beat a step is 0.125 s.
std::vector<QuantisedNote> quantise_notes(const NoteList& notes, const ScoreGrid& g) {
    const double step_s = 60.0 / g.bpm / g.steps_per_beat;
    std::vector<QuantisedNote> q;
    for (const Note& n : notes) {
        const int32_t key = n.midi_note();
        if (key < 0 || key > 127) continue;
        const int64_t start =
            std::max<int64_t>(0, std::llround((n.onset_s - g.first_beat_s) / step_s));
        // A note too short for the grid still gets one step. Notes before the first beat are moved
        // to step 0.
        const int64_t end =
            std::max<int64_t>(start + 1, std::llround((n.offset_s - g.first_beat_s) / step_s));
        q.push_back({start, end, key, n.lyric});
    }
    std::stable_sort(q.begin(), q.end(), [](const QuantisedNote& a, const QuantisedNote& b) {
        return a.start < b.start;
    });
    std::vector<QuantisedNote> out;
    for (size_t i = 0; i < q.size(); ++i) {
        // Each note ends at the latest where the next begins. Of two notes on the same start step,
        // the earlier in the list shrinks to nothing and is dropped below.
        if (i + 1 < q.size()) q[i].end = std::min(q[i].end, q[i + 1].start);
        if (q[i].end > q[i].start) out.push_back(q[i]);
    }
    return out;
}

std::string musicxml_bytes(const NoteList& notes, const ScoreGrid& grid) {
    ScoreGrid g = grid;
    // Written as a negation so that a NaN tempo is replaced too.
    if (!(g.bpm > 0)) g.bpm = 120;
    g.beats_per_bar = std::clamp(g.beats_per_bar, 1, 32);
    if (g.steps_per_beat != 1 && g.steps_per_beat != 2 && g.steps_per_beat != 8)
        g.steps_per_beat = 4;
    const std::vector<QuantisedNote> q = quantise_notes(notes, g);

    Writer w;
    w.values = values_for(g.steps_per_beat);
    w.fifths = g.key_fifths;
    w.xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
            "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
            "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
            "<score-partwise version=\"4.0\">\n";
    if (!g.title.empty())
        w.xml += "  <work><work-title>" + escaped(g.title) + "</work-title></work>\n";
    w.xml += "  <part-list><score-part id=\"P1\"><part-name>Voice</part-name></score-part>"
             "</part-list>\n  <part id=\"P1\">\n";

    const int64_t bar = int64_t{g.beats_per_bar} * g.steps_per_beat;
    const int64_t last = q.empty() ? 0 : q.back().end;
    // Rounded up to whole bars: with 16 steps to a bar, a last end of 17 gives 2. An empty score
    // still gets one bar, filled with rests.
    const int64_t bars = std::max<int64_t>(1, (last + bar - 1) / bar);
    size_t next = 0; // first note not wholly before the bar
    for (int64_t m = 0; m < bars; ++m) {
        const int64_t bar_start = m * bar, bar_end = bar_start + bar;
        w.xml += "    <measure number=\"" + std::to_string(m + 1) + "\">\n";
        if (m == 0) w.xml += first_attributes(g, q);
        int64_t at = bar_start;
        for (size_t i = next; i < q.size() && q[i].start < bar_end; ++i) {
            const QuantisedNote& n = q[i];
            const int64_t from = std::max(n.start, bar_start), to = std::min(n.end, bar_end);
            if (from > at) w.rest(from - at);
            // A note from step 14 to 18 across a bar line at 16 is written as 14 to 16 with the
            // lyric and a tie out, then in the next bar as 16 to 18 with a tie in and no lyric.
            w.note(n, to - from, n.start<bar_start, n.end> bar_end, n.start >= bar_start);
            at = to;
            // A note that runs past the bar line stays next, so the following bar begins with the
            // rest of it. As notes do not overlap, it can only be the last one in its bar.
            if (n.end <= bar_end) next = i + 1;
        }
        // Each bar must add up to its full length, so what the notes leave open is filled with
        // rests.
        if (at < bar_end) w.rest(bar_end - at);
        w.xml += "    </measure>\n";
    }
    w.xml += "  </part>\n</score-partwise>\n";
    return w.xml;
}
