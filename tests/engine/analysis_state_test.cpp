// Analysis state and sample pipeline: sizes per rate, the saturated mono sum, hop levels and the
// threshold, history wrap, silent packets, capture finish, the offline pass, recording growth and
// clear.
#include "engine/analysis_state.h"
#include "engine/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Drives the global analysis state through its own functions and then reads its counters, ring,
// histories and recording back directly. SetUp resets that global before each test, so tests can
// set fields freely. Mono samples become stereo frames with a silent right channel; capacity is
// reserved first, then the packet is fed, and hops are closed as samples arrive. The fixture's
// range belongs to the hop in progress and lives across feeds, so a partial hop left by one feed
// continues in the next.
class Pipeline : public ::testing::Test {
  protected:
    void SetUp() override { reset(44100); }
    static void reset(int32_t rate) { analysis_reset(rate); }
    // Feeds mono samples as stereo frames (s, 0) in one packet.
    void feed(const std::vector<int16_t>& mono) {
        std::vector<int16_t> frames;
        for (int16_t s : mono)
            frames.insert(frames.end(), {s, 0});
        analysis_reserve_recording(static_cast<uint32_t>(mono.size()));
        analysis_feed_packet(range, frames.data(), static_cast<uint32_t>(mono.size()), false);
    }
    void feed_constant(int16_t s, uint32_t count) { feed(std::vector<int16_t>(count, s)); }
    HopRange range;
};

TEST_F(Pipeline, SizesAtCommonRates) {
    struct Row {
        int32_t rate;
        uint32_t fft, hop, history;
        int32_t lag_bins;
    };
    // The rows follow from the rate with truncating division. The hop is rate / 100, so 11025
    // gives 110. The history is the number of hops in 600 s: 11025 * 600 / 110 = 60136, while
    // rates that divide evenly give 60000. The lag bins are rate / 55, so 44100 gives 801. The FFT
    // size is a power of two that spans at least 0.128 s.
    const Row rows[] = {
        {8000, 1024, 80, 60000, 145},       {11025, 2048, 110, 60136, 200},
        {16000, 2048, 160, 60000, 290},     {22050, 4096, 220, 60136, 400},
        {32000, 4096, 320, 60000, 581},     {44100, 8192, 441, 60000, 801},
        {48000, 8192, 480, 60000, 872},     {96000, 16384, 960, 60000, 1745},
        {192000, 32768, 1920, 60000, 3490},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rate);
        // There is no reset between rows, so the buffers must first shrink from the 44100 sizes of
        // SetUp and then grow again with the rate.
        analysis_setup(r.rate);
        EXPECT_EQ(analysis.fft_size, r.fft);
        EXPECT_EQ(analysis.hop_size, static_cast<int32_t>(r.hop));
        EXPECT_EQ(analysis.history_len, r.history);
        EXPECT_EQ(analysis.lag_hist_size, r.lag_bins);
        EXPECT_EQ(analysis.redraw_interval, r.hop);
        EXPECT_EQ(analysis.ring.size(), r.fft);
        // The root is truncated: 2048 gives 45 + 3 = 48 entries.
        EXPECT_EQ(analysis.fft.ip.size(), uint32_t(std::sqrt(double(r.fft))) + 3);
        EXPECT_EQ(analysis.fft.w.size(), r.fft * 5 / 4);
        // One entry more than the bin count, so that lag_hist_size itself is a valid index.
        EXPECT_EQ(analysis.estimator_work.autocorrelation.lag_hist.size(), size_t(r.lag_bins) + 1);
        EXPECT_EQ(analysis.pitch_history.size(), r.history);
        EXPECT_EQ(analysis.volume_history.size(), r.history);
    }
}

