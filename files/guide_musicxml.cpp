// MusicXML scores (partwise, and timewise) as a guide, read with Qt's streaming XML reader.
// Each part's measures are played in the order a performer plays them (repeats, voltas, da
// capo, dal segno, to coda, fine);
// time comes from the divisions, the tempo from <sound tempo> or, without it, the metronome
// mark; the melody is the lowest voice of the part, the top note of its chords, tied notes
// joined, grace and cue notes left out; <transpose> gives the sounding pitch.
#include <QByteArray>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "files/guide_reader.h"

namespace {

// Caps how many measures played_order may write out, so a short score with many repeats can't
// unfold without bound. When it is reached the playing order is cut off there and no error is
// raised.
constexpr size_t MAX_PLAYED_MEASURES = 200'000;
// Bounds the plays that a repeat's times attribute can ask for, and also the width of a range such
// as "1-3" in ending_numbers.
constexpr int32_t MAX_REPEAT_TIMES = 16;
// Counted over the whole score, not per part. Going past it fails the read, unlike
// MAX_PLAYED_MEASURES, which only truncates.
constexpr size_t MAX_EVENTS = 4'000'000;
// Divisions per quarter note and durations a score can mean; beyond them a time is not a time.
constexpr double MIN_DIVISIONS = 1e-3, MAX_DIVISIONS = 1e7, MAX_DURATION = 1e9;

// One <note> element as written. Rests and notes with an unusable pitch are kept with pitched
// false, because their duration still moves the position in the measure.
struct XmlNote {
    double midi = 0;
    bool pitched = false, chord = false, grace = false, cue = false;
    double duration = 0; // in divisions
    int32_t voice = 1;
    bool tie_start = false, tie_stop = false;
    std::string lyric;
};

// One step of a measure, kept in document order. The order matters: a note has no position of its
// own, and walk_part finds it by adding up the durations, backups and forwards before it.
struct XmlEvent {
    enum Kind { NOTE, BACKUP, FORWARD, DIVISIONS, TEMPO, TIME, KEY, TRANSPOSE } kind;
    double value = 0; // duration, divisions, bpm, semitones
    // Meaning depends on kind: TIME holds beats and beat type, KEY holds fifths and 1 for minor,
    // TEMPO holds in a 1 for <sound> and 0 for a metronome mark.
    int32_t a = 0, b = 0;
    // An index and not a pointer, because the part's notes vector still grows while events are
    // being stored.
    size_t note = 0; // index into the part's notes
};

struct XmlMeasure {
    std::vector<XmlEvent> events;
    bool repeat_forward = false, repeat_backward = false;
    // Total plays including the first, so 2 means one jump back and 1 means none.
    int32_t repeat_times = 2;
    // Empty means the measure carries no volta bracket. Measures in the middle of a long volta are
    // empty too; volta_end finds how far the bracket reaches.
    std::vector<int32_t> endings; // the volta's pass numbers
    bool ending_stop = false;     // a volta ends here
    // Jumps (from <sound>): the marks, and what happens at the measure's end.
    bool segno = false, coda = false;
    bool dal_segno = false, da_capo = false, to_coda = false, fine = false;
};

struct XmlPart {
    std::string id, name;
    std::vector<XmlMeasure> measures;
    std::vector<XmlNote> notes;
};

// Semitones above C, so A gives 9 and B gives 11 within the same octave number. Anything but a
// single letter A to G gives -1, which read_note turns into an unpitched note.
int32_t step_semitone(const QStringView step) {
    static const int32_t table[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (step.size() != 1) return -1;
    const char16_t c = step[0].toUpper().unicode();
    return c >= u'A' && c <= u'G' ? table[c - u'A'] : -1;
}

// Length of a beat unit in quarter notes. An unknown name gives 0, and read_direction then ignores
// the metronome mark.
double beat_unit_quarters(const QString& unit) {
    static const std::map<QString, double> table = {
        {"long", 16},   {"breve", 8},    {"whole", 4},   {"half", 2},
        {"quarter", 1}, {"eighth", 0.5}, {"16th", 0.25}, {"32nd", 0.125},
    };
    const auto it = table.find(unit);
    return it == table.end() ? 0 : it->second;
}

// The volta numbers of an ending's number attribute ("1", "1, 2", "1-3").
std::vector<int32_t> ending_numbers(const QString& text) {
    std::vector<int32_t> out;
    // Each piece stands alone: "1, 2" gives 1 and 2, "1-3" gives 1, 2 and 3, and a piece that
    // can't be read is dropped while the others stay.
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList range = piece.trimmed().split(u'-');
        bool ok1 = false, ok2 = true;
        const int from = range.value(0).trimmed().toInt(&ok1);
        const int to = range.size() > 1 ? range.value(1).trimmed().toInt(&ok2) : from;
        // The tests run in this order so that from is at least 1 before the subtraction, which
        // therefore can't overflow. A range wider than MAX_REPEAT_TIMES is dropped whole, which
        // keeps the loop below short.
        if (!ok1 || !ok2 || from < 1 || to < from || to - from > MAX_REPEAT_TIMES) continue;
        for (int n = from; n <= to; ++n)
            out.push_back(n);
    }
    return out;
}

// Pulls the score through one forward-only XML stream. Each read_ helper is entered on its
// element's start tag and must leave the stream on the matching end tag, or its caller's loop
// would go on at the wrong depth. Limits broken by the content go to failure, while syntax errors
// stay inside xml; read checks both.
class ScoreReader {
  public:
    explicit ScoreReader(const QByteArray& data) : xml(data) {}

