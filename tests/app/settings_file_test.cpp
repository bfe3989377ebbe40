// The settings file as outside input: serialized-data forms read as plain text, what is no
// regular file neither read (never waited on) nor replaced, an oversized file refused and kept,
// only the store's own names written back, and text that Qt's INI reader reads the same.
#include "app/settings_store.h"
#include "app/settings_text.h"
#include "engine/settings.h"
#include "tests/app/shell_fixture.h"

#include <QSettings>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened yields an empty
// string, not an error.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The search resumes one character past the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Cleans the settings path and a sibling folder for link targets before and after a test.
// remove_all deletes a symlink itself and never what it points to, so the targets need their own
// removal.
class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_test::init_app();
        std::error_code ignored;
        fs::remove_all(path(), ignored);
        fs::remove_all(targets(), ignored);
        fs::create_directories(targets());
        settings_reset();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(path(), ignored);
        fs::remove_all(targets(), ignored);
    }
    static std::string path() { return shell_test::settings_file(); }
    static std::string targets() { return fs::path(path()).parent_path().string() + "/targets"; }
};

// Loads the settings on another thread; a load that blocks (on a FIFO) is unblocked by opening
// the FIFO for writing, and reported as a failure.
void load_within_seconds(const std::string& fifo) {
    // The future of std::async joins its thread when destroyed, so returning while the load is
    // still blocked would hang the test run. That is why the timeout path has to release the load
    // first.
    auto load = std::async(std::launch::async, [] { load_settings(); });
    if (load.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return;
    ADD_FAILURE() << "the load waited on the FIFO";
    // With O_NONBLOCK this open cannot hang in its turn: it fails at once when nobody has the FIFO
    // open for reading or the name does not exist.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    load.wait();
    if (fd >= 0) ::close(fd);
}

TEST_F(SettingsFile, SerializedDataFormsAreReadAsPlainText) {
    // An integer 99 as QDataStream writes it for QSettings (type Int, 99), in the forms Qt's
    // INI reader decodes; the first is checked to be one it does decode.
    const std::string encoded_99 = "@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x63)";
    // Besides the bare form, these cover the quoted one and one whose leading @ is itself escaped
    // (\x40), which a check made before unescaping would miss. The payloads carry 99, so a decoded
    // value would differ from the default of 120.
    const std::string forms[] = {
        encoded_99,
        "\"" + encoded_99 + "\"",
        "\\x40Variant(\\0\\0\\0\\x2\\0\\0\\0\\x63)",
        "@DateTime(\\0\\0\\0\\0\\0\\0\\0\\x63)",
        "@ByteArray(99)",
        "@Size(99 99)",
        "@Rect(99 99 99 99)",
        "@Point(99 99)",
    };
    shell_test::write_settings({{"rhythm_bpm", encoded_99}});
    // Control check: if Qt did not decode this text to 99 (0x63), the loop below would prove
    // nothing, so the test stops here.
    ASSERT_EQ(
        QSettings(QString::fromStdString(path()), QSettings::IniFormat).value("rhythm_bpm").toInt(),
        99);
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        // The beat of 3 differs from its default of 4. It shows that the file was read and just
        // the one value refused, which 120 alone could not tell from a file ignored as a whole.
        shell_test::write_settings({{"rhythm_bpm", form}, {"rhythm_beat", "3"}});
        // 55 is neither the stored 99 nor the default 120, so a load that leaves the field
        // untouched fails as well.
        settings.rhythm_bpm = 55;
        load_settings();
        EXPECT_EQ(settings.rhythm_bpm.load(), 120);
        EXPECT_EQ(settings.rhythm_beat.load(), 3);
    }

    // Nested deep (the stack overflow of a decoder that recurses), within the size limit.
    const std::string nest = repeat("@DateTime(", 5000) + repeat(")", 5000);
    // The nest is 5000 * 10 + 5000 = 55000 bytes, which stays under the 65536 of the size limit.
    shell_test::write_settings({{"last_folder", nest}, {"rhythm_beat", "5"}});
    load_settings();
    EXPECT_EQ(last_folder.toStdString(), nest);
    EXPECT_EQ(settings.rhythm_beat.load(), 5);
    save_settings(0, false);
    last_folder.clear();
    load_settings();
    EXPECT_EQ(last_folder.toStdString(), nest) << "written back as the same text";
}

TEST_F(SettingsFile, WhatIsNoRegularFileIsNeitherWaitedOnNorReplaced) {
    struct Case {
        const char* name;
        std::function<bool()> make; // false: cannot be made here
    };
    const std::string fifo = targets() + "/fifo";
    const std::string node = targets() + "/null";
    // The returned lambda outlives this call, so it copies target; a reference to the parameter
    // would dangle by the time make() runs.
    const auto link_to = [&](const std::string& target) {
        return [&, target] {
            fs::create_symlink(target, path());
            return true;
        };
    };
    const Case cases[] = {
        {"FIFO", [&] { return ::mkfifo(path().c_str(), 0600) == 0; }},
        {"link to a FIFO", [&] { return ::mkfifo(fifo.c_str(), 0600) == 0 && link_to(fifo)(); }},
        {"link to a device node",
         [&] {
             // A node like /dev/null's, made here; needs the right to make device nodes.
             return ::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 && link_to(node)();
         }},
        {"folder", [&] { return fs::create_directory(path()); }},
        {"dangling link", link_to(targets() + "/nothing")},
    };
    // One capture spans all the cases, because the message is expected once for the whole run and
    // not once per case. The skip note goes to stdout and so stays out of the count.
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(path(), ignored);
        fs::remove_all(targets(), ignored);
        fs::create_directories(targets());
        if (!c.make()) {
            std::printf("skipped: %s (cannot be made here)\n", c.name);
            continue;
        }
        // symlink_status looks at the link itself and status at what it leads to. Together they
        // catch a link replaced by a file and also a dangling link whose target a save would have
        // created.
        const auto before = fs::symlink_status(path()).type();
        const auto target_before = fs::status(path()).type();
        settings.rhythm_bpm = 55;
        // is_fifo follows links, so path() serves both FIFO cases. In the others nothing exists at
        // the fifo name, and the helper's open would just fail.
        load_within_seconds(fs::is_fifo(path()) ? path() : fifo);
        EXPECT_EQ(settings.rhythm_bpm.load(), 120);

        settings.rhythm_bpm = 66;
        save_settings(0, false);
        EXPECT_EQ(fs::symlink_status(path()).type(), before);
        EXPECT_EQ(fs::status(path()).type(), target_before);
        if (fs::is_symlink(path())) {
            struct stat st {};
            // The type check above would accept a different character device, so the device number
            // is compared too. For a dangling link stat fails and this is skipped.
            if (::stat(path().c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
                EXPECT_EQ(st.st_rdev, makedev(1, 3));
            }
        }
        EXPECT_EQ(settings.rhythm_bpm.load(), 66) << "the settings stay in memory";
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(said, "is not a regular file"), 1u) << said;
}

