// Settings store: defaults, round trip through the file, and what stored text loads as.
#include "app/settings_store.h"
#include "app/ui_language.h"
#include "engine/analysis_state.h"
#include "engine/pitch_method.h"
#include "engine/settings.h"
#include "tests/app/shell_fixture.h"

#include <gtest/gtest.h>

namespace {

// A plain copy of the fields that scramble_fields() overwrites, taken after a load so that the
// checks read ordinary values and not atomics.
struct Loaded {
    uint32_t device;
    int32_t bpm, beat, ms;
    bool metronome;
    int32_t metronome_beat, metronome_style, threshold;
};

Loaded loaded() {
    // The values are matched to the struct by position. Neighbouring fields share a type, so a
    // swapped pair would compile and report one setting as another; keep this in the order of the
    // declaration.
    return {settings.device_index.load(),    settings.rhythm_bpm.load(),
            settings.rhythm_beat.load(),     settings.rhythm_ms.load(),
            settings.metronome.load(),       settings.metronome_beat.load(),
            settings.metronome_style.load(), analysis.vol_threshold.load()};
}

// The values here differ from the defaults (77 against 0, 1 against 120, 9 against 1), so a field
// that a load fails to set is noticed.
void scramble_fields() {
    settings.device_index = 77;
    settings.rhythm_bpm = 1;
    settings.rhythm_beat = 1;
    settings.rhythm_ms = 1;
    settings.metronome = true;
    settings.metronome_beat = 9;
    settings.metronome_style = 9;
    analysis.vol_threshold = 1;
}

class SettingsStore : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_test::init_app();
        // init_app() has to come first: it sets up the private settings folder in which this
        // removal takes place.
        shell_test::remove_settings();
        scramble_fields();
    }
};

TEST_F(SettingsStore, NoFileGivesEveryDefault) {
    load_settings();
    const Loaded v = loaded();
    EXPECT_EQ(v.device, 0u);
    EXPECT_EQ(v.bpm, 120);
    EXPECT_EQ(v.beat, 4);
    EXPECT_EQ(v.ms, 0);
    EXPECT_FALSE(v.metronome);
    EXPECT_EQ(v.metronome_beat, 1);
    EXPECT_EQ(v.metronome_style, 0);
    EXPECT_EQ(v.threshold, 7000);
}

TEST_F(SettingsStore, SaveWritesAllEightNamesAndLoadsThemBack) {
    settings.rhythm_bpm = 97;
    settings.rhythm_beat = 3;
    settings.rhythm_ms = -250;
    settings.metronome_beat = 2;
    settings.metronome_style = 2;
    analysis.vol_threshold = 12345;
    // Device and metronome are passed as arguments and are not taken from settings: the scrambled
    // device_index is still 77 here, while the file is expected to hold 2.
    save_settings(2, true);

    const auto file = shell_test::read_settings();
    // The whole map is compared, so an extra name fails just as a missing one does; a new stored
    // setting has to be added here. Names not set above are expected at their defaults, and
    // last_folder is absent because an empty folder is not written.
    const std::map<std::string, std::string> expected = {{"device", "2"},
                                                         {"rhythm_bpm", "97"},
                                                         {"rhythm_beat", "3"},
                                                         {"rhythm_ms", "-250"},
                                                         {"metronome", "1"},
                                                         {"metronome_beat", "2"},
                                                         {"metronome_style", "2"},
                                                         {"vol_threshold", "12345"},
                                                         {"language", "ja"},
                                                         {"pitch_method", "0"},
                                                         {"latency_ms", "0"},
                                                         {"latency_compensation", "0"},
                                                         {"reference_hz", "440.0"},
                                                         {"transpose", "0"},
                                                         {"temperament", "0"},
                                                         {"cents_readout", "0"},
                                                         {"cents_green", "5"},
                                                         {"cents_amber", "15"},
                                                         {"output_device", ""},
                                                         {"input_average", "0"},
                                                         {"meter_db", "0"},
                                                         {"threshold_mode", "0"},
                                                         {"drone", "0"},
                                                         {"drone_volume", "20"},
                                                         {"drone_note", "-1"},
                                                         {"onset_marks", "0"},
                                                         {"rhythm_subdivision", "4"},
                                                         {"rhythm_on_ms", "30"},
                                                         {"rhythm_off_ms", "80"}};
    EXPECT_EQ(file, expected);

    scramble_fields();
    // scramble_fields() leaves the metronome on, which is also the saved value. Turning it off
    // makes the load responsible for the true checked below.
    settings.metronome = false;
    load_settings();
    const Loaded v = loaded();
    EXPECT_EQ(v.device, 2u);
    EXPECT_EQ(v.bpm, 97);
    EXPECT_EQ(v.beat, 3);
    EXPECT_EQ(v.ms, -250);
    EXPECT_TRUE(v.metronome);
    EXPECT_EQ(v.metronome_beat, 2);
    EXPECT_EQ(v.metronome_style, 2);
    EXPECT_EQ(v.threshold, 12345);
}

