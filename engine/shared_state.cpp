// Definitions of the shared settings and view state.
#include "engine/current_tuning.h"
#include "engine/graph_view.h"
#include "engine/settings.h"

Settings settings;
GraphView graph_view;

// Each value is stored on its own, so a thread reading meanwhile can see some settings already
// reset and others still old.
void settings_reset() {
    settings.device_index.store(DEFAULT_DEVICE_INDEX);
    settings.rhythm_bpm.store(DEFAULT_RHYTHM_BPM);
    settings.rhythm_beat.store(DEFAULT_RHYTHM_BEAT);
    settings.rhythm_ms.store(DEFAULT_RHYTHM_MS);
    settings.metronome.store(DEFAULT_METRONOME);
    settings.metronome_beat.store(DEFAULT_METRONOME_BEAT);
    settings.metronome_style.store(DEFAULT_METRONOME_STYLE);
    settings.latency_ms.store(DEFAULT_LATENCY_MS);
    settings.latency_compensation.store(DEFAULT_LATENCY_COMPENSATION);
    settings.input_average.store(DEFAULT_INPUT_AVERAGE);
    settings.meter_db.store(DEFAULT_METER_DB);
    settings.reference_hz.store(DEFAULT_REFERENCE_HZ);
    settings.transpose.store(DEFAULT_TRANSPOSE);
    settings.temperament.store(DEFAULT_TEMPERAMENT);
    settings.cents_readout.store(DEFAULT_CENTS_READOUT);
    settings.cents_green.store(DEFAULT_CENTS_GREEN);
    settings.cents_amber.store(DEFAULT_CENTS_AMBER);
    settings.drone.store(DEFAULT_DRONE);
    settings.drone_volume.store(DEFAULT_DRONE_VOLUME);
    settings.drone_note.store(DRONE_TONIC);
    settings.onset_marks.store(DEFAULT_ONSET_MARKS);
    settings.rhythm_subdivision.store(DEFAULT_RHYTHM_SUBDIVISION);
    settings.rhythm_on_ms.store(DEFAULT_RHYTHM_ON_MS);
    settings.rhythm_off_ms.store(DEFAULT_RHYTHM_OFF_MS);
    // Comes after the stores, because the tuning is built from the reference, transpose and
    // temperament values written above.
    tuning_update();
}

void graph_view_reset() {
    graph_view.view_hop.store(-1);
    graph_view.view_log_bottom.store(INITIAL_LOG_BOTTOM);
    graph_view.y_scale.store(INITIAL_Y_SCALE);
    graph_view.x_scale.store(INITIAL_X_SCALE);
    graph_view.zoom_x_step.store(0);
    graph_view.zoom_y_step.store(0);
    graph_view.key_offset.store(0);
    graph_view.follow_accum.store(0.0);
    // Kept last so that the tuning is refreshed with the view values already reset.
    tuning_update();
}

// Raises 1.25 to a whole power by repeated squaring; step 0 skips the loop and gives exactly 1.
double zoom_power(int32_t step) {
    double result = 1.0, base = 1.25;
    for (unsigned k = static_cast<unsigned>(step < 0 ? -step : step); k; k >>= 1) {
        // base holds 1.25 to the power 1, 2, 4 and so on. Step 5 is binary 101, so the result
        // takes 1.25 and 1.25^4, about 3.05.
        if (k & 1) result *= base;
        base *= base;
    }
    // A negative step gives the reciprocal of its positive twin: -2 gives 1 / 1.5625 = 0.64.
    return step < 0 ? 1.0 / result : result;
}
