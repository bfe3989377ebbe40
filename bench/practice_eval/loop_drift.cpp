// Loop drift of the practice playback: a recording with a 30-ms pip on every beat (120 BPM), a
// 4-bar loop starting off the grid, played 20 times through the mixer at each speed (+3
// semitones, R3). For each pass, the mean offset of its beats' pip centres from where the loop's
// exact clock puts them; the drift is that offset against the first pass's, in frames.
//
//     build/bench/sorvana-loop-drift
#include "audio/mixer.h"
#include "audio/practice_playback.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/settings.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int32_t RATE = 44100;
constexpr uint32_t BEAT = 22050;
constexpr uint32_t PIP = 1323;
constexpr int PASSES = 20;

void make_pip_recording(uint32_t beats) {
    analysis_setup(RATE);
    analysis_open_recording();
    const uint32_t len = beats * BEAT;
    while (analysis.recording_capacity / 2 <= len)
        analysis_reserve_recording(len);
    for (uint32_t b = 0; b < beats; ++b)
        for (uint32_t i = 0; i < PIP; ++i)
            analysis.recording[b * BEAT + i] =
                int16_t(12000 * std::sin(2 * M_PI * 1000 * i / RATE));
    analysis.recorded_len = len;
}

std::vector<int16_t> play_loop(uint32_t begin, uint32_t end, double speed) {
    practice_request = PracticeRequest{};
    practice_request.loop = true;
    practice_request.loop_begin = begin;
    practice_request.loop_end = end;
    practice_request.stretch = {speed, 3.0, StretchEngine::finer};
    practice_playback_begin(analysis.recording, analysis.recorded_len, 0, RATE);
    analysis.playing = true;
    const auto total = static_cast<uint64_t>(PASSES * (end - begin) / speed) + BEAT;
    std::vector<int16_t> out, block(2 * 441);
    for (uint64_t t = 0; t < total; t += 441) {
        mix_block(block.data(), 441);
        for (int i = 0; i < 441; ++i)
            out.push_back(block[2 * i]);
        finish_block(441);
    }
    practice_playback_end();
    analysis.playing = false;
    return out;
}

double centre(const std::vector<int16_t>& x, double from, double to) {
    double sum = 0, moment = 0;
    for (auto i = static_cast<size_t>(std::max(0.0, from)); i < to && i < x.size(); ++i) {
        sum += double(x[i]) * x[i];
        moment += double(x[i]) * x[i] * double(i);
    }
    return sum > 0 ? moment / sum : NAN;
}

} // namespace

int main() {
    render_rate = RATE;
    settings_reset();
    settings.metronome = false;
    graph_view.width = 800;
    make_pip_recording(24);
    const uint32_t begin = 4 * BEAT + 777, end = begin + 16 * BEAT; // 4 bars of 4/4
    std::printf("speed  pass1_offset  drift_after_%d_passes  worst_drift  (frames)\n", PASSES);
    for (double speed : {0.5, 0.6, 0.7, 0.75, 1.25}) {
        const std::vector<int16_t> out = play_loop(begin, end, speed);
        double first = 0, last = 0, worst = 0;
        for (int pass = 0; pass < PASSES; ++pass) {
            double sum = 0;
            int n = 0;
            for (uint32_t beat = 5; beat < 20; ++beat) {
                const double at =
                    (beat * BEAT - double(begin) + pass * double(end - begin)) / speed;
                const double c = centre(out, at - 400, at + BEAT / speed / 2);
                if (std::isnan(c)) continue;
                sum += c - at - (PIP / 2.0) / speed;
                ++n;
            }
            const double offset = sum / n;
            if (pass == 0) first = offset;
            last = offset - first;
            worst = std::max(worst, std::fabs(last));
        }
        std::printf("%5.2f  %12.2f  %21.2f  %11.2f\n", speed, first, last, worst);
    }
    analysis_free_recording();
    return 0;
}