    bool read(std::vector<XmlPart>& parts, std::string& error);

  private:
    QXmlStreamReader xml;
    std::map<std::string, std::string> part_names;
    size_t events = 0;
    std::string failure;

    // Keeps only the first reason, so later failures while the loops unwind don't hide the cause.
    bool fail(const std::string& why) {
        if (failure.empty()) failure = why;
        return false;
    }
    double number(bool* ok = nullptr) {
        bool good = false;
        const double v =
            xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed().toDouble(&good);
        if (ok) *ok = good && std::isfinite(v);
        return good && std::isfinite(v) ? v : 0;
    }
    void read_part_list();
    bool read_measure_content(XmlPart& part, XmlMeasure& m);
    void read_note(XmlPart& part, XmlMeasure& m);
    void read_attributes(XmlMeasure& m);
    void read_direction(XmlMeasure& m);
    void read_sound(XmlMeasure& m);
    void read_barline(XmlMeasure& m);
    // Past the limit the event is dropped and failure is set. The callers don't test for it at
    // once: read_measure_content stops after the child element it is in.
    void add(XmlMeasure& m, XmlEvent e) {
        if (++events > MAX_EVENTS) return void(fail("the score holds too many events"));
        m.events.push_back(e);
    }
    // Finds the part by id or appends a new one, so a repeated id continues the same part. The
    // reference is valid only until the next append to parts. The name is looked up once, at
    // creation, so a part met before its <part-list> entry is named by its id.
    XmlPart& part_for(std::vector<XmlPart>& parts, const std::string& id) {
        for (XmlPart& p : parts)
            if (p.id == id) return p;
        parts.push_back({});
        parts.back().id = id;
        const auto it = part_names.find(id);
        parts.back().name = it == part_names.end() ? id : it->second;
        return parts.back();
    }
};

void ScoreReader::read_part_list() {
    // readNextStartElement returns false at the parent's end tag and also on an XML error. Every
    // branch has to consume its child whole, by reading its text or skipping it, so that the next
    // call finds a sibling and not a grandchild.
    while (xml.readNextStartElement()) {
        if (xml.name() == u"score-part") {
            const std::string id = xml.attributes().value("id").toString().toStdString();
            std::string name;
            while (xml.readNextStartElement()) {
                if (xml.name() == u"part-name")
                    name = xml.readElementText(QXmlStreamReader::SkipChildElements)
                               .trimmed()
                               .toStdString();
                else
                    xml.skipCurrentElement();
            }
            part_names[id] = name.empty() ? id : name;
        } else {
            xml.skipCurrentElement();
        }
    }
}

void ScoreReader::read_note(XmlPart& part, XmlMeasure& m) {
    XmlNote n;
    int32_t step = -1, octave = 4;
    double alter = 0;
    bool have_lyric = false;
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (name == u"grace") {
            n.grace = true;
            xml.skipCurrentElement();
        } else if (name == u"cue") {
            n.cue = true;
            xml.skipCurrentElement();
        } else if (name == u"chord") {
            n.chord = true;
            xml.skipCurrentElement();
        } else if (name == u"pitch") {
            while (xml.readNextStartElement()) {
                if (xml.name() == u"step")
                    step = step_semitone(
                        xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed());
                else if (xml.name() == u"alter")
                    alter = number();
                else if (xml.name() == u"octave")
                    octave = static_cast<int32_t>(std::clamp(number(), -100.0, 100.0));
                else
                    xml.skipCurrentElement();
            }
            // A pitch outside these bounds makes the note count as a rest: it takes its time in
            // the measure but never reaches the melody.
            n.pitched = step >= 0 && octave >= -1 && octave <= 10 && std::fabs(alter) <= 4;
        } else if (name == u"duration") {
            n.duration = std::clamp(number(), 0.0, MAX_DURATION);
        } else if (name == u"voice") {
            bool ok = false;
            const int v = xml.readElementText(QXmlStreamReader::SkipChildElements).toInt(&ok);
            n.voice = ok ? v : 1;
        } else if (name == u"tie") {
            const QStringView type = xml.attributes().value("type");
            // Or-ed together because a note in the middle of a chain of ties carries both a stop
            // and a start element.
            n.tie_start |= type == u"start";
            n.tie_stop |= type == u"stop";
            xml.skipCurrentElement();
        } else if (name == u"lyric") {
            // Several <text> elements in one lyric are joined into one string. Only the first
            // <lyric> of the note counts, even if its text is empty, so further verses are
            // dropped.
            std::string text;
            while (xml.readNextStartElement()) {
                if (xml.name() == u"text")
                    text += xml.readElementText(QXmlStreamReader::SkipChildElements).toStdString();
                else
                    xml.skipCurrentElement();
            }
            if (!have_lyric) n.lyric = text;
            have_lyric = true;
        } else {
            xml.skipCurrentElement();
        }
    }
    // Octave 4 starts at 60: C4 is (4 + 1) * 12 + 0 = 60, and B3 with alter -1 is 48 + 11 - 1 =
    // 58. A fractional alter gives a fractional pitch. This is the written pitch; the
    // transposition is added in read_musicxml_guide.
    if (n.pitched) n.midi = (octave + 1) * 12 + step + alter;
    if (n.grace) n.duration = 0;
    XmlEvent e{XmlEvent::NOTE};
    // Taken before the push, so it is the index this note is about to get.
    e.note = part.notes.size();
    part.notes.push_back(std::move(n));
    add(m, e);
}

