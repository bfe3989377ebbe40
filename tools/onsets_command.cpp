#include "tools/onsets_command.h"

#include <cstdio>

#include "engine/analysis_state.h"
#include "engine/offline_pass.h"
#include "engine/take_onsets.h"

int run_onsets_command(const OnsetsRequest& r, uint32_t n) {
    const bool short_file = uint64_t(n) < 2ull * uint32_t(analysis.sample_rate);
    const OnsetList onsets =
        take_onsets_of_recording(n, short_file ? 1 : offline_pass_processors());
    std::fputs(r.with_grid ? "time_s,strength,kind,grid_s,offset_ms\n" : "time_s,strength,kind\n",
               stdout);
    for (const Onset& o : onsets) {
        std::printf("%.4f,%.3f,%s", o.time_s, double(o.strength), onset_kind_name(o.kind));
        if (r.with_grid) {
            const double line = rhythm_nearest_line_s(r.grid, o.time_s);
            std::printf(",%.4f,%.1f", line, (o.time_s - line) * 1000.0);
        }
        std::fputc('\n', stdout);
    }
    return 0;
}
