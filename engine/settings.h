#pragma once
// The persisted user settings as plain shared values. Written by the user-interface thread,
// read at their next use by the drawing code and the render thread's mixer. vol_threshold lives
// in the analysis state; the store that loads and saves all eight values is app/settings_store.
#include <atomic>
#include <cstdint>

struct Settings {
    std::atomic<uint32_t> device_index{0};
    std::atomic<int32_t> rhythm_bpm{120};
    std::atomic<int32_t> rhythm_beat{4};
    std::atomic<int32_t> rhythm_ms{0};
    std::atomic<bool> metronome{false};
    std::atomic<int32_t> metronome_beat{1};
    std::atomic<int32_t> metronome_style{0};
};

extern Settings settings;
