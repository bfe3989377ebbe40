// Fuzz target: arbitrary bytes as the click sound's RIFF file. A load either points the click
// inside the given bytes (every sample readable) without a report, or leaves no click with
// exactly one report.
#include "audio/click_sound.h"
#include "audio/failure_report.h"
#include "audio/mixer.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    failure_presenter = fuzz::count_report;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::reports = 0;
    const bool loaded = load_click_sound(data, size);
    if (!loaded) {
        FUZZ_CHECK(fuzz::reports == 1);
        FUZZ_CHECK(click_samples == nullptr && click_len == 0);
        return 0;
    }
    FUZZ_CHECK(fuzz::reports == 0);
    FUZZ_CHECK(click_len >= 0);
    const auto* first = reinterpret_cast<const uint8_t*>(click_samples);
    FUZZ_CHECK(first >= data && first + size_t(click_len) * 2 <= data + size);
    // Read every sample as the mixer would (the sanitizer sees any read outside the bytes).
    volatile int64_t sum = 0;
    for (int32_t k = 0; k < click_len; ++k)
        sum = sum + click_samples[k];
    click_samples = nullptr; // the bytes go away after this call
    click_len = 0;
    return 0;
}