void ScoreReader::read_attributes(XmlMeasure& m) {
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (name == u"divisions") {
            bool ok = false;
            const double d = number(&ok);
            // walk_part divides by this value, so zero, negative and extreme divisions are dropped
            // here and the previous ones stay in force.
            if (ok && d >= MIN_DIVISIONS && d <= MAX_DIVISIONS) add(m, {XmlEvent::DIVISIONS, d});
        } else if (name == u"time") {
            int64_t beats = 0;
            int32_t type = 0;
            while (xml.readNextStartElement()) {
                // readElementText leaves the stream on the end tag of the same element, so
                // xml.name() below still names the child just read.
                const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
                if (xml.name() == u"beats") {
                    // An additive signature is summed: "3+2" over 8 becomes 5/8. Unreadable pieces
                    // count as 0, and a sum of 0 stores no TIME event.
                    for (const QString& p : text.split(u'+'))
                        beats += std::clamp(p.trimmed().toInt(), 0, 1000);
                } else if (xml.name() == u"beat-type") {
                    type = text.trimmed().toInt();
                }
            }
            if (beats > 0 && beats < 1000 && type > 0 && type <= 128)
                add(m, {XmlEvent::TIME, 0, static_cast<int32_t>(beats), type});
        } else if (name == u"key") {
            int32_t fifths = 0;
            bool minor = false, have = false;
            while (xml.readNextStartElement()) {
                const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
                if (xml.name() == u"fifths") {
                    fifths = text.trimmed().toInt(&have);
                } else if (xml.name() == u"mode") {
                    minor = text.trimmed() == u"minor";
                }
            }
            if (have && fifths >= -7 && fifths <= 7) add(m, {XmlEvent::KEY, 0, fifths, minor});
        } else if (name == u"transpose") {
            double semitones = 0;
            while (xml.readNextStartElement()) {
                if (xml.name() == u"chromatic") {
                    semitones += number();
                } else if (xml.name() == u"octave-change") {
                    semitones += 12 * number();
                } else if (xml.name() == u"double") {
                    semitones -= 12;
                    xml.skipCurrentElement();
                } else {
                    xml.skipCurrentElement();
                }
            }
            // Chromatic steps and octaves add up: chromatic -2 with octave-change -1 gives -14. A
            // shift of more than four octaves is ignored, and the earlier transposition goes on.
            if (std::fabs(semitones) <= 48) add(m, {XmlEvent::TRANSPOSE, semitones});
        } else {
            xml.skipCurrentElement();
        }
    }
}

