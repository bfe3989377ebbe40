// Helpers shared by the guide readers: the part pick, the one-voice reduction, the default maps.
#include "engine/guide.h"

#include <algorithm>

// The first pass leaves percussion out and the second runs only if the first found nothing. The
// strict comparison keeps the earlier part on a tie.
int32_t guide_pick_part(const std::vector<GuidePart>& parts) {
    int32_t best = -1;
    for (int pass = 0; pass < 2 && best < 0; ++pass) {
        for (size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].notes == 0 || (pass == 0 && parts[i].percussion)) continue;
            if (best < 0 || parts[i].notes > parts[best].notes) best = static_cast<int32_t>(i);
        }
    }
    return best;
}

void guide_make_monophonic(NoteList& notes) {
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b) { return a.onset_s < b.onset_s; });
    NoteList out;
    out.reserve(notes.size());
    for (Note& n : notes) {
        if (!(n.offset_s > n.onset_s)) continue;
        if (!out.empty() && out.back().onset_s == n.onset_s) {
            Note& top = out.back();
            if (n.midi > top.midi) {
                // The higher note takes over the lyric if it has none, so a syllable written on a
                // lower voice survives.
                if (n.lyric.empty()) n.lyric = std::move(top.lyric);
                top = std::move(n);
            } else if (top.lyric.empty()) {
                top.lyric = std::move(n.lyric);
            }
            continue;
        }
        // Equal onsets were merged above, so this cut leaves the earlier note some length.
        if (!out.empty() && out.back().offset_s > n.onset_s) out.back().offset_s = n.onset_s;
        out.push_back(std::move(n));
    }
    notes = std::move(out);
}

// The inserted entry holds the defaults, not the first entry's values: a lone tempo of 90 at 2 s
// gives 120 BPM from 0 to 2 s.
void guide_complete_maps(Guide& guide) {
    if (guide.tempo.empty() || guide.tempo.front().time_s > 0)
        guide.tempo.insert(guide.tempo.begin(), GuideTempo{});
    if (guide.meter.empty() || guide.meter.front().time_s > 0)
        guide.meter.insert(guide.meter.begin(), GuideMeter{});
}

double guide_start_bpm(const Guide& guide) {
    return guide.tempo.empty() ? GUIDE_DEFAULT_BPM : guide.tempo.front().bpm;
}
