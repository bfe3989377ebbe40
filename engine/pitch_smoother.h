#pragma once
// Smoothing of a held note's pitch for a readout that must not jitter: the mean of the
// fractional MIDI numbers of the last hops of the note (a window of a fifth of a second at the
// 10-ms hop). The mean of a vibrato over the window is its centre. A hop without pitch, or a
// pitch farther than LEAP_SEMITONES from the mean (a new note), starts the window afresh, so a
// new note is shown at once and never averaged with the old one.
#include <cstdint>
#include <vector>

class PitchSmoother {
  public:
    static constexpr double LEAP_SEMITONES = 0.75;

    // window_hops: the most hops averaged (at least 1).
    explicit PitchSmoother(int32_t window_hops);

    // Takes one hop's pitch as a fractional MIDI number (not finite or <= 0: no pitch) and
    // returns the smoothed pitch, or 0 while there is none.
    double push(double midi);
    void reset();
    // Hops in the window now.
    int32_t count() const { return count_; }
    int32_t window() const { return static_cast<int32_t>(ring_.size()); }

  private:
    std::vector<double> ring_;
    int32_t next_ = 0;
    int32_t count_ = 0;
    double mean_ = 0;
};

// Hops in a smoothing window of seconds at hop_size / sample_rate seconds a hop (at least 1).
int32_t smoothing_window_hops(double seconds, int32_t hop_size, int32_t sample_rate);
