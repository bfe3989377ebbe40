#pragma once
// A fake sound system behind audio/audio_backend.h, linked instead of audio/pulse/ by the session
// tests (target sorvana_audio_fake). A clock thread, the fake's delivery thread, ticks every
// millisecond: each tick stands for one packet of audio. While the capture stream runs, a tick
// delivers the next scripted packet (samples or a hole); while the render stream runs, a tick
// plays one packet's worth of the queued frames and asks the session for more, keeping every
// frame written. Failures are scripted per call or raised as events on the clock thread.
#include "audio/audio_backend.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fake_audio {

// Error numbers of the fake; audio_failure_code gives them back as failure codes.
constexpr int ERROR_NO_DEVICE = 0x7001;
constexpr int ERROR_DISCONNECTED = 0x7002;

struct Config {
    bool server_up = true;         // audio_connect fails with ERROR_DISCONNECTED when not
    uint32_t capture_rate = 44100; // every source's rate
    uint32_t render_rate = 44100;  // the default sink's rate
    uint32_t buffer_frames = 1764; // the render buffer granted
    uint32_t tick_frames = 441;    // frames per tick, both directions
    int64_t render_latency_us = 0; // what audio_stream_latency reports while open
    int64_t capture_latency_us = 0;
    std::vector<AudioDeviceInfo> sources{{"fake_source", "Fake source"}};
    std::vector<AudioDeviceInfo> sinks{{"fake_sink", "Fake sink"}};
};

// Stops the clock, closes both streams, forgets the script and the log; then this config.
void reset(const Config& config = Config{});

// The capture script, delivered in order one packet per tick while capturing; after it the
// stream delivers silence-valued samples (zeros, not holes).
void queue_capture_samples(const std::vector<int16_t>& stereo_frames);
void queue_capture_hole(uint32_t frames);
// Packets delivered so far (holes included).
uint32_t delivered_packets();

// The next call named what fails with error once ("capture_open", "capture_resume",
// "render_open", "render_resume", "render_write", ...), at step for the open calls.
void fail_next(const std::string& what, int error, AudioOpenStep step = AudioOpenStep::device);
// A stream failure raised on the clock thread at its next tick (the stream is gone after it).
void fail_capture_stream(int error);
void fail_render_stream(int error);

// Left channel of every frame the session wrote to the render stream, in order.
std::vector<int16_t> rendered_left();
// The state-changing calls the session made, in order: "connect", "capture_open <id>",
// "capture_resume", "capture_pause", "capture_flush", "render_open <rate>", "render_resume",
// "render_pause", "render_flush", and "render_write" for writes made outside a request.
std::vector<std::string> calls();
void clear_calls();

} // namespace fake_audio
