// Definitions of the shared settings and view state.
#include "engine/graph_view.h"
#include "engine/settings.h"

Settings settings;
GraphView graph_view;

double zoom_power(int32_t step) {
    double result = 1.0, base = 1.25;
    for (unsigned k = static_cast<unsigned>(step < 0 ? -step : step); k; k >>= 1) {
        if (k & 1) result *= base;
        base *= base;
    }
    return step < 0 ? 1.0 / result : result;
}
