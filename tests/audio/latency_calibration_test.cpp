// The round trip read off a recording of calibration clicks: the median distance of each onset
// from the click before it, refused when too few clicks are found or they disagree.
#include "audio/latency_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr int32_t RATE = 44100;
constexpr double SPACING = 22050;
const std::vector<int16_t> CLICK = {0, 200, 9000, 20000, -15000, 3000, -800, 100};

// Eight clicks, click k delayed by trips[k] frames (negative: missing), at the given gain.
std::vector<int16_t> recording(const std::vector<double>& trips, double gain = 1.0) {
    std::vector<int16_t> x(static_cast<size_t>(SPACING * (trips.size() + 1)), 0);
    for (size_t k = 0; k < trips.size(); ++k) {
        if (trips[k] < 0) continue;
        const auto at = static_cast<size_t>(k * SPACING + trips[k]);
        for (size_t i = 0; i < CLICK.size(); ++i)
            x[at + i] = static_cast<int16_t>(CLICK[i] * gain);
    }
    return x;
}

TEST(LatencyCalibration, RoundTripIsTheMedianDistanceFromEachClick) {
    const int32_t onset = click_onset_of(CLICK);
    ASSERT_EQ(onset, 2); // the first sample reaching a quarter of the peak
    struct Case {
        const char* name;
        std::vector<double> trips;
        double gain;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"on the grid", {0, 0, 0, 0, 0, 0, 0, 0}, 1.0, 0.0},
        {"a monitor's 107 ms", std::vector<double>(8, 4719), 1.0, 4719.0},
        {"quiet microphone", std::vector<double>(8, 800), 0.05, 800.0},
        {"one click lost, one echo-late", {800, 800, -1, 800, 801, 2500, 800, 800}, 1.0, 800.0},
        {"too few clicks", {800, 800, 800, -1, -1, -1, -1, -1}, 1.0, std::nullopt},
        {"clicks disagree", {100, 900, 2000, 3000, 4000, 5000, 6000, 7000}, 1.0, std::nullopt},
        {"nothing heard", {-1, -1, -1, -1, -1, -1, -1, -1}, 1.0, std::nullopt},
        {"below the noise floor", std::vector<double>(8, 800), 0.01, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int found = 0;
        const std::optional<double> trip =
            round_trip_from_recording(recording(c.trips, c.gain), SPACING, onset, RATE, 8, &found);
        ASSERT_EQ(trip.has_value(), c.expected.has_value()) << found << " clicks";
        if (trip) EXPECT_NEAR(*trip, *c.expected, 0.5);
    }
}

// A click heard a little before its grid line (the output started a block before the input)
// is a trip below zero when read from below zero, and all but a spacing when read from zero.
TEST(LatencyCalibration, DistancesAreReadFromTheLowestTripGiven) {
    std::vector<int16_t> x(static_cast<size_t>(SPACING * 9), 0);
    for (int k = 1; k <= 8; ++k)
        for (size_t i = 0; i < CLICK.size(); ++i)
            x[static_cast<size_t>(k * SPACING - 441) + i] = CLICK[i];
    const int32_t onset = click_onset_of(CLICK);
    const std::optional<double> early =
        round_trip_from_recording(x, SPACING, onset, RATE, 8, nullptr, -SPACING / 4);
    ASSERT_TRUE(early.has_value());
    EXPECT_NEAR(*early, -441.0, 0.5);
    const std::optional<double> from_zero = round_trip_from_recording(x, SPACING, onset, RATE, 8);
    ASSERT_TRUE(from_zero.has_value());
    EXPECT_NEAR(*from_zero, SPACING - 441.0, 0.5);
}

} // namespace