// Reached both from a <direction> and from a <sound> standing directly in the measure. Jump marks
// are or-ed into the measure because several <sound> elements may each bring one; the tempo
// becomes an event because its place within the measure matters.
void ScoreReader::read_sound(XmlMeasure& m) {
    const QXmlStreamAttributes at = xml.attributes();
    m.segno |= at.hasAttribute("segno");
    m.coda |= at.hasAttribute("coda");
    m.dal_segno |= at.hasAttribute("dalsegno");
    m.da_capo |= at.value("dacapo") == u"yes";
    m.to_coda |= at.hasAttribute("tocoda");
    m.fine |= at.hasAttribute("fine");
    bool ok = false;
    const double bpm = at.value("tempo").toDouble(&ok);
    // The 1 marks the tempo as coming from <sound>, which lets it win over a metronome mark at the
    // same position. The bounds also keep zero and NaN out of the divisions in QuarterClock.
    if (ok && bpm > 0 && bpm < 10000) add(m, {XmlEvent::TEMPO, bpm, 1});
    xml.skipCurrentElement();
}

void ScoreReader::read_direction(XmlMeasure& m) {
    double metronome_bpm = 0;
    const size_t before = m.events.size();
    while (xml.readNextStartElement()) {
        if (xml.name() == u"direction-type") {
            while (xml.readNextStartElement()) {
                if (xml.name() != u"metronome") {
                    xml.skipCurrentElement();
                    continue;
                }
                double unit = 0, per_minute = 0;
                while (xml.readNextStartElement()) {
                    if (xml.name() == u"beat-unit") {
                        unit = beat_unit_quarters(
                            xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed());
                    } else if (xml.name() == u"beat-unit-dot") {
                        // A dot makes the unit half as long again: a dotted quarter is 1.5
                        // quarters, so "dotted quarter = 60" is 90 quarters per minute. The dot
                        // element must follow the beat unit it lengthens.
                        unit *= 1.5;
                        xml.skipCurrentElement();
                    } else if (xml.name() == u"per-minute") {
                        per_minute = number();
                    } else {
                        xml.skipCurrentElement();
                    }
                }
                // Needs both values, so marks without a plain number, such as "c. 80" or one note
                // value set equal to another, give no tempo.
                if (unit > 0 && per_minute > 0) metronome_bpm = per_minute * unit;
            }
        } else if (xml.name() == u"sound") {
            read_sound(m);
        } else {
            xml.skipCurrentElement();
        }
    }
    // read_sound adds no event but TEMPO, so a longer list proves that a <sound> gave a valid
    // tempo. The metronome value waits until the whole direction is read, because the <sound>
    // usually comes after the mark.
    const bool sound_tempo = m.events.size() > before;
    if (!sound_tempo && metronome_bpm > 0 && metronome_bpm < 10000)
        add(m, {XmlEvent::TEMPO, metronome_bpm, 0});
}