TEST_F(SettingsFile, ALinkToARegularFileIsReadAndWrittenThrough) {
    const std::string target = targets() + "/real.conf";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load.
    std::ofstream(target) << "[General]\nrhythm_bpm=88\n";
    fs::create_symlink(target, path());
    load_settings();
    EXPECT_EQ(settings.rhythm_bpm.load(), 88);
    settings.rhythm_bpm = 77;
    save_settings(0, false);
    // A save that renamed a new file over the path would turn the link into a regular file and
    // leave 88 in the target.
    EXPECT_TRUE(fs::is_symlink(path()));
    EXPECT_NE(file_bytes(target).find("rhythm_bpm=77"), std::string::npos);
}

TEST_F(SettingsFile, AFileOverTheLimitLoadsAsTheDefaultsAndIsKept) {
    // 50000 * 11 = 550000 bytes here and 30000 * 36 = 1080000 in the junk, both far over 64 KiB.
    // The valid rhythm_bpm=99 stands at the front, so reading just the first part of the file
    // would show up as 99.
    const std::string nest = repeat("@DateTime(", 50000) + repeat(")", 50000);
    const std::string junk = repeat("junk_key_0123456789=some junk value\n", 30000);
    const std::string contents[] = {
        "[General]\nrhythm_bpm=99\nlast_folder=" + nest + "\n",
        "[General]\nrhythm_bpm=99\n" + junk,
    };
    testing::internal::CaptureStderr();
    for (const std::string& text : contents) {
        std::ofstream(path(), std::ios::binary | std::ios::trunc) << text;
        settings.rhythm_bpm = 55;
        load_settings();
        EXPECT_EQ(settings.rhythm_bpm.load(), 120);
        save_settings(0, false);
        // Comparing inside EXPECT_TRUE keeps a failure from printing up to a megabyte of text.
        EXPECT_TRUE(file_bytes(path()) == text) << "the file is kept as it was";
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // Two loads and two saves meet an oversized file, yet the message is expected once.
    EXPECT_EQ(count(said, "larger than 64 KiB"), 1u) << said;
}

TEST_F(SettingsFile, OnlyTheStoresOwnNamesAreWrittenBack) {
    shell_test::write_settings({{"rhythm_bpm", "99"}, {"junk", "1"}, {"zzz", "@Variant(x)"}});
    std::ofstream(path(), std::ios::app) << "[Other]\nrhythm_beat=7\n";
    load_settings();
    EXPECT_EQ(settings.rhythm_bpm.load(), 99);
    EXPECT_EQ(settings.rhythm_beat.load(), 4) << "names in other sections are not the store's";
    save_settings(0, false);
    const auto written = shell_test::read_settings();
    EXPECT_EQ(written.count("junk") + written.count("zzz"), 0u);
    EXPECT_EQ(written.at("rhythm_bpm"), "99");
    EXPECT_EQ(file_bytes(path()).find("[Other]"), std::string::npos);
}

// Files written by earlier versions (Qt's INI writer) read the same, and they read ours.
TEST_F(SettingsFile, TextReadsTheSameAsQtsIniFormatBothWays) {
    // Values that need care in INI text: a comma separates list items, a leading @ marks encoded
    // data, and outer spaces are lost without quotes. The control character is followed by "af",
    // which a hex escape would swallow as further digits if written carelessly.
    const QString values[] = {
        QString::fromUtf8("/tmp/歌 と rhythm, take=2"),
        "@home",
        "@@twice",
        "a;b",
        " lead and trail ",
        "quote\"back\\slash",
        "tab\tnew\nline",
        QString(QChar(1)) + "af",
        "1234",
        "",
    };
    int n = 0;
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        // A new name each time: Qt caches a settings file by name and time stamp.
        const QString file = QString::fromStdString(targets() + "/compat") + QString::number(++n);
        std::ofstream(file.toStdString(), std::ios::binary | std::ios::trunc)
            << format_settings_text({{"v", value}}).toStdString();
        EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("v").toString(), value);
        // Removed so that Qt's writer starts from nothing and the second half cannot pass on the
        // text written above.
        fs::remove(file.toStdString());
        {
            // QSettings writes its pending changes when destroyed, so this scope has to end before
            // the file's bytes are read.
            QSettings qt(file, QSettings::IniFormat);
            qt.setValue("v", value);
        }
        EXPECT_EQ(parse_settings_text(QByteArray::fromStdString(file_bytes(file.toStdString())))
                      .value("v"),
                  value);
        fs::remove(file.toStdString());
    }
}

} // namespace
