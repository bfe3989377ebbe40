// UltraStar song files (.txt) as a guide: #BPM (a note beat is a quarter of its beat), #GAP in
// milliseconds, #RELATIVE; note lines ": * F R G START LENGTH PITCH TEXT" (pitch 0 is C4), line
// breaks "-", duet parts "P1"/"P2", the end "E". Text that is not UTF-8 is read as Latin-1.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/guide_reader.h"

namespace {

constexpr int32_t PITCH_OF_C4 = 60;

// Checks the pattern of lead and continuation bytes; n is how many continuation bytes the lead
// byte asks for, 9 marking a byte that cannot lead. Latin-1 text usually fails quickly: in "\xE9t"
// the E9 asks for two more bytes, and "t" is not one.
bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        // The last continuation byte sits at i + n, so that index must lie inside the string
        // before the loop below reads it.
        if (n == 9 || (n > 0 && i + n >= s.size())) return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n + 1;
    }
    return true;
}

// Latin-1 codes equal the Unicode code points, so each byte from 0x80 up becomes exactly two
// bytes: E9 turns into C3 A9. That is why twice the size is enough to reserve.
std::string latin1_to_utf8(const std::string& s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// Takes a decimal comma as well as a point, so "120,5" is 120.5. Blanks around the number are
// allowed, other text after it is not.
bool parse_number(std::string text, double& out) {
    for (char& c : text)
        if (c == ',') c = '.';
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    char* end = nullptr;
    out = std::strtod(begin, &end);
    if (end == begin) return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    // strtod also accepts "inf" and "nan" and returns infinity on overflow; isfinite turns all of
    // these down.
    return !*end && std::isfinite(out);
}

bool parse_int(const std::string& text, int64_t& out) {
    // strtoll would read an empty string as 0 with nothing left over, so a missing field would
    // pass as a number.
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    // On overflow strtoll returns the largest or smallest value, which this range refuses, so
    // errno need not be looked at.
    return !*end && out > -1000000000 && out < 1000000000;
}

// Splits "START LENGTH PITCH TEXT" after the note type: numbers apart by blanks, then the text
// after the one space that follows the pitch (a text may start with spaces of its own).
bool split_note(const std::string& rest, int64_t fields[3], std::string& text) {
    size_t i = 0;
    for (int f = 0; f < 3; ++f) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t')
            ++i;
        // On a line that ends early the piece is empty and parse_int fails, which is how missing
        // fields are noticed.
        if (!parse_int(rest.substr(start, i - start), fields[f])) return false;
    }
    text = i < rest.size() ? rest.substr(i + 1) : std::string();
    return true;
}

} // namespace

