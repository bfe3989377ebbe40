// The judgement of a take against a guide (the figures are described in guide_score.h).
#include "engine/guide_score.h"

#include <algorithm>

namespace {

constexpr double VIBRATO_MIN_HZ = 3.0, VIBRATO_MAX_HZ = 9.0, VIBRATO_STEP_HZ = 0.02;
constexpr double VIBRATO_MIN_SPAN_S = 0.45;   // at least this much voiced span to look for one
constexpr double VIBRATO_MIN_CENTS = 15.0;    // a smaller sinusoid is not called vibrato
constexpr double VIBRATO_MIN_EXPLAINED = 0.5; // share of the variance the sinusoid explains

// Takes a copy because nth_element reorders it. The values must hold no NAN, which would break the
// ordering; callers filter them out.
double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    double m = v[mid];
    // For an even count the lower middle value is the largest of those left of mid: 10, 20, 30, 40
    // gives (30 + 20) / 2 = 25.
    if (v.size() % 2 == 0) m = (m + *std::max_element(v.begin(), v.begin() + mid)) / 2;
    return m;
}

// Amplitude of the least-squares sinusoid of frequency f through (t, y) (y has zero mean).
double sinusoid_amplitude(const std::vector<double>& t, const std::vector<double>& y, double f) {
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    const double w = 2 * M_PI * f;
    for (size_t i = 0; i < t.size(); ++i) {
        const double s = std::sin(w * t[i]), c = std::cos(w * t[i]);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[i] * s;
        yc += y[i] * c;
    }
    // Solves the two normal equations for y = a sin + b cos. A determinant near zero means the
    // samples cannot tell the two apart, so no amplitude is reported.
    const double det = ss * cc - sc * sc;
    if (det <= 1e-12) return 0;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return std::sqrt(a * a + b * b);
}

// Rate and extent of vibrato over the voiced samples, when a sinusoid explains them.
void measure_vibrato(const std::vector<GuideScoring::Sample>& samples, NoteScore& r) {
    std::vector<double> t, y;
    for (const auto& s : samples)
        if (!std::isnan(s.cents)) {
            t.push_back(s.t);
            y.push_back(s.cents);
        }
    if (t.size() < 8 || t.back() - t.front() < VIBRATO_MIN_SPAN_S) return;
    // Take the straight line out (a note that drifts is not vibrato).
    const double n = static_cast<double>(t.size());
    double mt = 0, my = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        mt += t[i] / n;
        my += y[i] / n;
    }
    double stt = 0, sty = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        stt += (t[i] - mt) * (t[i] - mt);
        sty += (t[i] - mt) * (y[i] - my);
    }
    const double slope = stt > 0 ? sty / stt : 0;
    double variance = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        // From here t is centred and y holds the residuals around the line, which gives the fit
        // the zero mean it needs.
        t[i] -= mt;
        y[i] -= my + slope * t[i];
        variance += y[i] * y[i] / n;
    }
    double best_f = 0, best_a = 0;
    // The small addend keeps 9 Hz in the scan despite rounding in the repeated steps. An amplitude
    // of 30 cents then stands for a variance of 450, so it passes while the residual variance is
    // at most 900.
    for (double f = VIBRATO_MIN_HZ; f <= VIBRATO_MAX_HZ + 1e-9; f += VIBRATO_STEP_HZ) {
        const double a = sinusoid_amplitude(t, y, f);
        if (a > best_a) {
            best_a = a;
            best_f = f;
        }
    }
    // A sinusoid of amplitude a has variance a^2 / 2.
    if (best_a < VIBRATO_MIN_CENTS || best_a * best_a / 2 < VIBRATO_MIN_EXPLAINED * variance)
        return;
    // Refine between the grid's neighbours.
    for (double step = VIBRATO_STEP_HZ / 2; step > 0.001; step /= 2) {
        // Four passes, with steps from 0.01 down to 0.00125 Hz, each moving at most one step
        // towards the larger amplitude.
        const double lo = sinusoid_amplitude(t, y, best_f - step);
        const double hi = sinusoid_amplitude(t, y, best_f + step);
        if (lo > best_a && lo >= hi) {
            best_a = lo;
            best_f -= step;
        } else if (hi > best_a) {
            best_a = hi;
            best_f += step;
        }
    }
    r.vibrato_hz = best_f;
    r.vibrato_cents = best_a;
}

