// The failure message: its format, the name table, code and line printing, the cuts on
// character boundaries, and reports from two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "audio/failure_report.h"

namespace {

// The expected strings are written out in full, so they fix the spacing too. A table name brings
// its own trailing space while a library text is used as given, which is why "Format refused" runs
// straight into the bracket.
TEST(FailureMessage, FormatTable) {
    struct Case {
        uint32_t code;
        // An empty text lets the name from the table stand in; a text that is present wins over
        // the name, as the two 0x88890008 rows show.
        const char* system_text;
        int32_t line;
        const char* expected;
    };
    const Case cases[] = {
        {0x88890008, "", 2838, "code : 88890008 AUDCLNT_E_UNSUPPORTED_FORMAT (sorvana.cpp:2838)"},
        {0x88890008, "Format refused", 7, "code : 88890008 Format refused(sorvana.cpp:7)"},
        {0x80070057, "", 1, "code : 80070057 E_INVALIDARG (sorvana.cpp:1)"},
        {0x80004003, "", 1, "code : 80004003 E_POINTER (sorvana.cpp:1)"},
        {0x8007000E, "", 1, "code : 8007000e E_OUTOFMEMORY (sorvana.cpp:1)"},
        {0x88890020, "", 1, "code : 88890020 AUDCLNT_E_INVALID_DEVICE_PERIOD (sorvana.cpp:1)"},
        {0x88890001, "", 2597, "code : 88890001 (sorvana.cpp:2597)"}, // audio code, no name
        {0x1234abcd, "", 2597, "code : 1234abcd (sorvana.cpp:2597)"},
        {5, "", 2630, "code : 5 (sorvana.cpp:2630)"},
        {0, "", 2630, "code : 0 (sorvana.cpp:2630)"},
        {0xFFFFFFEA, "Invalid argument", 2796,
         "code : ffffffea Invalid argument(sorvana.cpp:2796)"},
        {2, "No such file or directory", -1, "code : 2 No such file or directory(sorvana.cpp:-1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_failure_message(c.code, c.system_text, c.line), c.expected) << c.code;
}

TEST(FailureMessage, FileFailuresEndWithTheFileName) {
    struct Case {
        const char* path;
        const char* text;
    };
    // Slash and backslash both end a folder. A path that ends in a separator has no last part, so
    // the whole path is kept.
    for (Case c : {Case{"/home/u/song.mp3", "Invalid data: song.mp3"},
                   Case{"song.mp3", "Invalid data: song.mp3"},
                   Case{"C:\\Music\\歌.wav", "Invalid data: 歌.wav"},
                   Case{"/tmp/folder/", "Invalid data: /tmp/folder/"}}) {
        EXPECT_EQ(text_naming_file("Invalid data", c.path), c.text) << c.path;
    }
}

TEST(FailureMessage, NameTableHasExactlyTheKnownCodes) {
    EXPECT_EQ(failure_code_name(0x88890010), "AUDCLNT_E_SERVICE_NOT_RUNNING ");
    EXPECT_EQ(failure_code_name(0x8889000A), "AUDCLNT_E_DEVICE_IN_USE ");
    // A code without a name gives an empty string, not a placeholder, so a message can append the
    // result unconditionally.
    for (uint32_t code : {0x88890005u, 0x88890009u, 0x88890011u, 0x80004005u, 5u})
        EXPECT_EQ(failure_code_name(code), "") << std::hex << code;
}

TEST(FailureMessage, LongTextsAreCutOnCharacterBoundaries) {
    // The library text is limited to 160 characters, counted as characters, not bytes.
    const std::string ascii(300, 'x');
    // Only the library text is shortened: the code before it and the file and line after it must
    // survive whole.
    const std::string message = format_failure_message(1, ascii, 9);
    EXPECT_EQ(message, "code : 1 " + std::string(160, 'x') + "(sorvana.cpp:9)");

    std::string accented;
    for (int k = 0; k < 300; ++k)
        accented += "\xC3\xA9"; // é, two bytes
    // 300 characters are 600 bytes here, and 160 of them are 320 bytes; a limit counted in bytes
    // would keep just 80.
    const std::string cut = format_failure_message(1, accented, 9);
    std::string expected_text;
    for (int k = 0; k < 160; ++k)
        expected_text += "\xC3\xA9";
    EXPECT_EQ(cut, "code : 1 " + expected_text + "(sorvana.cpp:9)");
}

TEST(FailureMessage, Utf8PrefixNeverSplitsACharacter) {
    struct Case {
        std::string text;
        size_t chars;
        std::string expected;
    };
    // Characters of 1, 2, 3, 4 and 1 bytes, so every sequence length is cut once: a limit of 3
    // keeps 1 + 2 + 3 = 6 bytes.
    const std::string mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"; // a é € 😀 z
    const Case cases[] = {
        {mixed, 0, ""},
        {mixed, 1, "a"},
        {mixed, 2, "a\xC3\xA9"},
        {mixed, 3, "a\xC3\xA9\xE2\x82\xAC"},
        {mixed, 4, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {mixed, 5, mixed},
        {mixed, 259, mixed},
        {"\x80\x80\x80", 1, "\x80\x80\x80"}, // stray continuation bytes join no character
        {"abc\xC3", 3, "abc"},               // a lead byte at the cut starts a new character
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8_prefix(c.text, c.chars), c.expected) << c.chars;
}

// Counts entries and is not lowered on leaving, so the first thread out cannot hide its visit from
// the one still polling.
std::atomic<int> inside{0};
std::atomic<int> both_seen{0};

// Holds its caller until a second report is inside too (or a second has passed).
void waiting_presenter(const std::string&) {
    inside.fetch_add(1);
    // The deadline turns reports that run one after the other into a failure instead of a hang:
    // the first would leave alone after five seconds and both_seen would stop at 1.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (inside.load() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Checked again because the loop also ends when time runs out.
    if (inside.load() >= 2) both_seen.fetch_add(1);
}

TEST(FailureReport, TwoThreadsReportAtOnceAndEachResumes) {
    // Set before either thread starts and cleared after both are joined, so the pointer does not
    // change while a report may read it.
    failure_presenter = waiting_presenter;
    int results[2] = {};
    // Each thread writes its own element, read only after the joins, so no lock is needed.
    std::thread a([&] { results[0] = report_failure(0x88890004, 1); });
    std::thread b([&] { results[1] = report_failure(0x88890010, 2); });
    a.join();
    b.join();
    failure_presenter = nullptr;
    EXPECT_EQ(both_seen.load(), 2); // neither report waited for the other to finish
    // The array starts at zero, so a 1 shows that the call returned its result to this thread.
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
}

} // namespace