bool read_ultrastar_guide(const std::string& raw, int32_t part, Guide& out, std::string& error) {
    // With the byte order mark left in place, the first line would not begin with "#" and its
    // header would be skipped.
    std::string bytes = raw.compare(0, 3, "\xEF\xBB\xBF") == 0 ? raw.substr(3) : raw;
    if (!valid_utf8(bytes)) bytes = latin1_to_utf8(bytes);
    // The number parsers work on C strings and would stop at a zero byte, so such input is refused
    // before any line is read.
    if (bytes.find('\0') != std::string::npos) {
        error = "not an UltraStar song file (binary data)";
        return false;
    }
    double bpm = 0, gap_ms = 0;
    bool relative = false, have_bpm = false;
    struct PartNotes {
        std::string name;
        NoteList notes;
    };
    // Notes that come before any "P" line collect in this first part. It is dropped after the loop
    // if it stayed empty and other parts exist.
    std::vector<PartNotes> parts(1, {"song", {}});
    size_t current = 0;
    double offset = 0; // the beat of the last line break, in relative mode
    bool line_break = false;
    size_t line_no = 0;
    // When the text ends in a newline, at equals the size once and yields an empty line, which is
    // skipped; after that at is past the end.
    for (size_t at = 0; at <= bytes.size();) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::string where = "line " + std::to_string(line_no);
        const char type = line[0];
        if (type == '#') {
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string key = line.substr(1, colon - 1);
            for (char& c : key)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const std::string value = line.substr(colon + 1);
            if (key == "BPM") {
                if (!parse_number(value, bpm) || !(bpm > 0) || bpm > 100000) {
                    error = where + ": #BPM is not a tempo";
                    return false;
                }
                have_bpm = true;
            } else if (key == "GAP") {
                // The limit is ten hours either way; a negative gap is accepted.
                if (!parse_number(value, gap_ms) || std::fabs(gap_ms) > 36e6) {
                    error = where + ": #GAP is not a number of milliseconds";
                    return false;
                }
            } else if (key == "RELATIVE") {
                relative = value.find_first_of("yY") == 0;
            }
            continue;
        }
        if (type == 'E') break;
        if (type == 'P' && line.size() > 1) {
            // Skips the "P" and any blanks, so "P1" and "P 1" name the same part. A name seen
            // before continues that part instead of adding a second one.
            const size_t digits = line.find_first_not_of("P \t");
            const std::string name = "P" + (digits == std::string::npos ? "" : line.substr(digits));
            current = parts.size();
            for (size_t i = 0; i < parts.size(); ++i)
                if (parts[i].name == name) current = i;
            if (current == parts.size()) parts.push_back({name, {}});
            // Relative beats start from zero again at each part line, and a line break pending in
            // the previous part must not mark a note of this one.
            offset = 0;
            line_break = false;
            continue;
        }
        if (type == '-') {
            // "- BEAT" or, in relative mode, "- BEAT NEXT" (NEXT moves the following notes).
            std::vector<int64_t> numbers;
            size_t i = 1;
            while (numbers.size() < 2) {
                while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                    ++i;
                const size_t from = i;
                while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                    ++i;
                int64_t v;
                // The end of the line or a piece that is no number ends the list without an error;
                // what was read up to there counts.
                if (from == i || !parse_int(line.substr(from, i - from), v)) break;
                numbers.push_back(v);
            }
            // The last number is NEXT if there are two, else BEAT. The shifts add up: after "- 10
            // 12" and "- 8 9" a note with start 0 lies at beat 21.
            if (relative && !numbers.empty()) offset += static_cast<double>(numbers.back());
            // Held until the next note, which then gets NOTE_PHRASE_START; several breaks in a row
            // mark one note.
            line_break = true;
            continue;
        }
        uint32_t flags = 0;
        if (type == ':') {
        } else if (type == '*') {
            flags = NOTE_GOLDEN;
        } else if (type == 'F') {
            flags = NOTE_FREESTYLE;
        } else if (type == 'R') {
            flags = NOTE_RAP;
        } else if (type == 'G') {
            flags = NOTE_RAP | NOTE_GOLDEN;
        } else {
            continue; // not a line of the song
        }
        int64_t f[3];
        std::string text;
        if (line.size() < 2 || !split_note(line.substr(1), f, text)) {
            error = where + ": a note line needs a start, a length and a pitch";
            return false;
        }
        // Times are worked out as each note is read, so the tempo has to be known by now.
        if (!have_bpm) {
            error = where + ": a note before #BPM";
            return false;
        }
        // With 60 added, pitches from -60 to 67 cover MIDI notes 0 to 127. A length of 0 gets
        // through here.
        if (f[1] < 0 || f[2] < -PITCH_OF_C4 || f[2] > 127 - PITCH_OF_C4) {
            error = where + ": the note's length or pitch is out of range";
            return false;
        }
        // At #BPM 300 a note beat is 60 / 1200 = 0.05 s. With #GAP 2000, the line ": 10 4 7 la"
        // sounds from 2.5 s to 2.7 s as MIDI note 67.
        const double beat_s = 60.0 / (bpm * 4);
        Note n;
        n.onset_s = gap_ms / 1000 + static_cast<double>(offset + f[0]) * beat_s;
        n.offset_s = n.onset_s + static_cast<double>(f[1]) * beat_s;
        n.midi = PITCH_OF_C4 + f[2];
        n.lyric = text;
        n.flags = flags | (line_break ? uint32_t{NOTE_PHRASE_START} : 0u);
        line_break = false;
        parts[current].notes.push_back(std::move(n));
    }
    if (parts.size() > 1 && parts[0].notes.empty()) parts.erase(parts.begin());
    Guide g;
    // The note counts are taken before the chosen part's notes are moved out and made monophonic.
    for (const PartNotes& p : parts)
        g.parts.push_back({p.name, static_cast<int32_t>(p.notes.size())});
    if (part == GUIDE_PICK_PART) part = guide_pick_part(g.parts);
    if (part < 0 || static_cast<size_t>(part) >= parts.size()) {
        // A note before #BPM has already failed, so without #BPM no part holds a note and that is
        // the more useful message. Parts are counted from 1 for the reader, hence part + 1.
        error = !have_bpm  ? "not an UltraStar song file (no #BPM)"
                : part < 0 ? "the song file holds no notes"
                           : "the song file has no part " + std::to_string(part + 1);
        return false;
    }
    g.part = part;
    g.notes = std::move(parts[part].notes);
    guide_make_monophonic(g.notes);
    if (g.notes.empty()) {
        error = "the song file holds no note of any length";
        return false;
    }
    g.tempo.push_back({0, bpm});
    // Beat 0 of the note lines falls at the gap, so the beat grid starts there too.
    g.beat_origin_s = gap_ms / 1000;
    guide_complete_maps(g);
    out = std::move(g);
    return true;
}
