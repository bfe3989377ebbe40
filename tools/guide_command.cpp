// sorvana-analyze --guide-notes and --guide: the guide as read, and a file's take judged against
// it on the file's own timeline (the guide's 0 is the file's 0; no count-in).
#include "tools/guide_command.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/analysis_state.h"
#include "engine/offline_pass.h"
#include "engine/pitch_method.h"
#include "files/audio_decoder.h"
#include "files/guide_reader.h"

namespace {

// Loads a guide and either lists its notes as CSV or scores an audio file against them. Both
// commands stop with an error code when the guide cannot be read, so scoring decodes nothing
// before the guide has loaded. Scoring decodes into the shared analysis state, runs the offline
// pass over it and feeds the hops to the scorer in rising order. The results are read once the
// scoring has been finished. Tables and points go to stdout, messages and the overall summary to
// stderr.
constexpr int EXIT_UNREADABLE = 1;

// A CSV field: quoted when it holds a separator, a quote, a line end or outer blanks.
std::string csv_field(const std::string& s) {
    const bool quote = s.find_first_of(",\"\r\n") != std::string::npos ||
                       (!s.empty() && (s.front() == ' ' || s.back() == ' '));
    if (!quote) return s;
    std::string out = "\"";
    // An inner quote is written twice: a"b becomes "a""b".
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A MIDI number with its cents: "69", or "69.12" when it has a fraction.
std::string midi_text(double midi) {
    char buf[32];
    // Only an exact whole number takes the short form: 69.001 still prints as "69.00".
    if (midi == std::floor(midi))
        std::snprintf(buf, sizeof buf, "%.0f", midi);
    else
        std::snprintf(buf, sizeof buf, "%.2f", midi);
    return buf;
}

// NaN gives an empty field, which keeps "no value" apart from a measured 0. The format must take
// exactly one double.
std::string figure(double v, const char* format) {
    if (std::isnan(v)) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

bool load(const GuideCommand& c, Guide& g) {
    std::string error;
    if (read_guide_file(c.guide, c.part, g, error)) return true;
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return false;
}

} // namespace

int run_guide_notes(const GuideCommand& c) {
    Guide g;
    if (!load(c, g)) return EXIT_UNREADABLE;
    std::fputs("onset_s,offset_s,midi,lyric\n", stdout);
    for (const Note& n : g.notes)
        std::printf("%.6f,%.6f,%s,%s\n", n.onset_s, n.offset_s, midi_text(n.midi).c_str(),
                    csv_field(n.lyric).c_str());
    // Buffered output may fail only here, so a failed flush also ends with exit code 1.
    return std::fflush(stdout) == 0 ? 0 : EXIT_UNREADABLE;
}

int run_guide_score(const GuideCommand& c, const std::string& file, int32_t threshold) {
    Guide g;
    if (!load(c, g)) return EXIT_UNREADABLE;
    AnalysisState& a = analysis;
    analysis_setup(DECODE_RATE);
    a.vol_threshold.store(threshold);
    analysis_open_recording();
    const uint32_t bytes =
        decode_audio_file(file, RECORDING_CAPACITY_MAX, {}, offline_pass_processors());
    if (bytes == 0) return EXIT_UNREADABLE; // the decoder reported why
    GuideScoring s;
    guide_scoring_start(s, g, c.score);
    // Fixed before the pass, because both the latency below and the instant of each pitch value
    // depend on the method.
    a.active_method = a.pitch_method.load();
    const uint32_t latency = pitch_latency_hops(a.active_method);
    // The next hop to judge, shared by the streamed callback and the loop after it, so no hop is
    // judged twice or skipped.
    uint32_t judged = 0;
    auto judge = [&](uint32_t h) {
        // Pitch and level carry separate times: the pitch instant depends on the method, while the
        // level is placed at the middle of its hop.
        const double t =
            pitch_value_instant_s(a.active_method, h, a.hop_size, a.fft_size, a.sample_rate);
        // The histories are rings, so a hop has to be judged before a later one reuses its slot.
        const uint32_t slot = h % a.history_len;
        guide_scoring_add(s, t, a.pitch_history[slot],
                          (h + 0.5) * a.hop_size / static_cast<double>(a.sample_rate),
                          a.volume_history[slot]);
    };
    // The decoder returns bytes and the pass takes 16-bit samples: 88200 bytes are 44100 samples.
    analysis_scan_recording_streamed(bytes / 2, offline_pass_processors(),
                                     [&](uint32_t, uint32_t end) {
                                         // Holds back the hops whose pitch may still change: with
                                         // a latency of 5 and end at 20, hops up to 14 are judged
                                         // and 15 to 19 wait.
                                         for (; judged + latency < end; ++judged)
                                             judge(judged);
                                     });
    // No more input follows, so the hops held back are judged as they stand.
    for (const uint32_t hops = a.hop_index.load(); judged < hops; ++judged)
        judge(judged);
    guide_scoring_finish(s);

    // This form prints the points line alone, without the table or the summary.
    if (c.ultrastar) {
        std::printf("score\t%d\n", guide_ultrastar_points(s, c.level));
        return std::fflush(stdout) == 0 ? 0 : EXIT_UNREADABLE;
    }
    std::fputs("onset_s,offset_s,midi,lyric,voiced_pct,within_10c_pct,within_25c_pct,"
               "within_50c_pct,median_cents,onset_ms,held_pct,vibrato_hz,vibrato_cents,score\n",
               stdout);
    // Notes and results are parallel: results[i] belongs to notes[i].
    for (size_t i = 0; i < s.notes.size(); ++i) {
        const Note& n = s.notes[i];
        const NoteScore& r = s.results[i];
        std::printf("%.3f,%.3f,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s\n", n.onset_s, n.offset_s,
                    midi_text(n.midi).c_str(), csv_field(n.lyric).c_str(),
                    figure(r.voiced_pct(), "%.1f").c_str(),
                    figure(r.within_pct(r.within10), "%.1f").c_str(),
                    figure(r.within_pct(r.within25), "%.1f").c_str(),
                    figure(r.within_pct(r.within50), "%.1f").c_str(),
                    figure(r.median_cents, "%.1f").c_str(), figure(r.onset_ms, "%.0f").c_str(),
                    figure(r.held_pct(), "%.1f").c_str(), figure(r.vibrato_hz, "%.2f").c_str(),
                    figure(r.vibrato_cents, "%.1f").c_str(), figure(r.score, "%.1f").c_str());
    }
    std::fprintf(stderr,
                 "overall %.1f: the mean of %zu note scores (100 x (hops within +-25 c + half "
                 "the hops within 25-50 c) / hops of the note); %s pitch; onsets on the file's "
                 "timeline\n",
                 guide_overall_score(s), s.notes.size(),
                 a.active_method == PITCH_METHOD_PRECISE ? "precise" : "default");
    return std::fflush(stdout) == 0 ? 0 : EXIT_UNREADABLE;
}
