// Guide readers: small files of each format with the features that matter (tempo changes, no
// tempo, running status, lyrics, ties, rests, chords, voices, pickup bars, repeats, transposing
// parts, the .mxl container, UltraStar's note kinds and relative mode), the part pick, and bad
// files refused with a message naming the file and the old guide kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/guide_reader.h"
#include "tests/files/guide_test_files.h"

namespace {

// One row of an expected melody. A row that leaves out the lyric or the flags still checks them:
// the note must then have an empty lyric and no flag set.
struct Expected {
    double onset_s, offset_s, midi;
    std::string lyric = {};
    uint32_t flags = 0;
};

// Compares the count first, because the loop indexes g.notes by the rows of want. A failed ASSERT
// returns from this helper alone, so the calling test goes on to its next check.
void expect_notes(const Guide& g, const std::vector<Expected>& want) {
    ASSERT_EQ(g.notes.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("note " + std::to_string(i));
        EXPECT_NEAR(g.notes[i].onset_s, want[i].onset_s, 1e-9);
        EXPECT_NEAR(g.notes[i].offset_s, want[i].offset_s, 1e-9);
        EXPECT_DOUBLE_EQ(g.notes[i].midi, want[i].midi);
        EXPECT_EQ(g.notes[i].lyric, want[i].lyric);
        EXPECT_EQ(g.notes[i].flags, want[i].flags);
    }
}

// Uses EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
// After a failed read the test therefore continues with whatever g holds. Leaving part out hands
// the choice of part to the reader.
Guide read_ok(const std::string& name, const std::string& bytes, int32_t part = GUIDE_PICK_PART) {
    Guide g;
    std::string error;
    EXPECT_TRUE(read_guide_bytes(name, bytes, part, g, error)) << error;
    return g;
}

// ---- Standard MIDI Files

TEST(GuideMidi, NoTempoEventIs120WithRunningStatusAndVelocityZeroOff) {
    SmfTrack t;
    // Only the first event has a status byte; the three raw pairs rely on running status. {60, 0}
    // at tick 480 and {62, 0} at tick 720 are note-ons with velocity 0, which end their notes. At
    // 480 ticks a quarter and 0.5 s a quarter, those ticks are 0.5 s and 0.75 s.
    t.on(0, 0, 60).delta(480).bytes({60, 0}).delta(0).bytes({62, 90}).delta(240).bytes({62, 0});
    const Guide g = read_ok("a.mid", smf_file(0, 480, {t}));
    expect_notes(g, {{0, 0.5, 60}, {0.5, 0.75, 62}});
    // The defaults have to appear as real entries in the lists, so code using a guide can read the
    // first tempo and meter of a file that states neither.
    ASSERT_EQ(g.tempo.size(), 1u);
    EXPECT_EQ(g.tempo[0].bpm, 120);
    EXPECT_EQ(g.meter[0].beats, 4);
}

TEST(GuideMidi, TempoChangesOfTheConductorTrackTimeTheMelody) {
    SmfTrack conductor, melody;
    // The time signature stores its lower number as a power of two: 3 and 2 mean 3/4, which the
    // beat_type of 4 below confirms.
    conductor.tempo(0, 500000).meta(0, 0x58, std::string("\x03\x02\x18\x08", 4));
    // The second tempo falls at tick 960, which is 1.0 s at 500000 us a quarter. The key
    // signature's first byte is signed, so 0xfe is -2 (two flats), and the 1 after it means minor.
    conductor.tempo(960, 1000000).meta(0, 0x59, std::string("\xfe\x01", 2));
    // Both notes are in another track than the tempo events. The second lasts 480 ticks from tick
    // 960, a full second at the new tempo; with the first tempo alone it would end at 1.5 s.
    melody.on(0, 0, 64).off(960, 0, 64).on(0, 0, 66).off(480, 0, 66);
    const Guide g = read_ok("b.mid", smf_file(1, 480, {conductor, melody}));
    expect_notes(g, {{0, 1.0, 64}, {1.0, 2.0, 66}});
    ASSERT_EQ(g.tempo.size(), 2u);
    EXPECT_DOUBLE_EQ(g.tempo[1].time_s, 1.0);
    EXPECT_DOUBLE_EQ(g.tempo[1].bpm, 60);
    EXPECT_EQ(g.meter[0].beats, 3);
    EXPECT_EQ(g.meter[0].beat_type, 4);
    ASSERT_EQ(g.key.size(), 1u);
    EXPECT_EQ(g.key[0].fifths, -2);
    EXPECT_TRUE(g.key[0].minor);
}

TEST(GuideMidi, MostNotesPickedDrumsNeverLyricsAttachedPartChosenByIndex) {
    SmfTrack conductor, melody, bass, drums;
    conductor.tempo(0, 500000);
    melody.meta(0, 0x03, "Melody");
    // Each lyric event shares the tick of the note-on that follows it, and that shared time ties
    // the syllable to its note.
    for (int i = 0; i < 3; ++i)
        melody.meta(0, 0x05, "la" + std::to_string(i)).on(0, 0, 70 + i).off(480, 0, 70 + i);
    bass.meta(0, 0x03, "Bass").on(0, 1, 40).off(960, 1, 40).on(0, 1, 43).off(960, 1, 43);
    // Ten drum hits against the melody's three notes: a pick by note count alone would take this
    // track. Channel 9, counted from 0, is General MIDI's percussion channel.
    for (int i = 0; i < 10; ++i)
        drums.on(0, 9, 36).off(96, 9, 36);
    const std::string file = smf_file(1, 480, {conductor, melody, bass, drums});
    const Guide g = read_ok("c.mid", file);
    // Four tracks give three parts, because the conductor track has no notes. Part indices
    // therefore differ from track indices: the bass is track 2 but part 1, both counted from 0.
    ASSERT_EQ(g.parts.size(), 3u);
    EXPECT_EQ(g.parts[g.part].name, "Melody");
    expect_notes(g, {{0, 0.5, 70, "la0"}, {0.5, 1.0, 71, "la1"}, {1.0, 1.5, 72, "la2"}});
    EXPECT_TRUE(g.parts[2].percussion);
    const Guide b = read_ok("c.mid", file, 1);
    expect_notes(b, {{0, 1, 40}, {1, 2, 43}});
}

// The first pair sounds over ticks 0 to 480 and 240 to 720. Matching the first off to the first on
// keeps the second note going until 0.75 s, and the single voice cuts the first where the second
// starts, at 0.25 s.
TEST(GuideMidi, OverlapsOfOnePitchAndChordsBecomeOneVoice) {
    SmfTrack t;
    t.on(0, 0, 60).on(240, 0, 60).off(240, 0, 60).off(240, 0, 60); // first on, first off
    t.on(0, 0, 60).on(0, 0, 67).off(480, 0, 60).off(0, 0, 67);     // a chord: its top note
    const Guide g = read_ok("d.mid", smf_file(0, 480, {t}));
    expect_notes(g, {{0, 0.25, 60}, {0.25, 0.75, 60}, {0.75, 1.25, 67}});
}

// ---- MusicXML

const char* const SCORE = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1">
  <part-list>
    <score-part id="P1"><part-name>Voice</part-name></score-part>
    <score-part id="P2"><part-name>Clarinet in B♭</part-name></score-part>
  </part-list>
  <part id="P1">
    <measure number="0" implicit="yes">
      <attributes><divisions>2</divisions><key><fifths>-1</fifths></key>
        <time><beats>3</beats><beat-type>4</beat-type></time></attributes>
      <direction><direction-type><metronome><beat-unit>quarter</beat-unit>
        <per-minute>60</per-minute></metronome></direction-type></direction>
      <note><grace/><pitch><step>B</step><octave>4</octave></pitch><voice>1</voice></note>
      <note><pitch><step>C</step><octave>5</octave></pitch><duration>2</duration>
        <voice>1</voice><lyric number="1"><text>a</text></lyric></note>
    </measure>
    <measure number="1">
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>4</duration>
        <tie type="start"/><voice>1</voice><lyric><text>b</text></lyric></note>
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>2</duration>
        <tie type="stop"/><voice>1</voice></note>
    </measure>
    <measure number="2">
      <sound tempo="120"/>
      <note><pitch><step>E</step><octave>5</octave></pitch><duration>2</duration>
        <voice>1</voice><lyric><text>c</text></lyric></note>
      <note><chord/><pitch><step>G</step><alter>1</alter><octave>5</octave></pitch>
        <duration>2</duration><voice>1</voice></note>
      <note><rest/><duration>4</duration><voice>1</voice></note>
      <backup><duration>6</duration></backup>
      <note><pitch><step>A</step><octave>3</octave></pitch><duration>6</duration>
        <voice>2</voice></note>
    </measure>
  </part>
  <part id="P2">
    <measure number="0">
      <attributes><divisions>1</divisions>
        <transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose></attributes>
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>1</duration></note>
    </measure>
  </part>
</score-partwise>)";

