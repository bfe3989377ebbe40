// The note exports: the MIDI file's events read back, the score's quantisation and bar layout,
// and sorvana-analyze --notes / --midi / --musicxml on a rendered melody.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "files/guide_reader.h"
#include "files/midi_writer.h"
#include "files/musicxml_writer.h"
#include "tests/files/files_fixture.h"

namespace {

Note note(double on, double off, double midi, std::string lyric = {}) {
    Note n;
    n.onset_s = on;
    n.offset_s = off;
    n.midi = midi;
    n.lyric = std::move(lyric);
    return n;
}

struct MidiEvent {
    uint64_t tick;
    uint8_t status, a, b;
};

// The channel events of a type-0 file's one track, absolute ticks; meta events are skipped
// (their types collected into metas).
std::vector<MidiEvent> read_events(const std::string& f, std::vector<int>& metas) {
    auto be = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | uint8_t(f[at + i]);
        return v;
    };
    EXPECT_EQ(f.substr(0, 4), "MThd");
    EXPECT_EQ(be(8, 2), 0u);
    EXPECT_EQ(be(12, 2), MIDI_TICKS_PER_QUARTER);
    EXPECT_EQ(f.substr(14, 4), "MTrk");
    const size_t end = 22 + be(18, 4);
    EXPECT_EQ(end, f.size());
    std::vector<MidiEvent> events;
    uint64_t tick = 0;
    for (size_t at = 22; at < end;) {
        uint64_t delta = 0;
        uint8_t c;
        do {
            c = uint8_t(f[at++]);
            delta = delta << 7 | (c & 0x7F);
        } while (c & 0x80);
        tick += delta;
        const uint8_t status = uint8_t(f[at++]);
        if (status == 0xFF) {
            metas.push_back(uint8_t(f[at]));
            const uint8_t len = uint8_t(f[at + 1]); // the test's metas are short
            at += 2 + len;
        } else {
            events.push_back({tick, status, uint8_t(f[at]), uint8_t(f[at + 1])});
            at += 2;
        }
    }
    return events;
}

TEST(MidiWriter, NotesAtTheirTicksWithTempoAndBends) {
    MidiExportOptions o;
    o.bpm = 100; // a quarter is 0.6 s: 800 ticks a second
    o.pitch_bend = true;
    const NoteList notes = {note(0.3, 0.9, 69.25, "la"), note(0.9, 1.5, 71), note(1.2, 2.0, 71)};
    std::vector<int> metas;
    const std::vector<MidiEvent> e = read_events(midi_file_bytes(notes, o), metas);
    EXPECT_EQ(metas, (std::vector<int>{0x51, 0x58, 0x59, 0x05, 0x2F}));
    const std::vector<MidiEvent> want = {
        {240, 0xE0, (8192 + 1024) & 0x7F, (8192 + 1024) >> 7}, // +25 cents of +-2 semitones
        {240, 0x90, 69, 100},
        {720, 0x80, 69, 0},
        {720, 0xE0, 0, 64},
        {720, 0x90, 71, 100},
        // The second B starts while the first sounds: the first ends there.
        {960, 0x80, 71, 0},
        {960, 0xE0, 0, 64},
        {960, 0x90, 71, 100},
        {1600, 0x80, 71, 0},
        {1600, 0xE0, 0, 64},
    };
    ASSERT_EQ(e.size(), want.size());
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].tick, want[i].tick) << i;
        EXPECT_EQ(e[i].status, want[i].status) << i;
        EXPECT_EQ(e[i].a, want[i].a) << i;
        EXPECT_EQ(e[i].b, want[i].b) << i;
    }
}