// Turns the pending hops of note i into its final figures and then drops them. The counters add up
// from zero, so it must run once per note.
void judge_note(GuideScoring& s, size_t i) {
    const Note& note = s.notes[i];
    NoteScore& r = s.results[i];
    const auto& samples = s.pending[i];
    r.done = true;
    // A 0.2 s note loses 0.04 s at each end and a 1 s note 0.06 s, so at least 60% of a note stays
    // in the span.
    const double margin =
        std::min(GUIDE_EDGE_MARGIN_S, GUIDE_EDGE_MARGIN_SHARE * note.duration_s());
    const double from = note.onset_s + margin, to = note.offset_s - margin;
    std::vector<double> cents;
    std::vector<GuideScoring::Sample> span;
    for (const auto& p : samples) {
        if (p.t < from || p.t >= to) continue;
        span.push_back(p);
        // Hops without a pitch count here but not in voiced, so gaps in the singing lower the
        // score.
        ++r.hops;
        if (std::isnan(p.cents)) continue;
        ++r.voiced;
        const double d = std::fabs(p.cents);
        r.within10 += d <= 10;
        r.within25 += d <= 25;
        r.within50 += d <= 50;
        cents.push_back(p.cents);
    }
    r.median_cents = median(cents);
    // Onset: the first run of hops within +-50 cents (shorter at the end of the window), or
    // the start of the attack that leads to it.
    // A run may hold single hops without a pitch (a level that dips under the threshold).
    auto on_target = [&](size_t i) { return std::fabs(samples[i].cents) <= 50; };
    for (size_t k = 0; k < samples.size(); ++k) {
        if (!on_target(k)) continue;
        // Only hops on target add to run; a single hop without a pitch is bridged if the next one
        // is on target.
        size_t run = 0, end = k;
        while (end < samples.size() &&
               (on_target(end) || (std::isnan(samples[end].cents) && end + 1 < samples.size() &&
                                   on_target(end + 1)))) {
            run += on_target(end);
            ++end;
        }
        if (run >= GUIDE_ONSET_RUN_HOPS || end == samples.size()) {
            double onset = samples[k].t;
            size_t j = k;
            // The negated comparison also lets hops without a pitch through, since NAN fails it.
            // The walk back ends once the level stops falling, reaches zero or lies too far from
            // the run's first hop.
            while (j > 0 && !(std::fabs(samples[j - 1].cents) <= 50) && samples[j - 1].level > 0 &&
                   samples[j - 1].level < samples[j].level &&
                   samples[k].t - samples[j - 1].level_t <= GUIDE_ATTACK_MAX_S)
                --j;
            // A hop's level and pitch describe different instants, so the level's may be the later
            // one; the minimum keeps the onset from moving back in time order.
            if (j < k) onset = std::min(onset, samples[j].level_t);
            r.onset_ms = (onset - note.onset_s) * 1000;
            break;
        }
        // The hop at end is known to be off target, so the loop's increment may skip it.
        k = end;
    }
    measure_vibrato(span, r);
    // With 10 hops, 6 within 25 cents and 8 within 50, the score is 100 x (6 + 0.5 x 2) / 10 = 70.
    // A judged note without hops in its span gets 0 rather than NAN, so it still counts in the
    // mean.
    if (r.judged && r.hops > 0) {
        if (note.flags & NOTE_RAP)
            r.score = 100.0 * r.voiced / r.hops;
        else
            r.score = 100.0 * (r.within25 + 0.5 * (r.within50 - r.within25)) / r.hops;
    } else if (r.judged) {
        r.score = 0;
    }
    // The game-style beats.
    if (r.judged) {
        // Beats divide the whole note without the edge margins. A judged note has at least one
        // beat, so the division holds.
        const double beat = note.duration_s() / r.beats;
        for (int32_t b = 0; b < r.beats; ++b) {
            const double b0 = note.onset_s + b * beat, b1 = b0 + beat;
            std::vector<double> beat_cents;
            for (const auto& p : samples)
                if (p.t >= b0 && p.t < b1 && !std::isnan(p.cents)) beat_cents.push_back(p.cents);
            if (beat_cents.empty()) continue;
            if (note.flags & NOTE_RAP) {
                for (int32_t& hit : r.beats_hit)
                    ++hit;
                continue;
            }
            double semis = std::round(median(beat_cents) / 100);
            if (s.options.octave_free) semis -= 12 * std::round(semis / 12);
            // The index is also the tolerance in semitones: a median of 130 cents rounds to 1 and
            // hits levels 1 and 2 but not 0.
            for (int32_t level = 0; level < 3; ++level)
                r.beats_hit[level] += std::fabs(semis) <= level;
        }
    }
    // Swapping with an empty vector releases the memory, which clear would keep.
    std::vector<GuideScoring::Sample>().swap(s.pending[i]);
}

// The last entry at or before t wins, so the tempo list must be in time order.
double tempo_at(const Guide& g, double t) {
    double bpm = guide_start_bpm(g);
    for (const GuideTempo& x : g.tempo)
        if (x.time_s <= t) bpm = x.bpm;
    return bpm;
}

} // namespace

double guide_cents_from(double hz, double midi, const GuideScoreOptions& options) {
    // The negated test catches NAN as well as zero and negative values.
    if (!(hz > 0)) return NAN;
    const double target = tuning_midi_to_hz(options.tuning, midi);
    double c = 1200 * std::log2(hz / target);
    // 1300 cents folds to 100, and 660 to -540.
    if (options.octave_free) c -= 1200 * std::round(c / 1200);
    return c;
}