void ScoreReader::read_barline(XmlMeasure& m) {
    while (xml.readNextStartElement()) {
        if (xml.name() == u"repeat") {
            const QStringView dir = xml.attributes().value("direction");
            if (dir == u"forward") m.repeat_forward = true;
            if (dir == u"backward") {
                m.repeat_backward = true;
                bool ok = false;
                const int times = xml.attributes().value("times").toInt(&ok);
                if (ok) m.repeat_times = std::clamp(times, 1, MAX_REPEAT_TIMES);
            }
            xml.skipCurrentElement();
        } else if (xml.name() == u"ending") {
            const QStringView type = xml.attributes().value("type");
            if (type == u"start")
                m.endings = ending_numbers(xml.attributes().value("number").toString());
            else if (type == u"stop" || type == u"discontinue")
                m.ending_stop = true;
            // The closing barline of a volta names its numbers too. They are taken if the measure
            // has none yet, so the last measure of a long volta also carries endings, which
            // played_order needs to see that the volta ends there.
            if (type != u"start" && m.endings.empty())
                m.endings = ending_numbers(xml.attributes().value("number").toString());
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
}

bool ScoreReader::read_measure_content(XmlPart& part, XmlMeasure& m) {
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (name == u"note") {
            read_note(part, m);
        } else if (name == u"backup" || name == u"forward") {
            double d = 0;
            while (xml.readNextStartElement()) {
                if (xml.name() == u"duration")
                    d = std::clamp(number(), 0.0, MAX_DURATION);
                else
                    xml.skipCurrentElement();
            }
            add(m, {name == u"backup" ? XmlEvent::BACKUP : XmlEvent::FORWARD, d});
        } else if (name == u"attributes") {
            read_attributes(m);
        } else if (name == u"direction") {
            read_direction(m);
        } else if (name == u"sound") {
            read_sound(m);
        } else if (name == u"barline") {
            read_barline(m);
        } else {
            xml.skipCurrentElement();
        }
        // Tested after each child, since the helpers return nothing and report only through
        // failure.
        if (!failure.empty()) return false;
    }
    return true;
}

// Fills parts from either layout: partwise nests measures in parts, timewise nests parts in
// measures. On false, error is set and parts may hold a half-read score that must not be used.
bool ScoreReader::read(std::vector<XmlPart>& parts, std::string& error) {
    bool timewise = false;
    if (!xml.readNextStartElement() ||
        (xml.name() != u"score-partwise" && xml.name() != u"score-timewise")) {
        error = xml.hasError() ? "not well-formed XML: " + xml.errorString().toStdString()
                               : "not a MusicXML score";
        return false;
    }
    timewise = xml.name() == u"score-timewise";
    size_t measure_index = 0;
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (name == u"part-list") {
            read_part_list();
        } else if (!timewise && name == u"part") {
            XmlPart& part = part_for(parts, xml.attributes().value("id").toString().toStdString());
            while (xml.readNextStartElement()) {
                if (xml.name() != u"measure") {
                    xml.skipCurrentElement();
                    continue;
                }
                part.measures.emplace_back();
                // Passing a reference into part.measures is fine because the helpers append to
                // part.notes and to the measure's events, never to the measures themselves. False
                // means failure is set, so the test at the end of the outer loop stops as well.
                if (!read_measure_content(part, part.measures.back())) break;
            }
        } else if (timewise && name == u"measure") {
            while (xml.readNextStartElement()) {
                if (xml.name() != u"part") {
                    xml.skipCurrentElement();
                    continue;
                }
                XmlPart& part =
                    part_for(parts, xml.attributes().value("id").toString().toStdString());
                // A part missing from earlier measures gets empty ones in their place.
                part.measures.resize(std::max(part.measures.size(), measure_index + 1));
                if (!read_measure_content(part, part.measures[measure_index])) break;
            }
            // Counts every measure, whichever parts it holds, so the parts stay aligned by index.
            ++measure_index;
        } else {
            xml.skipCurrentElement();
        }
        if (!failure.empty()) break;
    }
    if (!failure.empty()) {
        error = failure;
        return false;
    }
    // An XML error makes the nested loops end just as a closing tag would, so only this check
    // tells a broken or cut-off file from a complete one.
    if (xml.hasError()) {
        error = "not well-formed XML at line " + std::to_string(xml.lineNumber()) + ": " +
                xml.errorString().toStdString();
        return false;
    }
    return true;
}

// The last measure of the volta that starts at i.
size_t volta_end(const std::vector<XmlMeasure>& measures, size_t i) {
    while (i + 1 < measures.size() && !measures[i].ending_stop && !measures[i].repeat_backward)
        ++i;
    return i;
}

