// Fuzz target: arbitrary text as the settings file. Loading must give values the rest of the
// program can use (tempo and beats per bar at least 1), and saving what was loaded and loading
// it again must give the same eight values.
#include "app/settings_store.h"
#include "engine/analysis_state.h"
#include "engine/settings.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string folder;
unsigned input_number = 0;

struct Values {
    uint32_t device;
    int32_t bpm, beat, ms;
    bool metronome;
    int32_t metronome_beat, metronome_style, threshold;
    bool operator==(const Values&) const = default;
};

Values current() {
    return {settings.device_index.load(),    settings.rhythm_bpm.load(),
            settings.rhythm_beat.load(),     settings.rhythm_ms.load(),
            settings.metronome.load(),       settings.metronome_beat.load(),
            settings.metronome_style.load(), analysis.vol_threshold.load()};
}

void remove_folder() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = "/dev/shm/sorvana-fuzz-settings-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder + "/config");
    // The store's own file (for the round trip) goes into this private folder.
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    std::atexit(remove_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new name per input: the settings layer caches files by name and time stamp.
    const std::string path = folder + "/in-" + std::to_string(++input_number) + ".conf";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    load_settings_file(path);
    std::remove(path.c_str());
    const Values loaded = current();
    FUZZ_CHECK(loaded.bpm >= 1);
    FUZZ_CHECK(loaded.beat >= 1);

    save_settings(static_cast<int32_t>(loaded.device), loaded.metronome);
    settings.rhythm_bpm = 99;
    settings.metronome = !loaded.metronome;
    load_settings();
    FUZZ_CHECK(current() == loaded);
    return 0;
}