void guide_scoring_start(GuideScoring& s, const Guide& guide, const GuideScoreOptions& options) {
    s.notes = guide.notes;
    s.options = options;
    s.results.assign(s.notes.size(), NoteScore{});
    s.pending.assign(s.notes.size(), {});
    s.beat_s.resize(s.notes.size());
    s.search_from.resize(s.notes.size());
    s.line_start.assign(s.notes.size(), false);
    for (size_t i = 0; i < s.notes.size(); ++i) {
        s.results[i].judged = !(s.notes[i].flags & NOTE_FREESTYLE);
        // A sixteenth is a quarter of 60 / BPM: at 120 BPM it lasts 0.125 s, so a 0.5 s note has 4
        // beats.
        s.beat_s[i] = 15.0 / tempo_at(guide, s.notes[i].onset_s);
        if (s.results[i].judged)
            s.results[i].beats = std::max(
                1, static_cast<int32_t>(std::lround(s.notes[i].duration_s() / s.beat_s[i])));
        s.line_start[i] = i == 0 || (s.notes[i].flags & NOTE_PHRASE_START);
        double from = s.notes[i].onset_s - GUIDE_ONSET_LEAD_S;
        if (i > 0) {
            const Note& before = s.notes[i - 1];
            const bool same_pitch = std::fabs(before.midi - s.notes[i].midi) < 0.5;
            // After a note from 1.8 to 2.0 s, one starting at 2.0 s is searched from 1.9 s, or
            // from 2.0 s if the pitch is the same, where the old note's hops would pass for an
            // early onset.
            from = std::max(from,
                            same_pitch ? before.offset_s : (before.onset_s + before.offset_s) / 2);
        }
        s.search_from[i] = std::min(from, s.notes[i].onset_s);
    }
    s.first_open = 0;
    // Lets the first hop through whatever its instant.
    s.last_t = -INFINITY;
}

int32_t guide_scoring_add(GuideScoring& s, double t, double hz, double level_t, uint16_t level) {
    if (t < s.last_t) return 0;
    s.last_t = t;
    int32_t done = 0;
    for (size_t i = s.first_open; i < s.notes.size(); ++i) {
        const Note& n = s.notes[i];
        // Search starts do not decrease in an onset-ordered list without overlaps, so no later
        // note can want this hop either. Around a boundary one hop may go to two notes, with cents
        // measured from each one's own pitch.
        if (t < s.search_from[i]) break;
        if (t >= n.offset_s) {
            // Judging only the first open note keeps completion in order. Since first_open moves
            // along with i, one hop after a gap can close several notes.
            if (i == s.first_open) {
                judge_note(s, i);
                ++s.first_open;
                ++done;
            }
            continue;
        }
        s.pending[i].push_back({t, guide_cents_from(hz, n.midi, s.options), level_t, level});
    }
    return done;
}

void guide_scoring_finish(GuideScoring& s) {
    // Without a single hop last_t is still minus infinity, and no note is judged.
    for (; s.first_open < s.notes.size() && s.notes[s.first_open].onset_s <= s.last_t;
         ++s.first_open)
        judge_note(s, s.first_open);
}

double guide_overall_score(const GuideScoring& s) {
    double sum = 0;
    int32_t n = 0;
    for (const NoteScore& r : s.results)
        if (r.done && r.judged && !std::isnan(r.score)) {
            sum += r.score;
            ++n;
        }
    return n ? sum / n : NAN;
}

int32_t guide_ultrastar_points(const GuideScoring& s, UltraStarLevel level) {
    const int32_t k = static_cast<int32_t>(level);
    double weight = 0, hit = 0;
    std::vector<std::pair<double, double>> lines; // hit, total weight per line
    for (size_t i = 0; i < s.results.size(); ++i) {
        const NoteScore& r = s.results[i];
        if (s.line_start[i] || lines.empty()) lines.push_back({0, 0});
        // An unreached note keeps its beats with no hits, so it adds weight and lowers the total.
        if (!r.judged || r.beats == 0) continue; // a note the take did not reach hits nothing
        const double golden = (s.notes[i].flags & NOTE_GOLDEN) ? 2 : 1;
        weight += golden * r.beats;
        hit += golden * r.beats_hit[k];
        lines.back().first += golden * r.beats_hit[k];
        lines.back().second += golden * r.beats;
    }
    if (weight == 0) return 0;
    double line_share = 0;
    int32_t judged_lines = 0;
    for (const auto& [h, w] : lines)
        if (w > 0) {
            line_share += h / w;
            ++judged_lines;
        }
    // Two lines of 8 beats with 8 and 4 hit give 9000 x 12 / 16 + 1000 x 1.5 / 2 = 7500. A nonzero
    // weight means at least one line was counted, so the divisor is not zero.
    const double points = 9000 * hit / weight + 1000 * line_share / judged_lines;
    return static_cast<int32_t>(std::lround(points));
}
