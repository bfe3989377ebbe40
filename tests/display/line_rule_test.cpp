// Lines from move_to / line_to: start painted, end never painted, one pixel per step of the
// major axis close to the ideal line, nothing for a zero-length line — in every direction.
#include "display/line_rule.h"
#include "tests/display/display_fixture.h"

#include <QImage>
#include <cmath>
#include <random>
#include <set>
#include <utility>

namespace {

using Pixels = std::set<std::pair<int, int>>;

constexpr QRgb WHITE = 0xffffff;

Pixels painted(const QImage& image) {
    Pixels p;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == WHITE) p.insert({x, y});
    return p;
}

// Draws a polyline through the points with move_to at the first and line_to at the rest.
Pixels draw_polyline(std::initializer_list<QPoint> points, int size = 40) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        prepare_line_painter(painter);
        painter.setPen(solid_pen(qRgb(255, 255, 255)));
        LinePainter lp{painter};
        bool first = true;
        for (QPoint p : points) {
            if (first)
                move_to(lp, p.x(), p.y());
            else
                line_to(lp, p.x(), p.y());
            first = false;
        }
    }
    return painted(image);
}

// Every vector with both components in -9..9: the eight compass directions, shallow, steep and
// near-diagonal lines, unit steps and the zero vector.
TEST(LineRule, EveryDirectionPaintsStartNotEndOnePixelPerMajorStep) {
    const QPoint a(20, 20);
    for (int dx = -9; dx <= 9; ++dx) {
        for (int dy = -9; dy <= 9; ++dy) {
            SCOPED_TRACE(testing::Message() << "dx " << dx << " dy " << dy);
            const QPoint b = a + QPoint(dx, dy);
            const Pixels p = draw_polyline({a, b});
            if (dx == 0 && dy == 0) {
                EXPECT_TRUE(p.empty());
                continue;
            }
            const bool shallow = std::abs(dx) >= std::abs(dy);
            const int steps = shallow ? std::abs(dx) : std::abs(dy);
            EXPECT_EQ(p.size(), static_cast<size_t>(steps));
            EXPECT_TRUE(p.count({a.x(), a.y()}));
            EXPECT_FALSE(p.count({b.x(), b.y()}));
            // One pixel per major coordinate from a (inclusive) towards b (exclusive), each
            // at most half a pixel off the ideal line, and each a
            // neighbour of the one before.
            int previous_minor = shallow ? a.y() : a.x();
            for (int s = 0; s < steps; ++s) {
                const double t = static_cast<double>(s) / steps;
                int hits = 0;
                for (auto [x, y] : p) {
                    const int major = shallow ? x : y;
                    const int want = (shallow ? a.x() : a.y()) +
                                     (shallow ? (dx > 0 ? s : -s) : (dy > 0 ? s : -s));
                    if (major != want) continue;
                    ++hits;
                    const double ideal = shallow ? a.y() + t * dy : a.x() + t * dx;
                    const int minor = shallow ? y : x;
                    EXPECT_LE(std::fabs(minor - ideal), 0.5 + 1e-9);
                    EXPECT_LE(std::abs(minor - previous_minor), 1);
                    previous_minor = minor;
                }
                EXPECT_EQ(hits, 1) << "step " << s;
            }
        }
    }
}

TEST(LineRule, PolylineJointsArePaintedOnceAndTheLastPointIsNot) {
    // Right, down, then back left: every joint is the start of the next segment.
    const Pixels p = draw_polyline({{5, 5}, {10, 5}, {10, 9}, {6, 9}});
    Pixels want;
    for (int x = 5; x < 10; ++x)
        want.insert({x, 5});
    for (int y = 5; y < 9; ++y)
        want.insert({10, y});
    for (int x = 10; x > 6; --x)
        want.insert({x, 9});
    EXPECT_EQ(p, want);
}

TEST(LineRule, LinesLeavingTheImageAreClipped) {
    // Starts inside and ends far outside, both ways round; the inside part is painted.
    const Pixels out = draw_polyline({{3, 3}, {3, 100000}}, 10);
    EXPECT_EQ(out.size(), 7u);
    const Pixels in = draw_polyline({{3, -100000}, {3, 5}}, 10);
    EXPECT_EQ(in, (Pixels{{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}}));
    EXPECT_TRUE(draw_polyline({{-50, -50}, {-20, -30}}, 10).empty());
}

// The runs the line rule gives, as pixels, for a line clipped to an extent (negative: none).
Pixels runs_of(QPoint a, QPoint b, int w, int h) {
    Pixels p;
    line_runs(a, b, w, h, [&](int x, int y, int rw, int rh) {
        for (int yy = y; yy < y + rh; ++yy)
            for (int xx = x; xx < x + rw; ++xx)
                p.insert({xx, yy});
    });
    return p;
}

// The rule written plainly: every step s of the major axis inside the extent, the minor
// coordinate floor(s * dminor / steps + 1/2) by a division per step.
Pixels reference_line(QPoint a, QPoint b, int w, int h) {
    Pixels p;
    const int64_t dx = b.x() - a.x(), dy = b.y() - a.y();
    const bool shallow = std::llabs(dx) >= std::llabs(dy);
    const int64_t steps = shallow ? std::llabs(dx) : std::llabs(dy);
    for (int64_t s = 0; s < steps; ++s) {
        const int64_t major = (shallow ? a.x() : a.y()) + ((shallow ? dx : dy) > 0 ? s : -s);
        const int64_t extent = shallow ? w : h;
        if (extent >= 0 && (major < 0 || major >= extent)) continue;
        const int64_t num = 2 * s * (shallow ? dy : dx) + steps, den = 2 * steps;
        const int64_t minor =
            (shallow ? a.y() : a.x()) + static_cast<int64_t>(std::floor(double(num) / den));
        p.insert(shallow ? std::pair{int(major), int(minor)} : std::pair{int(minor), int(major)});
    }
    return p;
}

TEST(LineRule, StepByStepRoundingMatchesTheDividedRule) {
    // Random lines, long and short, in and across a clip area, against the plain rule.
    std::mt19937 random(14);
    std::uniform_int_distribution<int> coordinate(-300, 300), small(-6, 6);
    for (int i = 0; i < 20000; ++i) {
        const QPoint a(coordinate(random), coordinate(random));
        const QPoint b = i % 2 ? QPoint(coordinate(random), coordinate(random))
                               : a + QPoint(small(random), small(random));
        const int w = i % 3 ? 200 : -1, h = i % 3 ? 150 : -1;
        ASSERT_EQ(runs_of(a, b, w, h), reference_line(a, b, w, h))
            << a.x() << "," << a.y() << " -> " << b.x() << "," << b.y();
    }
}

// The per-column rows of a line one column wide, against the stepped rule's pixels, for every
// vertical step from -300 to 300 (shallow, steep of odd and even length, both ways).
TEST(LineRule, NeighbourColumnRowsAreTheSteppedPixels) {
    const QPoint a(0, 20);
    for (int dy = -300; dy <= 300; ++dy) {
        SCOPED_TRACE(testing::Message() << "dy " << dy);
        const NeighbourLineRows rows = neighbour_line_rows(a.y(), a.y() + dy);
        Pixels want;
        for (int y = rows.left.lo; y < rows.left.hi; ++y)
            want.insert({0, y});
        for (int y = rows.right.lo; y < rows.right.hi; ++y)
            want.insert({1, y});
        EXPECT_EQ(runs_of(a, a + QPoint(1, dy), -1, -1), want);
    }
}

} // namespace