TEST_F(SettingsStore, LanguageLoadsAsEnglishOnlyFromEnAndIsWrittenBack) {
    const std::pair<const char*, UiLanguage> cases[] = {
        {"en", UiLanguage::en}, {"ja", UiLanguage::ja}, {"EN", UiLanguage::ja},
        {"fr", UiLanguage::ja}, {"", UiLanguage::ja},   {"1", UiLanguage::ja}};
    // Matching is exact and case-sensitive: "EN" gives Japanese, as does an unknown or empty
    // value.
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // Starts from the opposite language, so a load that changes nothing cannot pass.
        ui_language = expected == UiLanguage::ja ? UiLanguage::en : UiLanguage::ja;
        shell_test::write_settings({{"language", text}});
        load_settings();
        EXPECT_EQ(ui_language, expected);
    }
    // What is written is the stored language (the settings dialog's), not a run's --lang.
    ui_language = UiLanguage::en;
    // The two variables are set apart on purpose: if the save took ui_language, the file would say
    // "en" here.
    stored_language = UiLanguage::ja;
    save_settings(0, false);
    EXPECT_EQ(shell_test::read_settings()["language"], "ja");
    stored_language = UiLanguage::en;
    save_settings(0, false);
    EXPECT_EQ(shell_test::read_settings()["language"], "en");
    // ui_language is still English from above, so the Japanese expected next has to come from the
    // load falling back to the default.
    shell_test::remove_settings();
    load_settings();
    EXPECT_EQ(ui_language, UiLanguage::ja) << "no stored value";
}

TEST_F(SettingsStore, PitchMethodLoadsAsPreciseOnlyFromOneAndIsWrittenBack) {
    const std::pair<const char*, int32_t> cases[] = {
        {"1", PITCH_METHOD_PRECISE},  {" 1 ", PITCH_METHOD_PRECISE},
        {"0", PITCH_METHOD_DEFAULT},  {"2", PITCH_METHOD_DEFAULT},
        {"-1", PITCH_METHOD_DEFAULT}, {"x", PITCH_METHOD_DEFAULT},
        {"", PITCH_METHOD_DEFAULT},   {"4294967297", PITCH_METHOD_DEFAULT}};
    // Surrounding spaces are accepted, so " 1 " counts as 1. 4294967297 is 2^32 + 1 and would
    // become 1 if cut to 32 bits, so it checks that the range is tested before narrowing.
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // Begins with the other method, so the expected one must be set by the load.
        analysis.pitch_method = expected == PITCH_METHOD_PRECISE ? 0 : 1;
        shell_test::write_settings({{"pitch_method", text}});
        load_settings();
        EXPECT_EQ(analysis.pitch_method.load(), expected);
    }
    analysis.pitch_method = PITCH_METHOD_PRECISE;
    save_settings(0, false);
    // read_settings() returns a map by value, and [] on it gives an empty string for a missing
    // name; an unwritten setting therefore fails the comparison and does not throw.
    EXPECT_EQ(shell_test::read_settings()["pitch_method"], "1");
    shell_test::remove_settings();
    load_settings();
    EXPECT_EQ(analysis.pitch_method.load(), PITCH_METHOD_DEFAULT) << "no stored value";
}

