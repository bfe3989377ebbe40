#include "engine/note_segmenter.h"

#include <algorithm>
#include <cmath>

namespace {

// A departure from the note's pitch by more than this (semitones) may start a new note; a
// vibrato of +-50 cents stays inside.
constexpr float SPLIT_SEMITONES = 0.65f;
// The hops of a departure agree when they lie this close to their own median.
constexpr float AGREE_SEMITONES = 0.45f;
// A note that began at an attack or out of silence and moved to a new pitch within this many
// hops is that new pitch's note.
constexpr uint32_t NOTE_SETTLE_HOPS = 8;
// A confirmed departure's median lies at least this far from the note's: a vibrato's trough,
// which holds for a few hops near -50 cents, stays the note's.
constexpr float NEW_NOTE_SEMITONES = 0.75f;
// Hops of the note's end that its median is taken over (a long note may drift).
constexpr size_t MEDIAN_SPAN = 32;
// A re-articulation: the level comes back to at least RISE times its dip, from a dip under
// DIP of the note's peak.
constexpr float DIP = 0.3f;
constexpr float RISE = 1.5f;

double midi_of(double hz) {
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

float median_of(const float* begin, size_t n, std::vector<float>& scratch) {
    scratch.assign(begin, begin + n);
    const auto mid = scratch.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(scratch.begin(), mid, scratch.end());
    if (n % 2) return *mid;
    const float upper = *mid;
    return 0.5f * (upper + *std::max_element(scratch.begin(), mid));
}

float recent_median(NoteSegmenter& s) {
    const size_t n = std::min(s.pitches.size(), MEDIAN_SPAN);
    return median_of(s.pitches.data() + s.pitches.size() - n, n, s.scratch);
}

// Appends the note of hops [start, end] when it is long enough.
void emit(NoteSegmenter& s, uint32_t start, uint32_t end, NoteList& out) {
    if (end + 1 - start < NOTE_MIN_HOPS || s.pitches.empty()) return;
    Note n;
    const double half = 0.5 * s.hop_seconds;
    n.onset_s = s.first_instant + start * s.hop_seconds - half;
    n.offset_s = s.first_instant + end * s.hop_seconds + half;
    n.midi = median_of(s.pitches.data(), s.pitches.size(), s.scratch);
    out.push_back(n);
}

void start_note(NoteSegmenter& s, uint32_t hop, uint16_t level) {
    s.in_note = true;
    s.started_fresh = true; // a pitch-change split says otherwise
    s.note_start = hop;
    s.last_voiced = hop;
    s.pitches.clear();
    s.cand.clear();
    s.peak_level = s.dip_level = level;
    s.dip_hop = hop;
}

void end_note(NoteSegmenter& s, NoteList& out) {
    // A departure that never held is the note's own tail.
    s.pitches.insert(s.pitches.end(), s.cand.begin(), s.cand.end());
    emit(s, s.note_start, s.last_voiced, out);
    s.in_note = false;
    s.pitches.clear();
    s.cand.clear();
}

// The first hop of the attack that led to voiced hop hop: the pitch becomes voiced a little
// after the sound starts, so the onset goes back over the hops just before whose level had
// already risen to a good part of this one's (at most NOTE_ATTACK_HOPS, never into the note
// before).
uint32_t attack_start(const NoteSegmenter& s, uint32_t hop, uint16_t level, uint32_t earliest) {
    constexpr float ATTACK_SHARE = 0.3f;
    uint32_t start = hop;
    for (uint32_t back = 1; back <= NOTE_ATTACK_HOPS && start > earliest; ++back) {
        const uint16_t before = s.levels[NOTE_ATTACK_HOPS + 1 - back]; // the last is hop - 1
        if (before < ATTACK_SHARE * level) break;
        --start;
    }
    return start;
}

// The level fell well under the note's peak and came back: a new attack on the same pitch.
bool rearticulated(const NoteSegmenter& s, uint16_t level) {
    return s.dip_level < DIP * s.peak_level && level >= RISE * std::max<uint16_t>(s.dip_level, 1);
}

void track_level(NoteSegmenter& s, uint32_t hop, uint16_t level) {
    if (level > s.peak_level) {
        s.peak_level = s.dip_level = level;
        s.dip_hop = hop;
    } else if (level < s.dip_level) {
        s.dip_level = level;
        s.dip_hop = hop;
    }
}

void push_level(NoteSegmenter& s, uint16_t level) {
    std::copy(std::begin(s.levels) + 1, std::end(s.levels), std::begin(s.levels));
    s.levels[NOTE_ATTACK_HOPS] = level;
}

// Whether an attack given for this hop starts a new note here (consumed either way).
bool attack_at(NoteSegmenter& s, uint32_t hop) {
    bool at = false;
    while (!s.attacks.empty() && s.attacks.front() <= hop) {
        at = true;
        s.recent_attack = s.attacks.front();
        s.attacks.erase(s.attacks.begin());
    }
    return at;
}

// The level as an envelope: a hop's peak-to-peak of a low note depends on where its periods
// fall, so the level is the loudest over the hops that one period of pitch m spans.
uint16_t envelope(const NoteSegmenter& s, float m, uint16_t level) {
    const double period_hops = 1.0 / (440.0 * std::exp2((m - 69.0) / 12.0) * s.hop_seconds);
    const auto back = std::min<uint32_t>(NOTE_ATTACK_HOPS, static_cast<uint32_t>(period_hops));
    uint16_t env = level;
    for (uint32_t k = 0; k < back; ++k)
        env = std::max(env, s.levels[NOTE_ATTACK_HOPS - k]);
    return env;
}

void push_voiced(NoteSegmenter& s, uint32_t hop, float m, uint16_t raw_level, bool attack,
                 NoteList& out) {
    const uint16_t level = envelope(s, m, raw_level);
    if (!s.in_note) {
        const uint32_t earliest = s.hops > NOTE_ATTACK_HOPS + 1 ? s.last_voiced + 1 : 0;
        // An attack given just before the pitch became voiced is where the note began.
        const bool attacked = s.recent_attack != UINT32_MAX && s.recent_attack >= earliest &&
                              s.recent_attack + NOTE_ATTACK_HOPS + 2 >= hop;
        start_note(s, attacked ? s.recent_attack : attack_start(s, hop, level, earliest), level);
        s.last_voiced = hop;
        s.pitches.push_back(m);
        return;
    }
    if (attack && hop - s.note_start >= NOTE_MIN_HOPS) {
        s.last_voiced = std::min(s.last_voiced, hop - 1);
        end_note(s, out);
        start_note(s, hop, level);
        s.pitches.push_back(m);
        return;
    }
    if (hop - s.note_start >= NOTE_MIN_HOPS && rearticulated(s, level)) {
        // The new attack began at the dip: the hops from there on are the new note's.
        const uint32_t start = std::max(s.dip_hop, s.note_start + 1);
        const size_t moved = std::min<size_t>(hop - start, s.pitches.size());
        std::vector<float> tail(s.pitches.end() - moved, s.pitches.end());
        s.pitches.resize(s.pitches.size() - moved);
        s.last_voiced = std::min(s.last_voiced, start - 1);
        end_note(s, out);
        start_note(s, start, level);
        s.pitches = std::move(tail);
        s.pitches.push_back(m);
        s.last_voiced = hop;
        return;
    }
    s.last_voiced = hop;
    track_level(s, hop, level);
    if (std::fabs(m - recent_median(s)) <= SPLIT_SEMITONES) {
        // Back at the note's pitch: a departure that did not hold was a swing of the note.
        s.pitches.insert(s.pitches.end(), s.cand.begin(), s.cand.end());
        s.cand.clear();
        s.pitches.push_back(m);
        return;
    }
    if (s.cand.empty()) s.depart_start = hop;
    if (!s.cand.empty() &&
        std::fabs(m - median_of(s.cand.data(), s.cand.size(), s.scratch)) > AGREE_SEMITONES)
        s.cand.clear(); // still moving (a glide): the confirmation starts again here
    if (s.cand.empty()) s.cand_start = hop;
    s.cand.push_back(m);
    if (s.cand.size() < NOTE_CONFIRM_HOPS) return;
    const float cand_median = median_of(s.cand.data(), s.cand.size(), s.scratch);
    if (std::fabs(cand_median - recent_median(s)) < NEW_NOTE_SEMITONES) {
        s.pitches.push_back(s.cand.front()); // the oldest hop was the note's swing
        s.cand.erase(s.cand.begin());
        s.depart_start = ++s.cand_start;
        return;
    }
    // The departure held: the note ends where it began to move, and the new one starts there
    // with the run's values.
    std::vector<float> held = std::move(s.cand);
    s.cand.clear();
    uint32_t start = std::max(s.depart_start, s.note_start + 1);
    // A note that began at an attack (or out of silence) and moved away within its first hops
    // was the tracker settling, or the previous note's pitch heard into the new attack: the
    // attack starts the new pitch.
    if (s.started_fresh && start - s.note_start < NOTE_SETTLE_HOPS)
        start = s.note_start;
    else
        emit(s, s.note_start, start - 1, out);
    start_note(s, start, level);
    s.started_fresh = false;
    s.last_voiced = hop;
    s.pitches = std::move(held);
}

} // namespace

void note_segmenter_reset(NoteSegmenter& s, double hop_seconds, double first_instant) {
    s = NoteSegmenter{};
    s.hop_seconds = hop_seconds;
    s.first_instant = first_instant;
}

void note_segmenter_push(NoteSegmenter& s, double pitch_hz, uint16_t level, NoteList& out) {
    const uint32_t hop = s.hops++;
    const bool voiced = std::isfinite(pitch_hz) && pitch_hz > 0;
    // An attack in a bridged dropout counts at the next voiced hop.
    s.attack_pending = attack_at(s, hop) || s.attack_pending;
    if (!voiced) {
        if (s.in_note && ++s.unvoiced_run >= NOTE_GAP_HOPS) end_note(s, out);
        if (!s.in_note) s.attack_pending = false; // the next note starts anyway
    } else {
        s.unvoiced_run = 0;
        push_voiced(s, hop, static_cast<float>(midi_of(pitch_hz)), level, s.attack_pending, out);
        s.attack_pending = false;
    }
    push_level(s, level);
}

void note_segmenter_attack(NoteSegmenter& s, uint32_t hop) {
    if (hop >= s.hops) s.attacks.push_back(hop); // one for a hop already pushed comes too late
}

void note_segmenter_finish(NoteSegmenter& s, NoteList& out) {
    if (s.in_note) end_note(s, out);
}