// The measure indexes in the order they are played: repeats taken, voltas chosen by pass, then
// the jumps (da capo, dal segno, to coda, fine). After a jump, as players do by default,
// repeats are not taken again and of each group of voltas only the last is played.
std::vector<size_t> played_order(const std::vector<XmlMeasure>& measures) {
    size_t segno = SIZE_MAX, coda = SIZE_MAX;
    // Runs from the end, so the lowest marked index is the one that stays: with a segno on
    // measures 4 and 20, the jump goes to 4.
    for (size_t k = measures.size(); k-- > 0;) {
        if (measures[k].segno) segno = k;
        if (measures[k].coda) coda = k;
    }
    std::vector<size_t> order;
    size_t start = 0, i = 0;
    int32_t pass = 1;
    bool jumped = false;
    // Never reset, so each backward barline sends the player back at most repeat_times - 1 times
    // in all. Together with the single da capo or dal segno, this guarantees that the loop ends.
    std::vector<int32_t> taken(measures.size(), 0); // repeats taken at each backward barline
    while (i < measures.size() && order.size() < MAX_PLAYED_MEASURES) {
        const XmlMeasure& m = measures[i];
        // On returning to the start of a repeat, i equals start and pass must keep its count; only
        // a new repeat section sets it back to 1.
        if (m.repeat_forward && i != start) {
            start = i;
            pass = 1;
        }
        const bool in_volta = !m.endings.empty();
        if (in_volta) {
            const size_t end = volta_end(measures, i);
            // Before a jump, the volta is skipped if its numbers lack the current pass. After one,
            // it is skipped if another volta follows directly, which leaves the last of the group.
            const bool skip =
                jumped ? end + 1 < measures.size() && !measures[end + 1].endings.empty()
                       : std::find(m.endings.begin(), m.endings.end(), pass) == m.endings.end();
            if (skip) {
                i = end + 1;
                continue;
            }
        }
        order.push_back(i);
        // With volta 1 and a backward repeat on measure 2 and volta 2 on measure 3, the order is 0
        // 1 2, back to 0 with pass 2, then 0 1, past 2, and 3.
        if (!jumped && m.repeat_backward && taken[i] < m.repeat_times - 1) {
            ++taken[i];
            ++pass;
            i = start;
            continue;
        }
        // The repeat is used up or the last volta is done, so a later backward barline without a
        // forward one returns to the measure after this one.
        if (m.repeat_backward || (in_volta && m.ending_stop)) {
            start = i + 1;
            pass = 1;
        }
        // Comes after the repeat test, so a measure with both plays its repeats first. It is taken
        // once; a dal segno without a segno anywhere is ignored. With fine on measure 1 and da
        // capo on measure 3, the order is 0 1 2 3 0 1.
        if (!jumped && (m.da_capo || (m.dal_segno && segno != SIZE_MAX))) {
            jumped = true;
            i = start = m.da_capo ? 0 : segno;
            continue;
        }
        if (jumped && m.fine) break;
        // Fine and to coda count only after the jump, and are passed over the first time. The coda
        // must lie ahead, or this could go round for ever.
        if (jumped && m.to_coda && coda != SIZE_MAX && coda > i) {
            i = start = coda;
            continue;
        }
        ++i;
    }
    return order;
}

struct TempoPoint {
    double quarter, bpm;
    int32_t from_sound;
};

// Quarter notes to seconds over a tempo map sorted by quarter.
struct QuarterClock {
    std::vector<TempoPoint> points;
    std::vector<double> start_s;
    // Call once, after points is filled and sorted: it appends to start_s, which must stay
    // parallel to points. Up to the first mark the default tempo holds.
    void prepare() {
        double s = 0, q = 0, bpm = GUIDE_DEFAULT_BPM;
        for (const TempoPoint& p : points) {
            s += (p.quarter - q) * 60.0 / bpm;
            start_s.push_back(s);
            q = p.quarter;
            bpm = p.bpm;
        }
    }
    double seconds(double quarter) const {
        // Finds the last point at or before the quarter, so a tempo already applies at its own
        // position. With 120 bpm at 0 and 60 bpm at 4, start_s is 0 and 2, and quarter 6 falls at
        // 2 + 2 * 60 / 60 = 4 s.
        const auto it =
            std::upper_bound(points.begin(), points.end(), quarter,
                             [](double q, const TempoPoint& p) { return q < p.quarter; });
        if (it == points.begin()) return quarter * 60.0 / GUIDE_DEFAULT_BPM;
        const size_t i = static_cast<size_t>(it - points.begin()) - 1;
        return start_s[i] + (quarter - points[i].quarter) * 60.0 / points[i].bpm;
    }
};

// Positions here are in played time, so a note inside a repeat appears once per playing, each time
// with the same index into XmlPart::notes.
struct PartTimeline {
    struct Timed {
        double on_q, off_q;
        size_t note;
    };
    std::vector<Timed> notes;      // every note of the melody voice, played order
    std::vector<TempoPoint> tempo; // in quarters from the start
    std::vector<std::pair<double, XmlEvent>> meter_key; // TIME and KEY events
    int32_t melody_voice = 1;
};

