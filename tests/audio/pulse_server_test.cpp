// The private test server (PulseAudio, or PipeWire when asked for): starts with its null sink
// at the asked rate, answers pactl, takes extra sinks, and can be stopped and started again on
// the same address.
#include "tests/support/pulse_server.h"

#include <cstdlib>
#include <gtest/gtest.h>

using test_support::PulseServer;

TEST(PulseServer, StartsWithNullSinkAtRateAndRestarts) {
    PulseServer server(48000, "fixture_sink");
    ASSERT_TRUE(server.start()) << server.error();
    EXPECT_EQ(std::getenv("PULSE_SERVER"), server.address());
    std::string out;
    ASSERT_EQ(server.pactl({"info"}, &out), 0);
    EXPECT_EQ(out.find("on PipeWire") != std::string::npos, test_support::pipewire_requested())
        << "the server asked for in SORVANA_TEST_SERVER: " << out;
    ASSERT_EQ(server.pactl({"list", "short", "sinks"}, &out), 0);
    EXPECT_NE(out.find("fixture_sink"), std::string::npos) << out;
    EXPECT_NE(out.find("48000Hz"), std::string::npos) << out;

    const int module = server.load_null_sink("extra_sink", 44100, "Extra");
    ASSERT_GE(module, 0);
    ASSERT_EQ(server.pactl({"list", "short", "sources"}, &out), 0);
    EXPECT_NE(out.find("extra_sink.monitor"), std::string::npos) << out;
    EXPECT_TRUE(server.unload_module(module));

    server.stop();
    EXPECT_FALSE(server.running());
    EXPECT_NE(server.pactl({"info"}), 0);
    ASSERT_TRUE(server.start()) << server.error();
    EXPECT_EQ(server.pactl({"info"}), 0);
}