// What every fixture relies on: after a reset nothing of the last test's state is left.
TEST_F(Pipeline, ResetLeavesNothingOfTheLastRun) {
    analysis.vol_threshold = 1;
    analysis.recording_enabled = true;
    analysis.capturing = true;
    analysis.clear_requested = true;
    analysis.device_setup_stale = true;
    analysis.play_pos = 5;
    analysis_open_recording();
    analysis.capturing = false;
    // 20000 samples make 45 hops of 441 with 155 left over, and take the 8192-sample ring round
    // twice to position 3616. The hop index, hop fill and ring position are therefore all non-zero
    // before the reset.
    feed_constant(9000, 20000);
    analysis.capturing = true;
    // Guards the checks below: had no hop ended, finding zeros after the reset would prove little.
    ASSERT_GT(analysis.hop_index.load(), 0u);
    analysis_reset(48000);
    EXPECT_EQ(analysis.sample_rate, 48000);
    EXPECT_EQ(analysis.recording, nullptr);
    EXPECT_EQ(analysis.recording_capacity.load(), RECORDING_STEP);
    EXPECT_EQ(analysis.recorded_len.load(), 0u);
    EXPECT_FALSE(analysis.recording_full);
    EXPECT_FALSE(analysis.recording_enabled.load());
    EXPECT_FALSE(analysis.capturing.load());
    EXPECT_FALSE(analysis.playing.load());
    EXPECT_FALSE(analysis.clear_requested.load());
    EXPECT_FALSE(analysis.device_setup_stale.load());
    EXPECT_EQ(analysis.vol_threshold.load(), DEFAULT_VOL_THRESHOLD);
    EXPECT_EQ(analysis.play_pos.load(), 0u);
    EXPECT_EQ(analysis.hop_index.load(), 0u);
    EXPECT_EQ(analysis.hop_fill, 0);
    EXPECT_EQ(analysis.ring_pos, 0u);
    for (int16_t s : analysis.ring)
        ASSERT_EQ(s, 0);
    for (uint16_t v : analysis.volume_history)
        ASSERT_EQ(v, 0);
}

TEST_F(Pipeline, SetupForALowerRateBringsRingPosIntoTheSmallerRing) {
    // Valid in the ring of 8192 samples at 44100 Hz but past the end of the 1024-sample ring at
    // 8000 Hz. Left as it is, the next sample would be written outside the ring.
    analysis.ring_pos = 5000;
    analysis.hop_index = 12;
    analysis_setup(8000);
    EXPECT_LT(analysis.ring_pos, analysis.fft_size);
    EXPECT_EQ(analysis.hop_index.load(), 12u); // counters stay
    for (int16_t s : analysis.ring)
        ASSERT_EQ(s, 0);
    for (double p : analysis.pitch_history)
        ASSERT_EQ(p, 0.0);
}

TEST(MonoSample, SumsExactlyAndSaturatesWhatDoesNotFit) {
    struct Case {
        int16_t left, right, mono;
    };
    // The pairs sit on both sides of each limit: 16384 + 16383 = 32767 and -16384 - 16384 = -32768
    // just fit, while 32767 + 1 and -32768 - 1 are one too far and must stay at the limit.
    for (Case c : {Case{20000, 20000, 32767}, Case{-32768, -1, -32768}, Case{32767, 1, 32767},
                   Case{-20000, -20000, -32768}, Case{16384, 16383, 32767},
                   Case{-16384, -16384, -32768}, Case{-1, 1, 0}, Case{100, -300, -200}}) {
        EXPECT_EQ(mono_sample(c.left, c.right), c.mono) << c.left << " + " << c.right;
    }
}

// A full-scale square on both channels: wrapped sums would turn the peaks into -2 and 2 and give
// the hop a level of 4; saturated they keep the square and its full level.
TEST_F(Pipeline, FullScaleStereoSquareClipsInsteadOfWrapping) {
    std::vector<int16_t> frames;
    for (int k = 0; k < analysis.hop_size; ++k) {
        const int16_t s = (k / 50) % 2 ? int16_t{-32767} : int16_t{32767};
        frames.insert(frames.end(), {s, s});
    }
    analysis.recording_enabled = true;
    analysis_open_recording();
    analysis_reserve_recording(static_cast<uint32_t>(analysis.hop_size));
    analysis_feed_packet(range, frames.data(), static_cast<uint32_t>(analysis.hop_size), false);
    ASSERT_EQ(analysis.hop_index.load(), 1u);
    // The sums of 65534 and -65534 saturate to 32767 and -32768, whose distance of 65535 is also
    // the largest value a uint16_t level can hold.
    EXPECT_EQ(analysis.volume_history[0], 65535);
    EXPECT_EQ(analysis.recording[0], 32767);
    EXPECT_EQ(analysis.recording[50], -32768);
}