// With two divisions a quarter, the pickup's C5 lasts 1 s, and bar 1 follows at once instead of
// waiting for a full 3/4 bar. The tied D5s add up to 6 divisions, one 3 s note. The grace note and
// voice 2 give no notes, and the lyric written on E5 goes to the chord's top note.
TEST(GuideMusicXml, PickupTiesChordsRestsVoicesTempoAndTranspose) {
    const Guide g = read_ok("s.musicxml", SCORE);
    ASSERT_EQ(g.parts.size(), 2u);
    EXPECT_EQ(g.parts[g.part].name, "Voice");
    // 60 BPM for the pickup and bar 1, 120 from bar 2: G#5 is the chord's top.
    expect_notes(g, {{0, 1, 72, "a"}, {1, 4, 74, "b"}, {4, 4.5, 80, "c"}});
    // The two tempos come from different elements: the metronome mark in the pickup bar and the
    // sound element that opens bar 2, at 4 s.
    ASSERT_EQ(g.tempo.size(), 2u);
    EXPECT_DOUBLE_EQ(g.tempo[0].bpm, 60);
    EXPECT_DOUBLE_EQ(g.tempo[1].time_s, 4);
    EXPECT_DOUBLE_EQ(g.tempo[1].bpm, 120);
    EXPECT_EQ(g.meter[0].beats, 3);
    ASSERT_FALSE(g.key.empty());
    EXPECT_EQ(g.key[0].fifths, -1);
    // The clarinet's written D5 sounds C5.
    expect_notes(read_ok("s.xml", SCORE, 1), {{0, 1, 72}});
}