TEST_F(SettingsStore, ThresholdModeLoadsAsAutomaticOnlyFromOneAndIsWrittenBack) {
    const std::pair<const char*, int32_t> cases[] = {
        {"1", THRESHOLD_AUTO},    {"0", THRESHOLD_FIXED},         {"2", THRESHOLD_FIXED},
        {"-1", THRESHOLD_FIXED},  {"x", THRESHOLD_FIXED},         {"", THRESHOLD_FIXED},
        {"1.5", THRESHOLD_FIXED}, {"4294967297", THRESHOLD_FIXED}};
    // "1.5" must not be truncated to 1, nor 2^32 + 1 wrapped to it; both mean the fixed threshold.
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        analysis.threshold_mode = expected == THRESHOLD_AUTO ? THRESHOLD_FIXED : THRESHOLD_AUTO;
        shell_test::write_settings({{"threshold_mode", text}});
        load_settings();
        EXPECT_EQ(analysis.threshold_mode.load(), expected);
    }
    analysis.threshold_mode = THRESHOLD_AUTO;
    save_settings(0, false);
    EXPECT_EQ(shell_test::read_settings()["threshold_mode"], "1");
    // The mode in memory is still automatic at this point, so the load without a file has to reset
    // it actively.
    shell_test::remove_settings();
    load_settings();
    EXPECT_EQ(analysis.threshold_mode.load(), THRESHOLD_FIXED) << "no stored value";
}

TEST_F(SettingsStore, LatencyExtraLoadsWithinASecondEitherWayAndCompensationOnlyFromOne) {
    const std::pair<const char*, int32_t> extras[] = {
        {"250", 250}, {"-37", -37}, {"1000", 1000}, {"-1000", -1000}, {"1001", 0},
        {"-1001", 0}, {"x", 0},     {"", 0},        {"4294967296", 0}};
    // Both ends of -1000..1000 are allowed. A value outside is dropped for the default and not
    // clamped: 1001 loads as 0, not as 1000.
    for (const auto& [text, expected] : extras) {
        SCOPED_TRACE(text);
        // 555 is within the range but is the expected result of no row, so a stale value shows.
        settings.latency_ms = 555;
        shell_test::write_settings({{"latency_ms", text}});
        load_settings();
        EXPECT_EQ(settings.latency_ms.load(), expected);
    }
    const std::pair<const char*, bool> switches[] = {
        {"1", true}, {"0", false}, {"2", false}, {"-1", false}, {"on", false}};
    for (const auto& [text, expected] : switches) {
        SCOPED_TRACE(text);
        // Begins as the inverse of the expected switch, so both turning on and turning off are
        // seen to happen.
        settings.latency_compensation = !expected;
        shell_test::write_settings({{"latency_compensation", text}});
        load_settings();
        EXPECT_EQ(settings.latency_compensation.load(), expected);
    }
    settings.latency_ms = -42;
    settings.latency_compensation = true;
    save_settings(0, false);
    EXPECT_EQ(shell_test::read_settings()["latency_ms"], "-42");
    EXPECT_EQ(shell_test::read_settings()["latency_compensation"], "1");
}