// With 入力を平均する the same square keeps its shape at the channels' own level: the ring, the
// recording and the hop's level hold the mean, which never saturates.
TEST_F(Pipeline, AveragedInputKeepsAFullScaleStereoSquareUnclipped) {
    EXPECT_EQ(mono_average(32767, 32767), 32767);
    EXPECT_EQ(mono_average(-32768, -32768), -32768);
    // The sum is -1, and its half is rounded down to -1; division truncating toward zero would
    // give 0. The next case, 3 / 2 = 1, is rounded down as well.
    EXPECT_EQ(mono_average(-32768, 32767), -1);
    EXPECT_EQ(mono_average(3, 0), 1);
    std::vector<int16_t> frames;
    for (int k = 0; k < analysis.hop_size; ++k) {
        // The right channel gets half of the left, so the mean of 20000 and 10000 is 15000 and
        // differs from either channel and from their sum of 30000. The level is then 15000 + 15000
        // = 30000.
        const int16_t s = (k / 50) % 2 ? int16_t{-20000} : int16_t{20000};
        frames.insert(frames.end(), {s, int16_t(s / 2)});
    }
    settings.input_average = true;
    analysis.recording_enabled = true;
    analysis_open_recording();
    analysis_reserve_recording(static_cast<uint32_t>(analysis.hop_size));
    analysis_feed_packet(range, frames.data(), static_cast<uint32_t>(analysis.hop_size), false);
    // settings is a separate global from analysis. It is put back before the ASSERT below, because
    // a failing ASSERT leaves the test at once and could leave averaging on for later tests.
    settings.input_average = false;
    ASSERT_EQ(analysis.hop_index.load(), 1u);
    EXPECT_EQ(analysis.volume_history[0], 30000);
    EXPECT_EQ(analysis.recording[0], 15000);
    EXPECT_EQ(analysis.recording[50], -15000);
    EXPECT_EQ(analysis.ring[50], -15000);
}

TEST_F(Pipeline, HopLevels) {
    struct Case {
        const char* name;
        std::vector<int16_t> samples; // repeated to fill the hop
        uint16_t level;
    };
    // The level is the largest sample minus the smallest, with zero counted as a member of every
    // hop. {100, 3000, 20} gives 3000 - 0 and not 2980, and {-1200, 800} gives 800 + 1200 = 2000.
    // Silence after full scale also shows that the range starts afresh at each hop.
    const Case cases[] = {
        {"all positive: largest sample", {100, 3000, 20}, 3000},
        {"all negative: minus the smallest", {-5, -4000, -70}, 4000},
        {"full scale", {32767, -32768}, 65535},
        {"silence", {0}, 0},
        {"mixed", {-1200, 800}, 2000},
    };
    uint32_t hop = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> samples;
        // 441 samples are exactly one hop at 44100 Hz, so each case ends one hop and leaves
        // nothing pending for the next.
        while (samples.size() < 441)
            samples.push_back(c.samples[samples.size() % c.samples.size()]);
        feed(samples);
        ASSERT_EQ(analysis.hop_index.load(), ++hop);
        EXPECT_EQ(analysis.volume_history[hop - 1], c.level);
    }
}

