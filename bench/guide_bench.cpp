// Guides: loading a 10-minute guide (MIDI and MusicXML; anchor: the bytes read once, and for
// MusicXML Qt's XML reader tokenising them with nothing built), and the judgement's cost per
// hop of a live capture (hop_fraction: time per hop over the 10-ms hop, the share of one core
// it takes; anchor: the same hops stored without a judgement).
#include "engine/guide_score.h"
#include "files/guide_reader.h"
#include "tests/files/guide_test_files.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <benchmark/benchmark.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "bench/anchor_timing.h"

namespace {

constexpr int TEN_MINUTES_OF_EIGHTHS = 10 * 60 * 4; // at 120 BPM: 2400 notes

int pitch_of(int i) {
    static const int line[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
    return line[i % 14];
}

std::string ten_minute_midi() {
    SmfTrack conductor, melody, accompaniment;
    conductor.tempo(0, 500000).meta(0, 0x58, std::string("\x04\x02\x18\x08", 4));
    for (int i = 0; i < TEN_MINUTES_OF_EIGHTHS; ++i) {
        melody.meta(0, 0x05, "la").on(0, 0, pitch_of(i)).off(240, 0, pitch_of(i));
        if (i % 2 == 0) accompaniment.on(0, 1, 48).on(0, 1, 55).off(480, 1, 48).off(0, 1, 55);
    }
    return smf_file(1, 480, {conductor, melody, accompaniment});
}

std::string ten_minute_musicxml() {
    static const char* steps[] = {"C", "D", "E", "F", "G", "A", "B"};
    std::string s = "<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list>"
                    "<score-part id=\"P1\"><part-name>Voice</part-name></score-part>"
                    "</part-list><part id=\"P1\">";
    for (int m = 0; m < TEN_MINUTES_OF_EIGHTHS / 8; ++m) {
        s += "<measure number=\"" + std::to_string(m + 1) + "\">";
        if (m == 0)
            s += "<attributes><divisions>2</divisions><time><beats>4</beats><beat-type>4"
                 "</beat-type></time></attributes><sound tempo=\"120\"/>";
        for (int k = 0; k < 8; ++k) {
            const int i = m * 8 + k;
            s += std::string("<note><pitch><step>") + steps[i % 7] +
                 "</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice>"
                 "<type>eighth</type><lyric><text>la</text></lyric></note>";
        }
        s += "</measure>";
    }
    return s + "</part></score-partwise>";
}

void load(benchmark::State& state, const std::string& bytes, const char* name, bool xml) {
    Guide g;
    std::string error;
    for (auto _ : state) {
        if (!read_guide_bytes(name, bytes, GUIDE_PICK_PART, g, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(g.notes.data());
    }
    const double ours = bench_anchor::time_per_call(
        state.iterations(), [&] { read_guide_bytes(name, bytes, GUIDE_PICK_PART, g, error); });
    const double anchor = bench_anchor::time_per_call(state.iterations(), [&] {
        if (xml) {
            QXmlStreamReader reader(
                QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
            int tokens = 0;
            while (!reader.atEnd())
                tokens += reader.readNext() != QXmlStreamReader::Invalid;
            benchmark::DoNotOptimize(tokens);
        } else {
            benchmark::DoNotOptimize(
                std::accumulate(bytes.begin(), bytes.end(), 0u,
                                [](unsigned a, char c) { return a + static_cast<uint8_t>(c); }));
        }
    });
    state.counters["ms"] = ours * 1e3;
    state.counters["ratio"] = ours / anchor;
    state.counters["notes"] = static_cast<double>(g.notes.size());
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_GuideLoad_TenMinutes_Midi(benchmark::State& state) {
    load(state, ten_minute_midi(), "ten.mid", false);
}

void BM_GuideLoad_TenMinutes_MusicXml(benchmark::State& state) {
    load(state, ten_minute_musicxml(), "ten.musicxml", true);
}

// A 10-minute take sung against the guide, a hop at a time as the capture thread feeds them:
// on the target with a 5.5 Hz vibrato of +-30 cents, so every note is judged in full.
// Arg: the notes' length in ms (long notes get the vibrato search at their end).
void BM_GuideScoring_PerHop(benchmark::State& state) {
    Guide g;
    const double length = state.range(0) / 1000.0;
    for (int i = 0; i * length < 600; ++i)
        g.notes.push_back({i * length, (i + 1) * length, double(pitch_of(i)), "", 0});
    g.tempo = {{0, 120}};
    constexpr int HOPS = 60000;
    std::vector<double> hz(HOPS);
    size_t note = 0;
    for (int h = 0; h < HOPS; ++h) {
        const double t = (h + 0.5) * 0.01;
        while (note < g.notes.size() && g.notes[note].offset_s <= t)
            ++note;
        const double midi = note < g.notes.size() ? g.notes[note].midi : 60;
        hz[h] = 440 * std::exp2((midi - 69 + 0.3 * std::sin(2 * M_PI * 5.5 * t)) / 12);
    }
    GuideScoring s;
    auto run = [&] {
        guide_scoring_start(s, g, {});
        for (int h = 0; h < HOPS; ++h)
            guide_scoring_add(s, (h + 0.5) * 0.01, hz[h], h * 0.01, 20000);
        guide_scoring_finish(s);
    };
    for (auto _ : state)
        run();
    const double ours = bench_anchor::time_per_call(state.iterations(), run);
    std::vector<double> stored(HOPS);
    const double anchor = bench_anchor::time_per_call(state.iterations(), [&] {
        for (int h = 0; h < HOPS; ++h)
            stored[h] = hz[h];
        benchmark::DoNotOptimize(stored.data());
    });
    state.counters["hop_fraction"] = ours / HOPS / 0.010;
    state.counters["ns_per_hop"] = ours / HOPS * 1e9;
    state.counters["ratio"] = ours / anchor;
}

} // namespace

BENCHMARK(BM_GuideLoad_TenMinutes_Midi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuideLoad_TenMinutes_MusicXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuideScoring_PerHop)->Arg(250)->Arg(3000)->Unit(benchmark::kMillisecond);
