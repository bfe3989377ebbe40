// Capture packet queue: packets come out in order with their samples intact across the ring's
// wrap, holes stay holes, a packet that does not fit is refused without touching what is stored
// and fits once the reader has made room, and one larger than the whole ring still gets through.
#include "audio/packet_queue.h"

#include <gtest/gtest.h>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// Interleaved frames whose samples count up from first.
std::vector<int16_t> frames_from(int16_t first, uint32_t frames) {
    std::vector<int16_t> v(size_t(frames) * 2);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(CapturePacketQueue, OrderSamplesAndHolesAcrossTheWrap) {
    CapturePacketQueue q;
    q.reset(1000);
    std::vector<int16_t> out;
    CapturePacket p;
    int16_t next = 0;
    // 300-frame packets with a hole after every second one: the sample ring wraps many times.
    for (int round = 0; round < 20; ++round) {
        const auto a = frames_from(next, 300);
        const auto b = frames_from(int16_t(next + 600), 300);
        ASSERT_TRUE(q.push(a.data(), 300));
        ASSERT_TRUE(q.push(b.data(), 300));
        ASSERT_TRUE(q.push(nullptr, 77));
        for (const auto* want : {&a, &b}) {
            ASSERT_TRUE(q.pop(out, p));
            EXPECT_EQ(p.frames, 300u);
            EXPECT_FALSE(p.silent);
            ASSERT_TRUE(std::equal(want->begin(), want->end(), out.begin())) << round;
        }
        ASSERT_TRUE(q.pop(out, p));
        EXPECT_EQ(p.frames, 77u);
        EXPECT_TRUE(p.silent);
        EXPECT_FALSE(q.pop(out, p));
        next = int16_t(next + 1200);
    }
}

TEST(CapturePacketQueue, FullRefusesUntilRoomAndResetEmpties) {
    CapturePacketQueue q;
    q.reset(1000);
    std::vector<int16_t> out;
    CapturePacket p;
    const auto a = frames_from(1, 600);
    const auto b = frames_from(5000, 600);
    ASSERT_TRUE(q.push(a.data(), 600));
    EXPECT_FALSE(q.push(b.data(), 600));  // no room: refused, a untouched
    EXPECT_TRUE(q.push(nullptr, 100000)); // a hole needs no samples
    ASSERT_TRUE(q.pop(out, p));
    ASSERT_TRUE(std::equal(a.begin(), a.end(), out.begin()));
    EXPECT_TRUE(q.push(b.data(), 600)); // room now, and it wraps
    ASSERT_TRUE(q.pop(out, p));
    EXPECT_TRUE(p.silent);
    ASSERT_TRUE(q.pop(out, p));
    ASSERT_TRUE(std::equal(b.begin(), b.end(), out.begin()));

    // Headers run out before samples: many holes fill the header ring.
    int holes = 0;
    while (q.push(nullptr, 1))
        ++holes;
    EXPECT_GT(holes, 0);
    EXPECT_FALSE(q.push(a.data(), 1));
    q.reset(1000);
    EXPECT_FALSE(q.pop(out, p));
    EXPECT_TRUE(q.push(a.data(), 600));
}

TEST(CapturePacketQueue, PacketLargerThanTheRingGetsThroughOnceEmpty) {
    CapturePacketQueue q;
    q.reset(100);
    std::vector<int16_t> out;
    CapturePacket p;
    const auto small = frames_from(1, 50);
    const auto big = frames_from(7, 4000);
    ASSERT_TRUE(q.push(small.data(), 50));
    EXPECT_FALSE(q.push(big.data(), 4000)); // waits behind the stored packet
    ASSERT_TRUE(q.pop(out, p));
    ASSERT_TRUE(q.push(big.data(), 4000));
    ASSERT_TRUE(q.pop(out, p));
    EXPECT_EQ(p.frames, 4000u);
    ASSERT_TRUE(std::equal(big.begin(), big.end(), out.begin()));
}

TEST(CapturePacketQueue, WriterAndReaderThreadsLoseNothing) {
    CapturePacketQueue q;
    q.reset(2048);
    constexpr int PACKETS = 20000;
    std::thread writer([&q] {
        for (int k = 0; k < PACKETS;) {
            const uint32_t frames = 1 + uint32_t(k % 700);
            const auto v = frames_from(int16_t(k), frames);
            if (q.push(v.data(), frames))
                ++k;
            else
                std::this_thread::yield();
        }
    });
    std::vector<int16_t> out;
    CapturePacket p;
    for (int k = 0; k < PACKETS;) {
        if (!q.pop(out, p)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(p.frames, 1 + uint32_t(k % 700));
        const auto want = frames_from(int16_t(k), p.frames);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin())) << k;
        ++k;
    }
    writer.join();
}

} // namespace
