#pragma once
// The program's tuning: made from the stored reference, transposition and temperament and the
// graph's key (the temperament's tonic). The user-interface thread rebuilds it when one of them
// changes; any thread reads a copy. Drawing code that caches what it drew compares the
// generation, which changes with every rebuild.
#include "engine/tuning.h"

#include <cstdint>

// A copy of the current tuning (the default until the first rebuild).
Tuning current_tuning();
// Counts the rebuilds that changed the tuning.
uint64_t tuning_generation();

// Rebuilds the tuning from settings.reference_hz, settings.transpose, settings.temperament and
// graph_view.key_offset; a value outside its stored range counts as its default.
void tuning_update();

// The scale a Scala temperament (TEMPERAMENT_SCALA) uses, kept until replaced; equal
// temperament until one is set. Call tuning_update afterwards.
void tuning_set_scala_scale(const Temperament& scale);
