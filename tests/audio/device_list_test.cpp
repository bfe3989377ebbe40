// Device lists from a private server: the default entry first, then the server's sources
// (monitors included) and sinks in its order under their descriptions, server names aligned
// with the entries, over-long descriptions cut to 127 characters with one report each.
#include "audio/device_list.h"
#include "tests/audio/audio_test_support.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace audio_test;
using namespace std::chrono_literals;
using test_support::PulseServer;

namespace {

// Second column of "pactl list short sources|sinks", in the server's order.
std::vector<std::string> server_names(PulseServer& server, const char* kind) {
    std::string out;
    EXPECT_EQ(server.pactl({"list", "short", kind}, &out), 0);
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream cols(line);
        std::string index, name;
        cols >> index >> name;
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

size_t utf8_chars(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

} // namespace

TEST(DeviceList, ServerOrderDescriptionsAndCuts) {
    PulseServer server(44100, "list_sink");
    ASSERT_TRUE(server.start()) << server.error();
    const std::string long_ascii(200, 'x');
    std::string long_utf8;
    for (int k = 0; k < 130; ++k)
        long_utf8 += "\xC3\xA9"; // é
    ASSERT_GE(server.load_null_sink("second_sink", 48000, "Second"), 0);
    ASSERT_GE(server.load_null_sink("long_sink", 44100, long_ascii), 0);
    ASSERT_GE(server.load_null_sink("utf8_sink", 44100, long_utf8), 0);
    ReportRecorder reports;
    ASSERT_TRUE(enumerate_capture_devices());
    ASSERT_TRUE(enumerate_render_devices());

    struct List {
        const char* kind;
        const std::vector<std::string>& names;
        const std::vector<std::string>& ids;
    };
    for (const List& l : {List{"sources", capture_device_names, capture_source_names},
                          List{"sinks", render_device_names, render_sink_names}}) {
        SCOPED_TRACE(l.kind);
        const auto expected = server_names(server, l.kind);
        ASSERT_EQ(l.names.size(), expected.size() + 1);
        ASSERT_EQ(l.ids.size(), l.names.size());
        EXPECT_EQ(l.names[0], "Default Multimedia Device");
        EXPECT_EQ(l.ids[0], "");
        EXPECT_EQ(std::vector<std::string>(l.ids.begin() + 1, l.ids.end()), expected);
        for (const auto& name : l.names)
            EXPECT_LE(utf8_chars(name), 127u) << name;
    }
    const auto entry = [](const std::string& id) {
        for (size_t k = 0; k < capture_source_names.size(); ++k)
            if (capture_source_names[k] == id) return capture_device_names[k];
        return std::string("<missing>");
    };
    EXPECT_EQ(entry("second_sink.monitor"), "Monitor of Second");
    EXPECT_EQ(entry("long_sink.monitor"), ("Monitor of " + long_ascii).substr(0, 127));
    EXPECT_EQ(utf8_chars(entry("utf8_sink.monitor")), 127u);
    EXPECT_EQ(render_device_names[3], long_ascii.substr(0, 127));
    EXPECT_EQ(render_device_names[4], long_utf8.substr(0, 254));
    // Four over-long names (two monitors, two sinks), one report each.
    EXPECT_EQ(reports.count("code : 8007007a "), 4);
    EXPECT_EQ(reports.count(":1323)"), 4);
    EXPECT_EQ(reports.messages().size(), 4u);
    server.stop();
}