TEST_F(SettingsStore, TuningValuesLoadWithinTheirRangesElseTheDefaults) {
    const std::pair<const char*, double> references[] = {
        {"442", 442.0},   {"442.5", 442.5}, {" 415.0 ", 415.0}, {"466.0", 466.0},
        {"414.9", 440.0}, {"466.1", 440.0}, {"442.25", 440.0},  {"4.42e2", 440.0},
        {"-442", 440.0},  {"x", 440.0},     {"", 440.0},        {"442,5", 440.0}};
    // Accepted values run from 415.0 to 466.0 with at most one decimal. So 442.25 falls back to
    // 440 although it is in range, and "4.42e2" does so although it equals 442, because exponent
    // notation is refused.
    for (const auto& [text, expected] : references) {
        SCOPED_TRACE(text);
        settings.reference_hz = 450.0;
        shell_test::write_settings({{"reference_hz", text}});
        load_settings();
        // Exact comparison of doubles works because the expected values are whole or end in .5,
        // which binary floating point holds exactly.
        EXPECT_EQ(settings.reference_hz.load(), expected);
    }
    const std::pair<const char*, int32_t> transposes[] = {{"-2", -2}, {"12", 12}, {"-12", -12},
                                                          {"13", 0},  {"-13", 0}, {"B", 0}};
    // Twelve semitone steps either way are kept; 13 and -13 load as 0 and are not pulled back to
    // the limit.
    for (const auto& [text, expected] : transposes) {
        SCOPED_TRACE(text);
        settings.transpose = 5;
        shell_test::write_settings({{"transpose", text}});
        load_settings();
        EXPECT_EQ(settings.transpose.load(), expected);
    }
    const std::pair<const char*, int32_t> temperaments[] = {{"0", 0}, {"3", 3},  {"4", 4},
                                                            {"5", 0}, {"-1", 0}, {"just", 0}};
    // 0 to 4 are valid. The start value of 2 is expected by no row, so both a kept number and a
    // fallback to 0 need a real assignment.
    for (const auto& [text, expected] : temperaments) {
        SCOPED_TRACE(text);
        settings.temperament = 2;
        shell_test::write_settings({{"temperament", text}});
        load_settings();
        EXPECT_EQ(settings.temperament.load(), expected);
    }
    // Bands: each 1..50, and amber no narrower than green; else both defaults.
    const std::tuple<const char*, const char*, int32_t, int32_t> bands[] = {{"3", "10", 3, 10},
                                                                            {"10", "10", 10, 10},
                                                                            {"20", "10", 5, 15},
                                                                            {"0", "15", 5, 15},
                                                                            {"5", "51", 5, 15}};
    for (const auto& [green, amber, g, a] : bands) {
        SCOPED_TRACE(std::string(green) + "/" + amber);
        // The two bands are judged as a pair. In "20/10" both numbers lie within 1..50, but amber
        // is narrower than green, so neither is kept and the result is 5/15. Equal bands such as
        // "10/10" pass.
        shell_test::write_settings({{"cents_green", green}, {"cents_amber", amber}});
        load_settings();
        EXPECT_EQ(settings.cents_green.load(), g);
        EXPECT_EQ(settings.cents_amber.load(), a);
    }
    settings.reference_hz = 442.5;
    settings.transpose = -9;
    settings.cents_readout = true;
    save_settings(0, false);
    // One copy of the file serves the three checks; it is not const because [] on a map may
    // insert.
    auto file = shell_test::read_settings();
    EXPECT_EQ(file["reference_hz"], "442.5");
    EXPECT_EQ(file["transpose"], "-9");
    EXPECT_EQ(file["cents_readout"], "1");
}

TEST_F(SettingsStore, OutputDeviceIsStoredByNameAndInputAveragingOnlyFromOne) {
    const std::pair<const char*, bool> switches[] = {{"1", true},   {"0", false},   {"2", false},
                                                     {"-1", false}, {"yes", false}, {"", false}};
    // The device name is written next to the switch in each round, so a refused switch value must
    // not cost the other setting in the same file.
    for (const auto& [text, expected] : switches) {
        SCOPED_TRACE(text);
        settings.input_average = !expected;
        shell_test::write_settings({{"input_average", text}, {"output_device", "phones_sink"}});
        load_settings();
        EXPECT_EQ(settings.input_average.load(), expected);
        EXPECT_EQ(output_device, "phones_sink");
    }
    // Dots and hyphens in the name have to come back unchanged, since the setting is kept as text
    // and not as an index.
    output_device = "alsa_output.usb-Headset-00.analog-stereo";
    settings.input_average = true;
    save_settings(0, false);
    EXPECT_EQ(shell_test::read_settings()["output_device"], output_device.toStdString());
    EXPECT_EQ(shell_test::read_settings()["input_average"], "1");
    shell_test::remove_settings();
    load_settings();
    EXPECT_EQ(output_device, "") << "no stored value: the default sink";
    EXPECT_FALSE(settings.input_average.load());
}

TEST_F(SettingsStore, TheFileDialogsFolderIsStoredAsItIs) {
    last_folder.clear();
    save_settings(0, false);
    // An empty folder leaves its name out of the file altogether, unlike output_device, which is
    // written with an empty value.
    EXPECT_EQ(shell_test::read_settings().count("last_folder"), 0u) << "nothing chosen yet";
    last_folder = QString::fromUtf8("/tmp/歌 と rhythm, take=2");
    save_settings(0, false);
    // Cleared so that the folder compared below can only come from the file. Its comma, spaces and
    // non-ASCII letters must survive the INI text.
    last_folder.clear();
    load_settings();
    EXPECT_EQ(last_folder, QString::fromUtf8("/tmp/歌 と rhythm, take=2"));
    shell_test::remove_settings();
    load_settings();
    EXPECT_TRUE(last_folder.isEmpty());
}

