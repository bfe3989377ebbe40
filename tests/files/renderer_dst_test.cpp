// CRendererDst: the 1 MiB growth rule, whole blocks from offset 0, the byte count, the limit.
#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>
#include <vector>

#include "engine/analysis_state.h"
#include "files/renderer_dst.h"
#include "tests/files/files_fixture.h"

namespace {

// Each test feeds byte blocks to a sink and then checks the global recording it fills: the bytes,
// the capacity, the sink's own count and the caught reports. The recording outlives the sinks, so
// a new sink writes from offset 0 over whatever an earlier one left. Block lengths and limits are
// in bytes, while the recording holds 16-bit samples.
class RendererDstTest : public FilesTest {};

// The pattern repeats only after 256 bytes, because 7 and 256 share no factor, so a block shifted
// by a few bytes fails the comparison. Different seeds tell two blocks apart.
std::vector<uint8_t> ramp(size_t n, uint8_t seed = 0) {
    std::vector<uint8_t> v(n);
    for (size_t k = 0; k < n; ++k)
        v[k] = static_cast<uint8_t>(k * 7 + seed);
    return v;
}

TEST_F(RendererDstTest, GrowsOnlyWhenTheNextBlockWouldNotFit) {
    struct Case {
        const char* name;
        uint32_t first, second; // two blocks
        uint32_t capacity;      // afterwards
    };
    // Capacity is a whole number of steps: 2097153 bytes in one block take it from 1048576 to
    // 3145728 within a single call.
    const Case cases[] = {
        {"exact fill in one block", RECORDING_STEP, 0, RECORDING_STEP},
        {"exact fill in two blocks", RECORDING_STEP - 2, 2, RECORDING_STEP},
        {"one byte more", RECORDING_STEP, 1, 2 * RECORDING_STEP},
        {"one block of two steps and one byte", 2 * RECORDING_STEP + 1, 0, 3 * RECORDING_STEP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Capacity grown by one case would otherwise carry over into the next.
        reset_recording();
        CRendererDst sink;
        const std::vector<uint8_t> a = ramp(c.first, 1), b = ramp(c.second, 2);
        EXPECT_TRUE(sink.receive(a.data(), c.first));
        EXPECT_TRUE(sink.receive(b.data(), c.second));
        EXPECT_EQ(analysis.recording_capacity.load(), c.capacity);
        EXPECT_EQ(sink.byte_count(), c.first + c.second);
        const uint8_t* got = reinterpret_cast<const uint8_t*>(analysis.recording);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), got));
        EXPECT_TRUE(std::equal(b.begin(), b.end(), got + c.first));
    }
    EXPECT_TRUE(caught_failures().empty());
}

TEST_F(RendererDstTest, TwentySecondsGrowOnceAndKeepEveryByteInOrder) {
    // 20 s of 44100 two-byte samples, delivered as exactly 400 blocks of 4410 bytes; the 238th
    // straddles the first 1 MiB.
    const std::vector<uint8_t> all = ramp(1764000, 3);
    CRendererDst sink;
    for (size_t at = 0; at < all.size(); at += 4410)
        ASSERT_TRUE(sink.receive(&all[at], 4410));
    sink.end_of_stream();
    EXPECT_EQ(sink.byte_count(), 1764000u);
    EXPECT_EQ(analysis.recording_capacity.load(), 2097152u);
    EXPECT_TRUE(
        std::equal(all.begin(), all.end(), reinterpret_cast<const uint8_t*>(analysis.recording)));
}

TEST_F(RendererDstTest, EmptyStreamLeavesTheBufferUntouchedAndNewDataStartAtOffsetZero) {
    int16_t* before = analysis.recording;
    // Marker values: index 0 is overwritten by the second sink, index 5 lies past its four bytes.
    analysis.recording[0] = 1234;
    analysis.recording[5] = 5678;
    {
        CRendererDst sink;
        sink.end_of_stream();
        EXPECT_EQ(sink.byte_count(), 0u);
        EXPECT_FALSE(sink.receive("xx", 2)); // nothing after the end
    }
    EXPECT_EQ(analysis.recording, before);
    EXPECT_EQ(analysis.recording[0], 1234);

    CRendererDst sink;
    const int16_t block[2] = {-1, -2};
    EXPECT_TRUE(sink.receive(block, sizeof block));
    EXPECT_EQ(analysis.recording[0], -1);
    EXPECT_EQ(analysis.recording[1], -2);
    EXPECT_EQ(analysis.recording[5], 5678); // beyond the new length: left, no longer counted
}

TEST_F(RendererDstTest, StopsAtTheLimitWithOneReportAndNeverWritesPastTheBuffer) {
    const uint32_t limit = 2 * RECORDING_STEP;
    CRendererDst sink(limit);
    const std::vector<uint8_t> block = ramp(100001 * 2, 9); // an even number of bytes
    uint32_t accepted = 0;
    while (sink.receive(block.data(), static_cast<uint32_t>(block.size())))
        ++accepted;
    // 2097152 / 200002 gives 10 whole blocks. The eleventh returns false, yet its first 97132
    // bytes are stored, so false does not mean that nothing was written.
    EXPECT_EQ(accepted, limit / block.size());
    // A further refused block must not add a second report.
    EXPECT_FALSE(sink.receive(block.data(), 2));
    EXPECT_TRUE(sink.full());
    EXPECT_EQ(sink.byte_count(), limit); // the last block cut to what fits
    EXPECT_EQ(analysis.recording_capacity.load(), limit);
    ASSERT_EQ(caught_failures().size(), 1u);
    EXPECT_EQ(caught_failures()[0].code, uint32_t(EFBIG));
    EXPECT_EQ(caught_failures()[0].line, SITE_RECORDING_GROWTH);
}

TEST_F(RendererDstTest, AFullBufferAtTheLimitTakesNothing) {
    CRendererDst sink(RECORDING_STEP);
    const std::vector<uint8_t> block = ramp(RECORDING_STEP);
    // Reaching the limit exactly still counts as success; only the block after it is refused.
    EXPECT_TRUE(sink.receive(block.data(), RECORDING_STEP)); // fits exactly
    EXPECT_FALSE(sink.receive(block.data(), 2));
    EXPECT_EQ(sink.byte_count(), RECORDING_STEP);
    EXPECT_EQ(caught_failures().size(), 1u);
}

} // namespace