// Walks a part's measures in played order: positions in quarters for its notes, tempo marks,
// time and key changes.
PartTimeline walk_part(const XmlPart& part) {
    PartTimeline t;
    int32_t lowest = INT32_MAX;
    // Grace and cue notes don't vote, so a voice made only of them can't become the melody.
    // Without a usable note the voice stays 1.
    for (const XmlNote& n : part.notes)
        if (n.pitched && !n.grace && !n.cue) lowest = std::min(lowest, n.voice);
    t.melody_voice = lowest == INT32_MAX ? 1 : lowest;
    double divisions = 1, measure_q = 0;
    for (size_t index : played_order(part.measures)) {
        const XmlMeasure& m = part.measures[index];
        double pos = 0, longest = 0, last_onset = 0;
        for (const XmlEvent& e : m.events) {
            switch (e.kind) {
            case XmlEvent::DIVISIONS:
                divisions = e.value;
                break;
            case XmlEvent::TRANSPOSE:
                break; // applied per note in file order
            case XmlEvent::TEMPO:
                t.tempo.push_back({measure_q + pos, e.value, e.a});
                break;
            case XmlEvent::TIME:
            case XmlEvent::KEY:
                t.meter_key.push_back({measure_q + pos, e});
                break;
            case XmlEvent::BACKUP:
                // Held at the start of the measure, so a backup that is too long can't move notes
                // into the one before.
                pos = std::max(0.0, pos - e.value / divisions);
                break;
            case XmlEvent::FORWARD:
                pos += e.value / divisions;
                break;
            case XmlEvent::NOTE: {
                const XmlNote& n = part.notes[e.note];
                if (n.grace) break;
                const double length = n.duration / divisions;
                // A chord note starts with the note before it and doesn't advance the position, so
                // three notes of one chord take the time of the first only.
                const double onset = n.chord ? last_onset : pos;
                if (!n.chord) {
                    last_onset = pos;
                    pos += length;
                }
                // Tested after the position has moved: rests, cue notes and other voices are left
                // out of the melody but still take up their time.
                if (n.pitched && !n.cue && n.voice == t.melody_voice)
                    t.notes.push_back({measure_q + onset, measure_q + onset + length, e.note});
                break;
            }
            }
            // The furthest position reached in any voice is the measure's length, even if a backup
            // follows. The time signature isn't consulted, so a pickup measure is as long as its
            // content.
            longest = std::max(longest, pos);
        }
        measure_q += longest;
    }
    return t;
}

} // namespace