TEST_F(Pipeline, ThresholdDecidesWhichHopsAreEstimated) {
    // A 441 Hz tone of peak 4000: level 8000 (it reaches both extremes within a hop).
    std::vector<int16_t> tone(441 * 20);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lround(4000 * std::sin(2 * M_PI * i / 100.0)));
    struct Case {
        int32_t threshold;
        bool estimated;
    };
    // A hop is estimated when its level is at least the threshold: 8000 passes at 8000 and fails
    // at 8001. Zero and negative thresholds let every level through, and 65536 lies above any
    // level a uint16_t can hold.
    for (Case c : {Case{8000, true}, Case{8001, false}, Case{0, true}, Case{-5, true},
                   Case{65535, false}, Case{65536, false}}) {
        SCOPED_TRACE(c.threshold);
        analysis.vol_threshold = c.threshold;
        const uint32_t before = analysis.hop_index;
        feed(tone);
        const uint32_t last = analysis.hop_index - 1;
        ASSERT_EQ(last, before + 19);
        ASSERT_EQ(analysis.volume_history[last], 8000);
        const double p = analysis.pitch_history[last];
        if (c.estimated) {
            EXPECT_GE(p, 441.0);
            EXPECT_LE(p, 442.0);
        } else {
            // A hop below the threshold gets 0, which tells it apart from an estimated hop without
            // a pitch, stored as NaN.
            EXPECT_EQ(p, 0.0);
        }
    }
}

TEST_F(Pipeline, SilentHopBelowThresholdStoresZeroAndEstimatedSilenceIsNan) {
    feed_constant(0, 441);
    EXPECT_EQ(analysis.pitch_history[0], 0.0);
    // Level 0 now reaches the threshold, so the estimator runs on silence and reports no pitch as
    // NaN.
    analysis.vol_threshold = 0;
    feed_constant(0, 441);
    EXPECT_TRUE(std::isnan(analysis.pitch_history[1]));
}

TEST_F(Pipeline, HopAtHistoryLenOverwritesHopZero) {
    analysis_setup(8000); // 80-sample hops, 60000 entries
    // No level can reach 65536, so the sixty thousand hops below pass without the cost of an
    // estimate.
    analysis.vol_threshold = 65536;
    feed_constant(123, 80);
    EXPECT_EQ(analysis.volume_history[0], 123);
    // Together with the first hop this fills entries 0 to 59999. Hop 60000 is then stored at 60000
    // % 60000 = 0, and entry 1 keeps its 7.
    std::vector<int16_t> quiet(80 * 59999, 7);
    feed(quiet);
    ASSERT_EQ(analysis.hop_index.load(), 60000u);
    EXPECT_EQ(analysis.volume_history[0], 123);
    feed_constant(-900, 80);
    EXPECT_EQ(analysis.hop_index.load(), 60001u);
    EXPECT_EQ(analysis.volume_history[0], 900);
    EXPECT_EQ(analysis.volume_history[1], 7);
}

TEST_F(Pipeline, SilentPacketEndsOneHopWithZerosEverywhere) {
    analysis.recording_enabled = true;
    analysis_open_recording();
    feed_constant(555, 441); // hop 0, and ring/recording hold non-zero samples
    // With 99 everywhere, zeros written by the silent packet can be told from zeros that were
    // there since the reset. Entry 882, just past the packet, must still be 99.
    std::fill(analysis.ring.begin(), analysis.ring.end(), 99);
    analysis_reserve_recording(441);
    analysis_feed_packet(range, nullptr, 441, true); // the data are never read
    analysis.recorded_len.load(std::memory_order_acquire);
    ASSERT_EQ(analysis.hop_index.load(), 2u);
    EXPECT_EQ(analysis.volume_history[1], 0);
    EXPECT_EQ(analysis.pitch_history[1], 0.0);
    // Silence is recorded as zeros, not skipped, so positions in the recording stay in step with
    // the hops.
    EXPECT_EQ(analysis.recorded_len.load(), 882u);
    for (uint32_t k = 441; k < 882; ++k)
        ASSERT_EQ(analysis.recording[k], 0) << k;
    for (uint32_t k = 441; k < 882; ++k)
        ASSERT_EQ(analysis.ring[k], 0) << k;
    EXPECT_EQ(analysis.ring[882], 99);
    EXPECT_EQ(analysis.ring_pos, 882u);
}

