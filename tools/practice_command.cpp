#include "tools/practice_command.h"

#include "audio/practice_track.h"
#include "engine/analysis_state.h"
#include "files/wav_writer.h"

#include <cmath>
#include <cstdio>

int run_practice_command(const PracticeOptions& o, uint32_t len) {
    if (!analysis.recording) len = 0;
    const double rate = DECODE_RATE;
    const double to = o.to_seconds < 0 ? len / rate : o.to_seconds;
    const auto begin = static_cast<uint32_t>(std::llround(o.from_seconds * rate));
    const auto end = static_cast<uint32_t>(std::min<double>(std::llround(to * rate), len));
    if (begin >= end) {
        std::fprintf(stderr,
                     "sorvana-analyze: the span %.3f .. %.3f s holds nothing of the %.3f s "
                     "recording\n",
                     o.from_seconds, to, len / rate);
        return 1;
    }
    const std::vector<int16_t> track =
        render_practice_track(analysis.recording, begin, end, DECODE_RATE, o.params);
    return save_samples_to(o.wav_out, track.data(), static_cast<uint32_t>(track.size()),
                           DECODE_RATE)
               ? 0
               : 1;
}