// out is written only on success; on false it is untouched and error says why. The part index is
// zero-based, or GUIDE_PICK_PART to have one chosen.
bool read_musicxml_guide(const std::string& bytes, int32_t part, Guide& out, std::string& error) {
    std::vector<XmlPart> parts;
    // fromRawData doesn't copy, so bytes must stay alive and unchanged while the reader works. The
    // parts hold their own strings.
    ScoreReader reader(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!reader.read(parts, error)) return false;

    // Transposition per note: the TRANSPOSE in force where each note stands, in file order.
    std::vector<std::vector<double>> sounding(parts.size());
    // Done in file order and not in played order, so a jump back across a change of transposition
    // gives each note the same pitch every time it is played.
    for (size_t p = 0; p < parts.size(); ++p) {
        sounding[p].resize(parts[p].notes.size());
        double transpose = 0;
        for (const XmlMeasure& m : parts[p].measures)
            for (const XmlEvent& e : m.events) {
                if (e.kind == XmlEvent::TRANSPOSE) transpose = e.value;
                if (e.kind == XmlEvent::NOTE)
                    sounding[p][e.note] = parts[p].notes[e.note].midi + transpose;
            }
    }

    // Jump marks are written in one part (the top staff) and hold for all.
    for (XmlPart& p : parts)
        for (size_t k = 0; k < p.measures.size(); ++k)
            for (const XmlPart& other : parts) {
                if (k >= other.measures.size()) continue;
                const XmlMeasure& o = other.measures[k];
                XmlMeasure& m = p.measures[k];
                m.segno |= o.segno;
                m.coda |= o.coda;
                m.dal_segno |= o.dal_segno;
                m.da_capo |= o.da_capo;
                m.to_coda |= o.to_coda;
                m.fine |= o.fine;
            }

    Guide g;
    std::vector<PartTimeline> timelines;
    for (const XmlPart& p : parts) {
        timelines.push_back(walk_part(p));
        GuidePart gp;
        gp.name = p.name;
        // Counts notes as struck, without tie ends and added chord notes: a three-note chord
        // counts 1, and a note played twice through a repeat counts 2.
        for (const auto& n : timelines.back().notes)
            gp.notes += !(p.notes[n.note].tie_stop) && !p.notes[n.note].chord;
        g.parts.push_back(std::move(gp));
    }
    if (part == GUIDE_PICK_PART) part = guide_pick_part(g.parts);
    if (part < 0 || static_cast<size_t>(part) >= g.parts.size()) {
        // The message counts parts from 1, so index 3 in a score of two parts is reported as part
        // 4.
        error = g.parts.empty() ? "the score holds no part"
                : part < 0      ? "the score holds no notes"
                                : "the score has no part " + std::to_string(part + 1);
        return false;
    }
    g.part = part;

    // One tempo map for the score: the marks of every part by position, a <sound tempo> over a
    // metronome mark at the same place, the first part's over later ones.
    std::vector<TempoPoint> tempo;
    for (const PartTimeline& t : timelines)
        tempo.insert(tempo.end(), t.tempo.begin(), t.tempo.end());
    // The sort has to be stable: marks equal in position and source keep the order of insertion,
    // which is the order of the parts.
    std::stable_sort(tempo.begin(), tempo.end(), [](const TempoPoint& a, const TempoPoint& b) {
        return a.quarter != b.quarter ? a.quarter < b.quarter : a.from_sound > b.from_sound;
    });
    QuarterClock clock;
    for (const TempoPoint& p : tempo)
        if (clock.points.empty() || std::fabs(clock.points.back().quarter - p.quarter) > 1e-9)
            clock.points.push_back(p);
    clock.prepare();

    const PartTimeline& t = timelines[part];
    const XmlPart& xp = parts[part];
    // A chord (a note and the <chord/> notes after it) sounds its top note, tied as that note
    // is; its lyric is the first one written.
    NoteList notes;
    bool last_tie_start = false;
    for (size_t k = 0; k < t.notes.size();) {
        size_t top = k;
        std::string lyric = xp.notes[t.notes[k].note].lyric;
        size_t next = k + 1;
        // Equal positions can be compared exactly, because walk_part gives each chord note the
        // stored onset of the note it belongs to.
        for (; next < t.notes.size() && xp.notes[t.notes[next].note].chord &&
               t.notes[next].on_q == t.notes[k].on_q;
             ++next) {
            if (sounding[part][t.notes[next].note] > sounding[part][t.notes[top].note]) top = next;
            if (lyric.empty()) lyric = xp.notes[t.notes[next].note].lyric;
        }
        const XmlNote& n = xp.notes[t.notes[top].note];
        const double midi = sounding[part][t.notes[top].note];
        const double on = clock.seconds(t.notes[top].on_q), off = clock.seconds(t.notes[top].off_q);
        // Moves on before the tie test, whose continue would otherwise handle the same chord for
        // ever.
        k = next;
        // A tie joins the next note of its pitch (also one after a repeat or in another volta,
        // where the score marks no end of the tie).
        const bool tied = n.tie_stop || last_tie_start;
        last_tie_start = n.tie_start;
        // Joins only an equal pitch that starts where the last note ended: at 60 bpm, a half note
        // at 0 to 2 s tied to a quarter at 2 to 3 s becomes one note from 0 to 3 s. The first
        // note's lyric stays. If the test fails, the note is struck anew.
        if (tied && !notes.empty() && notes.back().midi == midi &&
            std::fabs(notes.back().offset_s - on) < 1e-6) {
            notes.back().offset_s = std::max(notes.back().offset_s, off);
            continue;
        }
        Note note;
        note.onset_s = on;
        note.offset_s = off;
        note.midi = midi;
        note.lyric = std::move(lyric);
        notes.push_back(std::move(note));
    }
    // Durations are capped, but a tiny tempo can still overflow: at 1e-300 bpm a quarter lasts
    // 6e301 s, and ten million of them reach infinity. Checked before guide_make_monophonic, so
    // that it gets finite times only.
    for (const Note& n : notes)
        if (!std::isfinite(n.onset_s) || !std::isfinite(n.offset_s)) {
            error = "the score's durations run past any time that can be played";
            return false;
        }
    guide_make_monophonic(notes);
    if (notes.empty()) {
        error = "the chosen part holds no notes";
        return false;
    }
    g.notes = std::move(notes);
    for (const TempoPoint& p : clock.points)
        g.tempo.push_back({clock.seconds(p.quarter), p.bpm});
    // Meter and key come from the first part, whichever part was chosen. The index 0 exists,
    // because a score without parts has already returned above.
    for (const auto& [q, e] : timelines[0].meter_key) {
        if (e.kind == XmlEvent::TIME)
            g.meter.push_back({clock.seconds(q), e.a, e.b});
        else
            g.key.push_back({clock.seconds(q), e.a, e.b != 0});
    }
    guide_complete_maps(g);
    out = std::move(g);
    return true;
}