// The partwise form wraps the measures in its one part. The timewise form does not, so there each
// measure passed in must bring its own part element.
std::string whole_notes_score(const std::string& measures, bool timewise = false) {
    if (timewise)
        return "<score-timewise><part-list><score-part id='P1'/></part-list>" + measures +
               "</score-timewise>";
    return "<score-partwise><part-list><score-part id='P1'/></part-list><part id='P1'>" + measures +
           "</part></score-partwise>";
}

// A duration of 4 is a whole note only where divisions is 1, so the first measure of a score must
// declare that. The barlines go before the note; a closing barline has to be added by the caller
// after it.
std::string whole(const char* step, const std::string& barlines = "") {
    return barlines + "<note><pitch><step>" + step +
           "</step><octave>4</octave></pitch><duration>4</duration></note>";
}

// Four written bars play as five: C, D, then C again, E in place of D, and F. The second pass has
// to skip the first ending as well as jump back.
TEST(GuideMusicXml, RepeatsAndVoltasArePlayedThrough) {
    const std::string score = whole_notes_score(
        "<measure><attributes><divisions>1</divisions></attributes>" +
        whole("C", "<barline location='left'><repeat direction='forward'/></barline>") +
        "</measure><measure>" +
        whole("D", "<barline location='left'><ending number='1' type='start'/></barline>") +
        "<barline location='right'><ending number='1' type='stop'/>"
        "<repeat direction='backward'/></barline></measure><measure>" +
        whole("E", "<barline location='left'><ending number='2' type='start'/></barline>") +
        "<barline><ending number='2' type='discontinue'/></barline></measure><measure>" +
        whole("F") + "</measure>");
    // No tempo: 120 BPM, a whole note lasts 2 s.
    expect_notes(read_ok("r.musicxml", score),
                 {{0, 2, 60}, {2, 4, 62}, {4, 6, 60}, {6, 8, 64}, {8, 10, 65}});
}