TEST_F(Pipeline, FinishCaptureDropsThePartialHop) {
    analysis.recording_enabled = true;
    analysis_open_recording();
    // 1000 = 2 * 441 + 118, so two hops end and 118 samples are pending. Finishing takes those 118
    // off the recording again, which leaves a whole number of hops: 882 samples.
    feed_constant(10, 1000);
    EXPECT_EQ(analysis.recorded_len.load(), 1000u);
    EXPECT_EQ(analysis.hop_fill, 118);
    analysis_finish_capture();
    EXPECT_EQ(analysis.recorded_len.load(), 882u);
    EXPECT_EQ(analysis.hop_index.load(), 2u);
    EXPECT_EQ(analysis.hop_fill, 0);
    EXPECT_EQ(analysis.redraw_count, 0u);
}

TEST_F(Pipeline, OfflinePassLeavesThePartialHopPending) {
    analysis_open_recording();
    struct Case {
        uint32_t n, hops;
        int32_t fill;
    };
    // The 441 case follows one that leaves 440 samples pending. Its fill of 0 and single hop hold
    // only if each pass starts with an empty hop.
    for (Case c : {Case{1000, 2, 118}, Case{440, 0, 440}, Case{441, 1, 0}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.n);
        for (uint32_t k = 0; k < c.n; ++k)
            analysis.recording[k] = static_cast<int16_t>(k);
        // A stale count that the pass must replace: it numbers hops from 0 and does not continue
        // from 55.
        analysis.hop_index = 55;
        analysis_scan_recording(c.n);
        EXPECT_EQ(analysis.hop_index.load(), c.hops);
        EXPECT_EQ(analysis.hop_fill, c.fill);
        EXPECT_EQ(analysis.recorded_len.load(), c.n);
    }
    // The pass does not append: the recording is its input.
    EXPECT_EQ(analysis.recorded_len.load(), 0u);
}

TEST_F(Pipeline, OfflinePassKeepsTheRingsEarlierSamples) {
    analysis_open_recording();
    std::fill(analysis.ring.begin(), analysis.ring.end(), 321);
    // The pass writes on from the current position, so the 441 samples land in entries 100 to 540
    // and both neighbours keep 321. The level of 5 shows that those older samples do not count
    // toward the hop.
    analysis.ring_pos = 100;
    for (uint32_t k = 0; k < 441; ++k)
        analysis.recording[k] = 5;
    analysis_scan_recording(441);
    EXPECT_EQ(analysis.ring_pos, 541u);
    EXPECT_EQ(analysis.ring[99], 321);
    EXPECT_EQ(analysis.ring[100], 5);
    EXPECT_EQ(analysis.ring[541], 321);
    EXPECT_EQ(analysis.volume_history[0], 5);
}

TEST_F(Pipeline, RecordingGrowsAtThePacketThatWouldReachHalfTheCapacity) {
    analysis.recording_enabled = true;
    analysis_open_recording();
    ASSERT_EQ(analysis.recording_capacity.load(), 1048576u);
    // Setting the length directly avoids feeding half a million samples. The block holds capacity
    // / 2 samples, here 524288, and growth is due as soon as length plus packet reaches that
    // number.
    analysis.recorded_len = 524288 - 442;
    analysis_reserve_recording(441); // 524287: still below
    EXPECT_EQ(analysis.recording_capacity.load(), 1048576u);
    analysis_reserve_recording(442); // reaches 524288: one step
    EXPECT_EQ(analysis.recording_capacity.load(), 2097152u);
    // Half the capacity is now 1048576, and 523846 + 442 is well below it.
    analysis_reserve_recording(442); // one step per packet
    EXPECT_EQ(analysis.recording_capacity.load(), 2097152u);
    // The grown part is zeroed and appending continues past the old end.
    EXPECT_EQ(analysis.recording[600000], 0);
    feed_constant(77, 1000);
    EXPECT_EQ(analysis.recorded_len.load(), 524288u - 442 + 1000);
    EXPECT_EQ(analysis.recording[524288 + 100], 77);
}

