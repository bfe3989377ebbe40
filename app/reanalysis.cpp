#include "app/reanalysis.h"

#include "app/file_commands.h"
#include "display/graph_view_draw.h"
#include "display/quiet_hint.h"
#include "display/readouts.h"
#include "engine/analysis_state.h"
#include "engine/take_onsets.h"

#include <QApplication>
#include <algorithm>

bool reanalysis_possible() {
    const AnalysisState& a = analysis;
    return !a.capturing.load() && !a.playing.load() && !import_running() && a.recording &&
           a.recording_enabled.load() && a.recorded_len.load(std::memory_order_acquire) > 0 &&
           analysis_is_set_up();
}

void reanalyse_recording() {
    if (!reanalysis_possible()) return;
    AnalysisState& a = analysis;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // From a silent ring, as the first pass over an opened file: the result does not depend
    // on what was analysed before.
    std::fill(a.ring.begin(), a.ring.end(), int16_t{0});
    a.ring_pos = 0;
    analysis_scan_recording(a.recorded_len.load(std::memory_order_acquire));
    live_onsets_from_recording(); // the onsets' pitch changes follow the new pitch values
    QApplication::restoreOverrideCursor();
    show_quiet_hint(recording_too_low());
    redraw_graph();
}