// Only the first measure declares divisions, so the value must carry over to the same part in the
// next one for B to last 2 s too.
TEST(GuideMusicXml, TimewiseScore) {
    const std::string score = whole_notes_score(
        "<measure><part id='P1'><attributes><divisions>1</divisions></attributes>" + whole("A") +
            "</part></measure><measure><part id='P1'>" + whole("B") + "</part></measure>",
        true);
    expect_notes(read_ok("t.xml", score), {{0, 2, 69}, {2, 4, 71}});
}

// The PDF is listed first, so a reader that simply took the first rootfile would miss the score.
// The score also sits in a subfolder, which makes its full path matter.
const char* const CONTAINER = R"(<?xml version="1.0"?><container><rootfiles>
  <rootfile full-path="score.pdf" media-type="application/pdf"/>
  <rootfile full-path="scores/song.musicxml"
            media-type="application/vnd.recordare.musicxml+xml"/></rootfiles></container>)";

TEST(GuideMusicXml, CompressedScoreNamedByItsContainer) {
    // The score is the same text as in the plain file test, so the notes expected below are the
    // same too.
    const std::string mxl = zip_archive({{"mimetype", "application/vnd.recordare.musicxml"},
                                         {"META-INF/container.xml", CONTAINER},
                                         {"scores/song.musicxml", SCORE}});
    expect_notes(read_ok("s.mxl", mxl), {{0, 1, 72, "a"}, {1, 4, 74, "b"}, {4, 4.5, 80, "c"}});
}

// ---- UltraStar

TEST(GuideUltraStar, NoteKindsGapLineBreaksAndLyrics) {
    // The lines end in CR LF, and no CR may reach a lyric. One space separates pitch from lyric,
    // so the second space before "world" belongs to the text. Pitch 0 is MIDI note 60. The line
    // break at 10 marks the next note, at beat 12, as a phrase start, and notes after E are
    // ignored.
    const std::string song = "#TITLE:x\r\n#BPM:300\r\n#GAP:1000\r\n: 0 4 5 Hel\r\n"
                             "* 4 4 7 lo\r\n- 10\r\nF 12 2 0 ~\r\nR 14 2 0 rap\r\n"
                             "G 16 4 12  world\r\nE\r\n: 100 4 0 after the end\r\n";
    // A note beat is 60 / (300 * 4) = 0.05 s after the 1 s gap.
    const Guide g = read_ok("u.txt", song);
    expect_notes(g, {{1.0, 1.2, 65, "Hel"},
                     {1.2, 1.4, 67, "lo", NOTE_GOLDEN},
                     {1.6, 1.7, 60, "~", NOTE_FREESTYLE | NOTE_PHRASE_START},
                     {1.7, 1.8, 60, "rap", NOTE_RAP},
                     {1.8, 2.0, 72, " world", NOTE_RAP | NOTE_GOLDEN}});
    // The guide keeps the header's figure of 300, not the four times faster rate at which note
    // beats are counted.
    EXPECT_DOUBLE_EQ(g.tempo[0].bpm, 300);
    EXPECT_DOUBLE_EQ(g.beat_origin_s, 1.0);
}

TEST(GuideUltraStar, RelativeDecimalCommaDuetsAndLatin1) {
    // In relative mode the break "- 4 10" moves the origin on by 10 beats, so b at beat 0 starts
    // at 1.0 s. P2 counts from 0 again, without P1's shift. The single Latin-1 byte e9 must come
    // out as UTF-8 c3 a9.
    const std::string song = "#BPM:150,0\n#RELATIVE:YES\nP1\n: 0 2 0 a\n- 4 10\n: 0 2 2 b\n"
                             "P2\n: 0 1 0 x\n: 1 1 0 y\n: 2 1 0 caf\xe9\nE\n";
    // 0.1 s a beat; P2 has more notes and is picked.
    const Guide g = read_ok("v.txt", song);
    ASSERT_EQ(g.parts.size(), 2u);
    expect_notes(g, {{0, 0.1, 60, "x"}, {0.1, 0.2, 60, "y"}, {0.2, 0.3, 60, "caf\xc3\xa9"}});
    expect_notes(read_ok("v.txt", song, 0),
                 {{0, 0.2, 60, "a"}, {1.0, 1.2, 62, "b", NOTE_PHRASE_START}});
}

