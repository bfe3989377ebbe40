// Click sound: the generator makes the committed resource byte for byte, the file has the fixed
// layout and a percussive shape, and the loader refuses every file whose chunks leave its bytes.
#include "audio/click_sound.h"
#include "audio/mixer.h"
#include "tests/audio/audio_test_support.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

// Reads little-endian, low byte first. The top byte is cast before its shift because a value of
// 0x80 or more would otherwise reach the sign bit of int. The caller makes sure that at + 3 is
// inside b.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
// The inverse of u32: 0xFFFFFFFE is stored as FE FF FF FF.
void set_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        b[at + k] = uint8_t(v >> (8 * k));
}

} // namespace

TEST(ClickSound, GeneratorMatchesCommittedResourceAndLayout) {
    const auto bytes = make_click_wav();
    std::ifstream in(SORVANA_SOURCE_DIR "/app/resources/click.wav", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, file) << "regenerate app/resources/click.wav with sorvana-make-click";
    // An ASSERT, because the reads below index up to byte 2709 without a check of their own.
    ASSERT_EQ(bytes.size(), 2736u);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    // The sizes must agree with each other: 8 + 2728 is the whole file of 2736 bytes, the samples
    // end at 44 + 2646 = 2690 where LIST begins, and 2698 + 38 is again 2736.
    EXPECT_EQ(u32(bytes, 4), 2728u);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u32(bytes, 16), 16u);
    EXPECT_EQ(u16(bytes, 20), 1);
    EXPECT_EQ(u16(bytes, 22), 1);
    EXPECT_EQ(u32(bytes, 24), 44100u);
    EXPECT_EQ(u32(bytes, 28), 88200u);
    EXPECT_EQ(u16(bytes, 32), 2);
    EXPECT_EQ(u16(bytes, 34), 16);
    EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
    EXPECT_EQ(u32(bytes, 40), 2646u);
    EXPECT_EQ(std::memcmp(bytes.data() + 2690, "LIST", 4), 0);
    EXPECT_EQ(u32(bytes, 2694), 38u);
    EXPECT_EQ(std::memcmp(bytes.data() + 2698, "INFOISFT", 8), 0);
    EXPECT_EQ(u32(bytes, 2706), 26u);
}

TEST(ClickSound, LoadsAsShortPercussiveClick) {
    audio_test::ReportRecorder reports;
    ASSERT_TRUE(load_click_sound());
    // 2646 data bytes are 1323 samples of 16 bits, 30 ms at 44100 Hz.
    ASSERT_EQ(click_len, 1323);
    int first_2ms = 0, after_28ms = 0;
    for (int k = 0; k < click_len; ++k) {
        const int v = std::abs(int(click_samples[k]));
        // 88 samples are about 2 ms, and 1235 is 1323 - 88, so the two windows have the same
        // length at either end of the click.
        if (k < 88) first_2ms = std::max(first_2ms, v);
        if (k >= 1235) after_28ms = std::max(after_28ms, v);
    }
    int peak = 0;
    for (int k = 0; k < click_len; ++k)
        peak = std::max(peak, std::abs(int(click_samples[k])));
    // The loudest sample of the whole click must lie in its first 2 ms, which gives it a sharp
    // attack.
    EXPECT_EQ(peak, first_2ms);
    EXPECT_LT(after_28ms * 10, first_2ms);
    for (int k = click_len - 8; k < click_len; ++k)
        EXPECT_LT(std::abs(int(click_samples[k])), 50);
    // Two channels of a monitor summed to mono must not wrap.
    EXPECT_LT(2 * peak, 32768);
    EXPECT_TRUE(reports.messages().empty());
}

// Each case damages one thing in a good file, and the loader must refuse it with a single report
// and no click left behind.
TEST(ClickSound, MalformedFilesLeaveNoClick) {
    const auto good = make_click_wav();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back(
        {"shorter than the format size", std::vector<uint8_t>(good.begin(), good.begin() + 19)});
    cases.push_back(
        {"header cut before the data size", std::vector<uint8_t>(good.begin(), good.begin() + 43)});
    auto huge_fmt = good;
    // In 32 bits, 20 + 0xFFFFFFF0 wraps to 4, so a bounds check done in that width would let this
    // size through.
    set_u32(huge_fmt, 16, 0xFFFFFFF0u);
    cases.push_back({"format size near 2^32", huge_fmt});
    auto huge_data = good;
    set_u32(huge_data, 40, 0xFFFFFFFEu);
    cases.push_back({"data size past the end", huge_data});
    auto one_over = good;
    // Gives 2694, which ends at 44 + 2694 = 2738, two bytes past the file.
    set_u32(one_over, 40, 2736 - 44 + 2);
    cases.push_back({"data one sample past the end", one_over});
    auto odd = good;
    // One byte more of format moves the samples from offset 44 to 45, where 16-bit values are
    // misaligned.
    set_u32(odd, 16, 17);
    cases.push_back({"samples at an odd offset", odd});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio_test::ReportRecorder reports;
        // An exact-size heap copy, so that reading past it is caught.
        std::vector<uint8_t> exact(c.bytes);
        exact.shrink_to_fit();
        // A nonzero start value shows that a refused file resets the length and doesn't merely
        // leave it alone.
        click_len = 5;
        EXPECT_FALSE(load_click_sound(exact.empty() ? nullptr : exact.data(), exact.size()));
        EXPECT_EQ(click_len, 0);
        EXPECT_EQ(click_samples, nullptr);
        EXPECT_EQ(reports.messages().size(), 1u);
    }
    // The data chunk reaching exactly the end of the file is fine.
    std::vector<uint8_t> exact(good.begin(), good.begin() + 44 + 2646);
    // Cut at 2690, without the LIST chunk: the full 1323 samples must still load, so the bounds
    // check may not be off by one.
    EXPECT_TRUE(load_click_sound(exact.data(), exact.size()));
    EXPECT_EQ(click_len, 1323);
}