TEST_F(SettingsStore, NoSelectionIsStoredAsItsUnsignedPattern) {
    // -1 converted to unsigned 32 bits is 4294967295, and that is the text stored. Loading accepts
    // it as the largest device index, so the value survives a round trip.
    save_settings(-1, false);
    EXPECT_EQ(shell_test::read_settings()["device"], "4294967295");
    // The fixture left settings.metronome on, yet 0 is written: the argument decides.
    EXPECT_EQ(shell_test::read_settings()["metronome"], "0");
    load_settings();
    EXPECT_EQ(settings.device_index.load(), 4294967295u); // start-up will not apply it
}

// One row of the table below. The expected value is 64 bits wide because the fields mix signed and
// unsigned 32-bit types: it has to hold both 4294967295 and -2147483648.
struct StoredCase {
    const char* name;
    const char* text;
    int64_t expected; // as the field reads after loading
};

// Reads a field by its stored name. A name not listed falls through to the volume threshold, so a
// new name in the table needs its own line here or it would be checked against the wrong field.
int64_t field(const std::string& name) {
    if (name == "device") return settings.device_index.load();
    if (name == "rhythm_bpm") return settings.rhythm_bpm.load();
    if (name == "rhythm_beat") return settings.rhythm_beat.load();
    if (name == "rhythm_ms") return settings.rhythm_ms.load();
    if (name == "metronome") return settings.metronome.load() ? 1 : 0;
    if (name == "metronome_beat") return settings.metronome_beat.load();
    if (name == "metronome_style") return settings.metronome_style.load();
    if (name == "drone_note") return settings.drone_note.load();
    return analysis.vol_threshold.load();
}

TEST_F(SettingsStore, StoredTextLoadsAsItsFieldAllowsElseTheDefault) {
    // The rows sit on the edges of what a field takes. 2147483647 is the largest 32-bit value and
    // is kept, while one more gives the default. Zero is refused for rhythm_bpm and rhythm_beat
    // but is a valid vol_threshold. The text "-1" is no valid device, although a save of -1 is
    // stored in its unsigned form.
    const StoredCase cases[] = {
        {"metronome", "1", 1},
        {"drone_note", "-2", DRONE_GUIDE}, // the guide's note
        {"drone_note", "-3", DRONE_TONIC},
        {"drone_note", "35", DRONE_TONIC}, // below the list's notes
        {"drone_note", "36", 36},
        {"drone_note", "85", DRONE_TONIC},
        {"metronome", "2", 0}, // only exactly 1 turns it on
        {"metronome", "0", 0},
        {"metronome", "-1", 0},
        {"metronome", "true", 0},
        {"rhythm_bpm", "12345", 12345}, // taken as stored; the edit shows 4 characters
        {"rhythm_bpm", "1", 1},
        {"rhythm_bpm", "0", 120},
        {"rhythm_bpm", "-5", 120},
        {"rhythm_bpm", "abc", 120},
        {"rhythm_bpm", "", 120},
        {"rhythm_bpm", "12.5", 120},
        {"rhythm_bpm", "2147483647", 2147483647},
        {"rhythm_bpm", "2147483648", 120},
        {"rhythm_beat", "0", 4},
        {"rhythm_beat", "7", 7},
        {"rhythm_ms", "-1500", -1500},
        {"rhythm_ms", "-2147483648", -2147483648LL},
        {"rhythm_ms", "-2147483649", 0},
        {"rhythm_ms", "x", 0},
        {"device", "4294967295", 4294967295LL},
        {"device", "4294967296", 0},
        {"device", "-1", 0},
        {"device", "3", 3},
        {"metronome_beat", "2", 2},
        {"metronome_style", "1", 1},
        {"vol_threshold", "0", 0},
        {"vol_threshold", "99999999999", 7000},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.text);
        // The file holds this one name, so no other stored value can influence the result.
        shell_test::write_settings({{c.name, c.text}});
        // Scrambling again in each round keeps a value loaded by the previous row from passing for
        // this one: the metronome, for example, is on before "2" has to turn it off.
        scramble_fields();
        load_settings();
        EXPECT_EQ(field(c.name), c.expected);
    }
}

} // namespace
