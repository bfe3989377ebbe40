// Scala scales: good files give their degrees (cents and ratios, comments, trailing text), bad
// ones a message that says why and where; a scale drives the tuning's lines and cents.
#include "files/scala_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A twelve-note just scale written with comments, ratios, cents and text after the pitches.
const char* const JUST_SCL = "! just.scl\n"
                             "!\n"
                             "5-limit just intonation\n"
                             " 12\n"
                             "!\n"
                             " 16/15\n"
                             " 9/8      major whole tone\n"
                             " 6/5\n"
                             " 5/4\n"
                             " 4/3\n"
                             " 45/32\n"
                             " 3/2\n"
                             " 8/5\n"
                             " 5/3\n"
                             " 9/5\n"
                             " 1088.26871\n"
                             " 2/1\n";

TEST(ScalaScale, GoodFilesGiveTheirDegrees) {
    const ScalaResult r = parse_scala(JUST_SCL);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.description, "5-limit just intonation");
    EXPECT_EQ(r.scale.degree_cents[0], 0.0);
    EXPECT_NEAR(r.scale.degree_cents[1], 111.731, 1e-3);
    EXPECT_NEAR(r.scale.degree_cents[7], 701.955, 1e-3);
    EXPECT_NEAR(r.scale.degree_cents[11], 1088.26871, 1e-9);
    // Equal temperament in cents, CRLF line ends, no final line end, "2" for the octave.
    std::string et = "Equal\r\n12\r\n";
    for (int k = 1; k < 12; ++k)
        et += std::to_string(100 * k) + ".0\r\n";
    et += "2";
    const ScalaResult e = parse_scala(et);
    ASSERT_TRUE(e.ok) << e.error;
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(e.scale.degree_cents[k], 100.0 * k);
    // Empty description line is allowed.
    std::string blank = "\n12\n";
    for (int k = 1; k < 12; ++k)
        blank += std::to_string(100 * k) + ".\n";
    EXPECT_TRUE(parse_scala(blank + "1200.\n").ok);

    // The scale on the key of D: D's line at its equal place (A held), the others moved by the
    // file's cents, and a tone on the line reads 0 cents.
    const Tuning t = make_tuning(440, 0, r.scale, 2);
    const double fifth_of_d = tuning_note_hz(t, 69); // A is D's fifth: held at the reference
    EXPECT_NEAR(fifth_of_d, 440.0, 1e-9);
    const NearestNote d4 = tuning_nearest(t, 440.0 / 1.5);
    EXPECT_EQ(d4.midi, 62);
    EXPECT_NEAR(d4.cents, 0.0, 1e-6);
}

TEST(ScalaScale, BadFilesAreRejectedWithAReason) {
    std::string eleven = "x\n12\n";
    for (int k = 1; k < 12; ++k)
        eleven += std::to_string(100 * k) + ".0\n";
    struct Case {
        std::string text;
        const char* says;
    } cases[] = {
        {"", "no note count"},
        {"only a description\n", "no note count"},
        {"x\ntwelve\n", "line 2: the note count is not a whole number"},
        {"x\n7\n1/1\n", "7 notes; only twelve-note scales"},
        {"x\n-12\n", "not a whole number"},
        {eleven, "says 12 but 11 pitches follow"},
        {eleven + "2/1\n3/2\n", "says 12 but 13 pitches follow"},
        {eleven + "3/2\n", "the last pitch must be the octave"},
        {eleven + "1199.0\n", "the last pitch must be the octave"},
        {"x\n12\n100.0\n100.0\n300.\n400.\n500.\n600.\n700.\n800.\n900.\n1000.\n1100.\n2/1\n",
         "line 4: the pitches must rise"},
        {"x\n12\n-100.0\n200.\n300.\n400.\n500.\n600.\n700.\n800.\n900.\n1000.\n1100.\n2/1\n",
         "line 3: the pitches must rise"},
        {"x\n12\n1300.0\n200.\n300.\n400.\n500.\n600.\n700.\n800.\n900.\n1000.\n1100.\n2/1\n",
         "line 3: the pitches must rise"},
        {"x\n12\n3/0\n", "positive"},
        {"x\n12\n0/5\n", "positive"},
        {"x\n12\n1.2.3\n", "line 3: not a number of cents"},
        {"x\n12\n1e3.\n", "not a number of cents"},
        {"x\n12\nabc\n", "not a ratio or a number of cents"},
        {"x\n12\n3/2/1\n", "not a ratio"},
        {"x\n12\n99999999999999999999/1\n", "not a ratio"},
        {"x\n12\n\n100.0\n", "line 3: an empty pitch line"},
        {std::string("x\n12\n1\0/1\n", 10), "not text"},
        {std::string(SCALA_MAX_BYTES + 1, '!'), "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const ScalaResult r = parse_scala(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }
}

} // namespace
