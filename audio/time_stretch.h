#pragma once
// Real-time time-stretching and pitch-shifting of one mono stream (Rubber Band 3.x). The input
// is pulled as the output needs it; output frame 0 is input frame 0 (the stretcher's start pad
// is fed and its start delay dropped before the first output), so output frame t sounds input
// frame t * speed.
#include <cstddef>
#include <cstdint>
#include <memory>

// The stretcher's engines: finer (R3, the better sound) and faster (R2, the cheaper one).
enum class StretchEngine { finer, faster };

struct StretchParams {
    double speed = 1.0;     // input frames per output frame, 0.25 .. 1.5
    double semitones = 0.0; // transposition, -12 .. +12 (fractions for cents)
    StretchEngine engine = StretchEngine::finer;
};

constexpr double STRETCH_SPEED_MIN = 0.25;
constexpr double STRETCH_SPEED_MAX = 1.5;
constexpr double STRETCH_SEMITONES_MAX = 12.0;

// Whether the parameters ask for anything but the plain signal.
bool stretch_changes_signal(const StretchParams& p);
// Whether speed and transposition lie in their ranges.
bool stretch_params_valid(const StretchParams& p);

// Where the stretcher takes its input from: the next n samples, as floats in -1 .. 1.
class StretchInput {
  public:
    virtual void read(float* out, size_t n) = 0;

  protected:
    ~StretchInput() = default;
};

class TimeStretch {
  public:
    TimeStretch(int32_t rate, const StretchParams& params);
    ~TimeStretch();
    TimeStretch(const TimeStretch&) = delete;
    TimeStretch& operator=(const TimeStretch&) = delete;

    // Writes the next n output frames, pulling input from input as needed. Allocates nothing
    // once the first call (which feeds the start pad) has returned.
    void render(float* out, size_t n, StretchInput& input);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
