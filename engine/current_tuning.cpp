// The program's current tuning behind a lock: rebuilt rarely, copied by readers.
#include "engine/current_tuning.h"

#include "engine/graph_view.h"
#include "engine/settings.h"

#include <atomic>
#include <mutex>

namespace {
// Keeps one tuning that tuning_update builds from the settings and current_tuning hands out by
// value. The mutex covers both the tuning and the Scala scale, while the generation is atomic so
// that a cache can poll it without locking.
std::mutex tuning_mutex;
Tuning tuning_now;
Temperament scala_scale;
std::atomic<uint64_t> generation{0};

// Exact comparison, so even the smallest change in a cent offset counts as a new tuning.
bool same_tuning(const Tuning& a, const Tuning& b) {
    return a.reference_hz == b.reference_hz && a.transpose == b.transpose &&
           a.offset_cents == b.offset_cents;
}
} // namespace

Tuning current_tuning() {
    std::lock_guard lock(tuning_mutex);
    return tuning_now;
}

uint64_t tuning_generation() {
    return generation.load(std::memory_order_acquire);
}

void tuning_set_scala_scale(const Temperament& scale) {
    std::lock_guard lock(tuning_mutex);
    scala_scale = scale;
}

void tuning_update() {
    const double reference = settings.reference_hz.load();
    const int32_t transpose = settings.transpose.load();
    const int32_t temperament = settings.temperament.load();
    std::lock_guard lock(tuning_mutex);
    // Read under the lock, since tuning_set_scala_scale may be replacing the scale. Zero, negative
    // and too large ids give the default Temperament.
    const Temperament scale = temperament == TEMPERAMENT_SCALA ? scala_scale
                              : temperament > 0 && temperament < TEMPERAMENT_ID_COUNT
                                  ? builtin_temperament(static_cast<TemperamentId>(temperament))
                                  : Temperament{};
    // Out-of-range values are replaced, not clamped: a transpose of TRANSPOSE_LIMIT + 1 becomes 0.
    // A NaN reference fails both comparisons and becomes the default.
    const Tuning next = make_tuning(
        reference >= REFERENCE_HZ_MIN && reference <= REFERENCE_HZ_MAX ? reference
                                                                       : DEFAULT_REFERENCE_HZ,
        transpose >= -TRANSPOSE_LIMIT && transpose <= TRANSPOSE_LIMIT ? transpose : 0, scale,
        graph_view.key_offset.load());
    if (same_tuning(next, tuning_now)) return;
    tuning_now = next;
    // Raised only after the tuning is stored, so whoever sees the new number then copies that
    // tuning or a later one.
    generation.fetch_add(1, std::memory_order_acq_rel);
}
