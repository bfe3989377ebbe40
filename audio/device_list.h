#pragma once
// The two device lists from the audio server, built at start-up and again when the server
// announces a change (device_lists_changed, audio/audio_events.h): entry 0 "Default
// Multimedia Device", then the server's sources (monitors included) or sinks in its order, named
// by description (cut to 127 characters, "Unknown" when it has none).
#include <string>
#include <vector>

extern std::vector<std::string> capture_device_names;
extern std::vector<std::string> render_device_names;
// Server names of the entries, aligned with the display names; entry 0 is "" (the default).
extern std::vector<std::string> capture_source_names;
extern std::vector<std::string> render_sink_names;

// Builds the capture list (connecting to the server first). A missing server is reported once
// and leaves entry 0 alone; the result is still true so that start-up goes on.
bool enumerate_capture_devices();
// Builds the render list on the existing connection (entry 0 alone when there is none).
bool enumerate_render_devices();
