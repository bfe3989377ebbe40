// Fuzz target: arbitrary bytes as a Standard MIDI File guide (checks in guide_check.h).
#include "files/guide_reader.h"
#include "tests/fuzz/guide_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_guide_reader(read_midi_guide, data, size);
    return 0;
}
