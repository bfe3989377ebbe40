#pragma once
// The capture list entry of a server source, for the tests that capture from a named source
// (the test sink's monitor). Header-only: its users link the audio library that holds the list.
#include "audio/device_list.h"

#include <string>

namespace test_support {

// Index of the capture entry whose server source name is name, or -1. Entry 0, the default
// device, has no source name of its own and is never returned.
inline int capture_entry_of(const std::string& name) {
    for (size_t k = 1; k < capture_source_names.size(); ++k)
        if (capture_source_names[k] == name) return static_cast<int>(k);
    return -1;
}

} // namespace test_support