// ---- Refusals

struct BadFile {
    const char* name;
    // A std::string and not a char pointer, since the MIDI and zip cases contain zero bytes.
    std::string bytes;
    const char* why; // part of the message
};

TEST(GuideReaders, BadFilesAreRefusedNamingTheFileAndTheOldGuideKept) {
    SmfTrack notes;
    notes.on(0, 0, 60).off(480, 0, 60);
    std::string cut = smf_file(0, 480, {notes});
    // Takes off the 4-byte end-of-track event and the last two bytes of the note-off. The length
    // in the track's header stays as it was and now promises more than the file holds.
    cut.resize(cut.size() - 6);
    SmfTrack no_status;
    // Data bytes in a track's first event, where no earlier status exists for running status to
    // repeat.
    no_status.delta(0).bytes({60, 100});
    SmfTrack empty;
    empty.tempo(0, 400000);
    // The texts expected are specific on purpose: a container naming an absent score must report
    // that entry's path, and a bad note line its number, counted from 1 with the header lines
    // included.
    const std::vector<BadFile> cases = {
        {"x.mid", "RIFF0000", "not a Standard MIDI File"},
        {"x.mid", cut, "cut short"},
        {"x.mid", smf_file(2, 480, {notes}), "type 2"},
        {"x.mid", smf_file(0, 480, {no_status}), "no status"},
        {"x.mid", smf_file(1, 480, {empty}), "no notes"},
        {"x.mid", smf_file(0, 0, {notes}), "division"},
        {"x.musicxml", "<score-partwise><part id='P1'><measure>", "well-formed"},
        {"x.musicxml", "<html><body/></html>", "not a MusicXML score"},
        {"x.musicxml", whole_notes_score("<measure/>"), "no notes"},
        {"x.mxl", "PK\x03\x04 not really", "zip"},
        {"x.mxl", zip_archive({{"META-INF/container.xml", CONTAINER}}), "scores/song.musicxml"},
        {"x.mxl", zip_archive({{"readme", "hello"}}), "container.xml"},
        {"x.txt", ": 0 4 5 a\n", "#BPM"},
        {"x.txt", "#BPM:120\n: 0 four 5 a\n", "line 2"},
        {"x.txt", "#BPM:0\n: 0 4 5 a\n", "#BPM"},
        {"x.bin", "\x01\x02\x03", "not a guide file"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.why);
        Guide g;
        // Put in beforehand to show that a refused read leaves the caller's guide alone, with
        // nothing cleared or half filled.
        g.notes.push_back({1, 2, 69, "kept"});
        std::string error;
        EXPECT_FALSE(
            read_guide_bytes(std::string("/songs/") + c.name, c.bytes, GUIDE_PICK_PART, g, error));
        // rfind with position 0 tests for a prefix: the message must open with the bare file name,
        // without the /songs/ folder passed in.
        EXPECT_EQ(error.rfind(std::string(c.name) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        ASSERT_EQ(g.notes.size(), 1u);
        EXPECT_EQ(g.notes[0].lyric, "kept");
    }
}

TEST(GuideReaders, MissingFileAndPartOutOfRange) {
    Guide g;
    std::string error;
    EXPECT_FALSE(read_guide_file("/nonexistent/song.mid", GUIDE_PICK_PART, g, error));
    EXPECT_EQ(error.rfind("song.mid: ", 0), 0u) << error;
    SmfTrack t;
    t.on(0, 0, 60).off(480, 0, 60);
    // Parts are passed counting from 0 but shown to the user from 1, so asking for 3 in this
    // one-part file gives "no part 4".
    EXPECT_FALSE(read_guide_bytes("y.mid", smf_file(0, 480, {t}), 3, g, error));
    EXPECT_NE(error.find("no part 4"), std::string::npos) << error;
}

} // namespace
