// Fuzz target: arbitrary bytes as a Scala scale. The parser either rejects them with a message
// or gives a scale the tuning can use: degree 0 at 0, each degree above the one before and below
// the octave, every value finite; and in the tuning made from it every line's own frequency
// is nearest to that line.
#include "files/scala_scale.h"
#include "tests/fuzz/fuzz_check.h"

#include <cmath>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ScalaResult r = parse_scala(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!r.ok) {
        FUZZ_CHECK(!r.error.empty());
        return 0;
    }
    FUZZ_CHECK(r.scale.degree_cents[0] == 0);
    for (int d = 1; d < 12; ++d) {
        FUZZ_CHECK(std::isfinite(r.scale.degree_cents[d]));
        FUZZ_CHECK(r.scale.degree_cents[d] > r.scale.degree_cents[d - 1]);
        FUZZ_CHECK(r.scale.degree_cents[d] < 1200);
    }
    const Tuning t = make_tuning(440, 0, r.scale, static_cast<int32_t>(size % 12));
    // Every line's own frequency is nearest to that line, at 0 cents.
    for (int midi = 40; midi < 120; ++midi) {
        const double hz = tuning_note_hz(t, midi);
        FUZZ_CHECK(std::isfinite(hz) && hz > 0);
        const NearestNote n = tuning_nearest(t, hz);
        FUZZ_CHECK(n.valid && n.midi == midi && std::fabs(n.cents) < 1e-6);
        FUZZ_CHECK(std::fabs(tuning_hz_to_midi(t, hz) - midi) < 1e-8);
    }
    return 0;
}
