/*
 * Finds the line of a beat grid closest to a given time.
 */
#include "engine/rhythm_grid.h"

#include <cmath>

double rhythm_nearest_line_s(const RhythmGrid& g, double t) {
    const double step = rhythm_line_spacing_s(g);
    const double k = std::ceil((t - g.first_line_s) / step - 0.5);
    return g.first_line_s + k * step;
}