TEST(MusicXmlWriter, QuantisesToTheGrid) {
    ScoreGrid g; // 120 BPM, sixteenths: a step is 0.125 s
    g.first_beat_s = -0.1;
    struct Case {
        const char* name;
        NoteList notes;
        std::vector<QuantisedNote> want;
    };
    const Case cases[] = {
        {"nearest step from the first beat", {note(0.02, 0.41, 60)}, {{1, 4, 60, {}}}},
        {"at least one step", {note(0.40, 0.41, 62)}, {{4, 5, 62, {}}}},
        {"overlap cut at the next onset",
         {note(0.4, 1.2, 64), note(0.9, 1.4, 65)},
         {{4, 8, 64, {}}, {8, 12, 65, {}}}},
        {"a note left with no length dropped",
         {note(0.4, 0.5, 64), note(0.41, 0.9, 65)},
         {{4, 8, 65, {}}}},
        {"before the grid starts at step 0", {note(0.0, 0.2, 67)}, {{1, 2, 67, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QuantisedNote> got = quantise_notes(c.notes, g);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, c.want[i].start);
            EXPECT_EQ(got[i].end, c.want[i].end);
            EXPECT_EQ(got[i].key, c.want[i].key);
        }
    }
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(MusicXmlWriter, BarsTiesRestsAndSpelling) {
    ScoreGrid g;
    g.beats_per_bar = 3;
    g.key_fifths = -2;
    // A dotted half from beat 2 of bar 1 into bar 2 (tied over the bar line), then an E flat.
    const NoteList notes = {note(0.5, 2.0, 70, "a&b"), note(2.0, 2.5, 63)};
    const std::string xml = musicxml_bytes(notes, g);
    EXPECT_EQ(count(xml, "<measure "), 2u);
    EXPECT_NE(xml.find("<beats>3</beats>"), std::string::npos);
    EXPECT_NE(xml.find("<fifths>-2</fifths>"), std::string::npos);
    EXPECT_NE(xml.find("<per-minute>120</per-minute>"), std::string::npos);
    EXPECT_EQ(count(xml, "<step>B</step><alter>-1</alter>"), 2u); // spelled with the key's flats
    EXPECT_EQ(count(xml, "<step>E</step><alter>-1</alter>"), 1u);
    EXPECT_EQ(count(xml, "<tie type=\"start\"/>"), 1u);
    EXPECT_EQ(count(xml, "<tie type=\"stop\"/>"), 1u);
    EXPECT_NE(xml.find("<text>a&amp;b</text>"), std::string::npos);
    // Bar 1: a quarter rest, then the note's first half; bar 2: its tied quarter, the E flat,
    // and a quarter rest to fill the bar.
    EXPECT_EQ(count(xml, "<rest/>"), 2u);
    const size_t bar2 = xml.find("<measure number=\"2\">");
    EXPECT_NE(xml.find("<duration>8</duration><tie type=\"start\"/>"), std::string::npos);
    EXPECT_LT(xml.find("<duration>8</duration><tie type=\"start\"/>"), bar2);
    EXPECT_GT(xml.find("<duration>4</duration><tie type=\"stop\"/>"), bar2);
}

// The exports read back by the guide readers: the MIDI file gives every note at its time (within
// a tick), the score gives the quantised notes, ties joined.
TEST(NoteExport, RoundTripsThroughTheGuideReaders) {
    const NoteList notes = {note(0.113, 0.402, 69.2, "la"), note(0.402, 0.951, 71.9),
                            note(1.3, 2.77, 64), note(3.01, 3.2, 76.4)};
    MidiExportOptions o;
    o.bpm = 93;
    Guide midi;
    std::string error;
    ASSERT_TRUE(read_midi_guide(midi_file_bytes(notes, o), GUIDE_PICK_PART, midi, error)) << error;
    ASSERT_EQ(midi.notes.size(), notes.size());
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_NEAR(midi.notes[i].onset_s, notes[i].onset_s, 0.001) << i;
        EXPECT_NEAR(midi.notes[i].offset_s, notes[i].offset_s, 0.001) << i;
        EXPECT_EQ(midi.notes[i].midi_note(), notes[i].midi_note()) << i;
    }
    EXPECT_EQ(midi.notes[0].lyric, "la");

    ScoreGrid g;
    g.bpm = 93;
    g.first_beat_s = -0.05;
    g.beats_per_bar = 3;
    Guide score;
    ASSERT_TRUE(read_musicxml_guide(musicxml_bytes(notes, g), GUIDE_PICK_PART, score, error))
        << error;
    const std::vector<QuantisedNote> q = quantise_notes(notes, g);
    ASSERT_EQ(score.notes.size(), q.size());
    const double step_s = 60.0 / g.bpm / g.steps_per_beat;
    // The score starts at its first bar line: the reader's times are from there.
    for (size_t i = 0; i < q.size(); ++i) {
        EXPECT_NEAR(score.notes[i].onset_s, q[i].start * step_s, 1e-6) << i;
        EXPECT_NEAR(score.notes[i].offset_s, q[i].end * step_s, 1e-6) << i;
        EXPECT_EQ(score.notes[i].midi_note(), q[i].key) << i;
    }
    EXPECT_NEAR(score.tempo.front().bpm, 93, 1e-9);
    EXPECT_EQ(score.meter.front().beats, 3);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class NotesCli : public FilesTest {};

TEST_F(NotesCli, PrintsAndWritesTheNotesOfAMelody) {
    // A4, C5 legato, a rest, then E5: tones with a second harmonic.
    const std::string wav = files_dir() + "/melody.wav";
    ffmpeg_make("-f lavfi -i 'aevalsrc=0.25*(sin(2*PI*t*if(lt(t\\,0.7)\\,440\\,if(lt(t\\,1.2)\\,"
                "523.2511\\,659.2551)))+0.5*sin(4*PI*t*if(lt(t\\,0.7)\\,440\\,if(lt(t\\,1.2)\\,"
                "523.2511\\,659.2551))))*between(t\\,0.2\\,1.2)+0.25*sin(2*PI*659.2551*t)*"
                "between(t\\,1.4\\,1.9):s=44100:d=2.2' -c:a pcm_s16le",
                wav);
    const std::string mid = files_dir() + "/melody.mid", xml = files_dir() + "/melody.musicxml";
    const CliRun run = run_cli(SORVANA_ANALYZE, "--notes --threshold 0 --midi '" + mid +
                                                    "' --musicxml '" + xml + "' '" + wav + "'");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::istringstream out(run.out);
    std::string line;
    std::getline(out, line);
    EXPECT_EQ(line, "onset_s,offset_s,midi,cents");
    const double want[][3] = {{0.2, 0.7, 69}, {0.7, 1.2, 72}, {1.4, 1.9, 76}};
    for (const auto& w : want) {
        ASSERT_TRUE(std::getline(out, line));
        double on, off, cents;
        int midi;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%d,%lf", &on, &off, &midi, &cents), 4);
        EXPECT_NEAR(on, w[0], 0.03) << line;
        EXPECT_NEAR(off, w[1], 0.03) << line;
        EXPECT_EQ(midi, int(w[2])) << line;
        EXPECT_NEAR(cents, 0, 5) << line;
    }
    EXPECT_FALSE(std::getline(out, line)) << line;
    EXPECT_EQ(read_file(mid).substr(0, 4), "MThd");
    EXPECT_NE(read_file(xml).find("<step>E</step><octave>5</octave>"), std::string::npos);
}

TEST_F(NotesCli, RefusesBadOptionsAndKeepsFilesOnAFailedSave) {
    const std::string wav = files_dir() + "/short.wav";
    ffmpeg_make("-f lavfi -i 'sine=440:d=0.5' -c:a pcm_s16le", wav);
    for (const char* bad : {"--notes --bpm 0", "--notes --quantize 12", "--notes --key 8",
                            "--notes --offset-ms 1", "--notes --tempo", "--midi"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(run_cli(SORVANA_ANALYZE, std::string(bad) + " '" + wav + "'").exit_code, 2);
    }
    // A folder in the way: the save fails with a message and exit 1.
    const CliRun run = run_cli(SORVANA_ANALYZE, "--midi '" + files_dir() + "' '" + wav + "'");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("error"), std::string::npos) << run.err;
}

} // namespace