TEST_F(Pipeline, RecordingStopsAtTheCapacityLimitWithOneReport) {
    // The report hook is assigned a lambda without captures, so the count must be static. It is
    // set to 0 on each run because a static keeps its value when the test is repeated in one
    // process.
    static int reports = 0;
    reports = 0;
    analysis_report = [](uint32_t, int32_t line) {
        EXPECT_EQ(line, SITE_RECORDING_GROWTH);
        ++reports;
    };
    analysis.recording_enabled = true;
    analysis_open_recording();
    // Pretend the buffer is at its last step: no growth, appending stops, one report.
    analysis.recording_capacity = RECORDING_CAPACITY_MAX;
    analysis.recorded_len = RECORDING_CAPACITY_MAX / 2;
    analysis_reserve_recording(441);
    // The second call meets the same full buffer but must not report again.
    analysis_reserve_recording(441);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(analysis.recording_full);
    EXPECT_EQ(analysis.recording_capacity.load(), RECORDING_CAPACITY_MAX);
    analysis.recording_capacity = RECORDING_STEP; // the real block is one step long
    analysis.recorded_len = 0;
    // The hook is global and would otherwise go on counting reports raised by later tests.
    analysis_report = nullptr;
}

TEST_F(Pipeline, ClearRestartsTheTimelineAtHopZero) {
    analysis.recording_enabled = true;
    analysis_open_recording();
    // Leaves 10 samples of 1000 pending, so the clear has a partial hop to drop as well as three
    // finished ones.
    feed_constant(1000, 441 * 3 + 10);
    analysis_clear();
    EXPECT_EQ(analysis.hop_index.load(), 0u);
    EXPECT_EQ(analysis.ring_pos, 0u);
    EXPECT_EQ(analysis.recorded_len.load(), 0u);
    EXPECT_EQ(analysis.hop_fill, 0);
    // analysis_clear is not given the range, so its owner has to restart it. With the old maximum
    // of 1000 from the pending samples, the next level would be 1000 + 2500 = 3500.
    range = HopRange{};
    feed_constant(-2500, 441);
    EXPECT_EQ(analysis.hop_index.load(), 1u);
    EXPECT_EQ(analysis.volume_history[0], 2500);
    EXPECT_EQ(analysis.volume_history[1], 1000); // older entries stay, unread
    EXPECT_EQ(analysis.recorded_len.load(), 441u);
}

TEST_F(Pipeline, ClearDuringCaptureWaitsForTheCaptureThread) {
    feed_constant(1000, 441 * 2 + 5);
    range.max = 1000;
    analysis.capturing = true;
    // While capturing is set, the clear only leaves a request. The capture thread carries it out
    // between packets with its own range, so the counters and the range restart together.
    analysis_clear();
    EXPECT_EQ(analysis.hop_index.load(), 2u); // only requested
    EXPECT_TRUE(analysis_apply_clear_request(range));
    EXPECT_EQ(analysis.hop_index.load(), 0u);
    EXPECT_EQ(analysis.hop_fill, 0);
    EXPECT_EQ(range.max, 0);
    // The first call used up the request, so one clear is applied once.
    EXPECT_FALSE(analysis_apply_clear_request(range));
    analysis.capturing = false;
}

} // namespace

// Packets of any length, ending anywhere in a hop or past the ring's end, and holes, leave the
// state exactly as the same samples pushed one by one: ring, position, hop fill and range,
// levels, pitches (the estimate sees the ring at each hop's end) and the recording, also when
// the recording fills in the middle of a packet.
TEST(PacketFeed, AnyPacketLengthsEqualTheSampleBySampleFeed) {
    struct Case {
        const char* name;
        std::vector<uint32_t> packets; // frame counts; 0 stands for a hole of 300 frames
        uint32_t recording_room;       // samples the recording may hold
    };
    // 8191 and 8193 lie on either side of the ring's 8192 samples, and 440 and 442 on either side
    // of a hop. In the last case 1000 + 123 samples fit, and the room of 2500 runs out 1377
    // samples into the 4410 packet.
    const Case cases[] = {
        {"hop-sized", {441}, 1u << 20},
        {"short and long", {1, 7, 440, 442, 1000, 8191, 8193, 5}, 1u << 20},
        {"holes between", {300, 0, 141, 0, 0, 882, 13}, 1u << 20},
        {"recording fills mid-packet", {1000, 123, 4410}, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A tone with a slow rise, loud enough for an estimate at every hop.
        std::vector<int16_t> mono(60000);
        for (size_t k = 0; k < mono.size(); ++k)
            mono[k] = int16_t(std::lround((2000 + 0.3 * double(k)) *
                                          std::sin(2 * M_PI * 220.0 * double(k) / 44100)));
        // A copy of everything compared, needed because both runs use the one global state and the
        // second resets it.
        struct Result {
            std::vector<int16_t> ring, recording;
            uint32_t ring_pos, hop_index;
            int32_t hop_fill;
            HopRange range;
            std::vector<uint16_t> levels;
            std::vector<double> pitches;
        };
        const auto run = [&](bool by_packet) {
            analysis_reset(44100);
            analysis.recording_enabled = true;
            analysis_open_recording();
            // The capacity is twice the number of samples that fit. The cap at RECORDING_STEP / 2
            // keeps it within the block just opened, and since nothing is reserved here, the
            // recording stops at that room instead of growing.
            analysis.recording_capacity = 2 * std::min(c.recording_room, RECORDING_STEP / 2);
            HopRange range;
            size_t at = 0;
            // The list of packets repeats until the tone is used up, and the last packet is cut to
            // what remains.
            for (size_t p = 0; at < mono.size(); p = (p + 1) % c.packets.size()) {
                const bool hole = c.packets[p] == 0;
                const uint32_t n = static_cast<uint32_t>(
                    std::min<size_t>(hole ? 300 : c.packets[p], mono.size() - at));
                // The right channel stays 0, so the mono sum equals the left sample and the
                // sample-by-sample run can push that directly. A hole pushes zeros there, and both
                // runs skip the same stretch of the tone.
                std::vector<int16_t> frames(2 * size_t(n));
                for (uint32_t k = 0; k < n; ++k)
                    frames[2 * k] = hole ? 0 : mono[at + k];
                if (by_packet) {
                    analysis_feed_packet(range, hole ? nullptr : frames.data(), n, hole);
                } else {
                    for (uint32_t k = 0; k < n; ++k)
                        analysis_push_sample(range, frames[2 * k], true);
                }
                at += n;
            }
            Result r{analysis.ring,
                     std::vector<int16_t>(analysis.recording,
                                          analysis.recording + analysis.recorded_len.load()),
                     analysis.ring_pos,
                     analysis.hop_index.load(),
                     analysis.hop_fill,
                     range,
                     std::vector<uint16_t>(analysis.volume_history.begin(),
                                           analysis.volume_history.begin() + 150),
                     std::vector<double>(analysis.pitch_history.begin(),
                                         analysis.pitch_history.begin() + 150)};
            // Only after the recorded samples have been copied into the result.
            analysis_free_recording();
            return r;
        };
        const Result one = run(false), packets = run(true);
        EXPECT_EQ(packets.ring, one.ring);
        EXPECT_EQ(packets.recording, one.recording);
        // Checks the length against the expected one, 2500 or 60000, since two runs that stopped
        // at the same wrong place would still equal each other.
        EXPECT_EQ(packets.recording.size(), std::min<size_t>(c.recording_room, mono.size()));
        EXPECT_EQ(packets.ring_pos, one.ring_pos);
        EXPECT_EQ(packets.hop_index, one.hop_index);
        EXPECT_EQ(packets.hop_fill, one.hop_fill);
        EXPECT_EQ(packets.range.max, one.range.max);
        EXPECT_EQ(packets.range.min, one.range.min);
        EXPECT_EQ(packets.levels, one.levels);
        ASSERT_EQ(packets.pitches.size(), one.pitches.size());
        for (size_t h = 0; h < one.pitches.size(); ++h) // bitwise: NaN equals NaN here
            ASSERT_EQ(std::memcmp(&packets.pitches[h], &one.pitches[h], sizeof(double)), 0) << h;
    }
}
