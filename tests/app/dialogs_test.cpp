// The modal dialogs as real offscreen widgets: the metronome pattern dialog, the tempo analysis
// command with its graph, the device settings dialog and the version dialog. Modal runs are
// driven from inside their event loop; each dialog leaves a screenshot in the output folder.
#include "app/about_dialog.h"
#include "app/metronome_dialog.h"
#include "app/settings_dialog.h"
#include "app/settings_form.h"
#include "app/tempo_dialog.h"
#include "app/ui_text.h"
#include "audio/device_list.h"
#include "audio/render_session.h"
#include "engine/analysis_state.h"
#include "engine/settings.h"
#include "engine/tempo_estimator.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

// Under LeakSanitizer: fontconfig's match patterns for the Japanese fallback fonts are cached
// by Qt for the life of the process and never released.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "dialogs_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// Waits for the next modal dialog to show and hands it to action, from inside its exec loop.
// A dialog that never shows fails the test instead of hanging it.
void when_modal(std::function<void(QDialog*)> action) {
    auto* timer = new QTimer(&app());
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, action] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog && clock->elapsed() < 5000) return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog appeared";
            return;
        }
        action(dialog);
    });
    timer->start(10);
}

void click(QWidget* dialog, const char* id) {
    auto* button = dialog->findChild<QAbstractButton*>(QString::fromLatin1(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

void save_screenshot(QWidget* dialog, const char* name) {
    dialog->show();
    QApplication::processEvents();
    const QString path =
        QString::fromStdString(test_support::output_dir()) + QStringLiteral("/") + name;
    EXPECT_TRUE(dialog->grab().save(path)) << path.toStdString();
}

// Names of the tab-focusable children in focus-chain order, starting at the first of them.
QStringList tab_chain(QWidget* dialog, const QString& first) {
    QWidget* start = dialog->findChild<QWidget*>(first);
    QStringList names;
    QWidget* w = start;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->objectName().isEmpty() &&
            w->parentWidget() == dialog)
            names << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != start);
    return names;
}

class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override { app(); }
};

// ---- metronome pattern dialog -----------------------------------------------------------------

struct PatternCase {
    int32_t beat, style;
    int id; // the button checked on opening, 0 for none
};

const PatternCase PATTERN_CASES[] = {
    {1, 0, 40007},
    {1, 1, 40009},
    {1, 2, 40010},
    {2, 0, 40011},
    {2, 2, 40012},
    // Pairs without a button (the registry can hold any value): nothing checked.
    {2, 1, 0},
    {3, 0, 0},
    {0, 0, 0},
    {1, -1, 0},
};
const int PATTERN_IDS[] = {40007, 40009, 40010, 40011, 40012};

void set_pattern(int32_t beat, int32_t style) {
    settings.metronome_beat = beat;
    settings.metronome_style = style;
}

std::pair<int32_t, int32_t> pattern() {
    return {settings.metronome_beat.load(), settings.metronome_style.load()};
}

TEST_F(Dialogs, MetronomeOpensWithTheCurrentPairCheckedAndOkUntouchedKeepsIt) {
    for (const PatternCase& c : PATTERN_CASES) {
        SCOPED_TRACE(testing::Message() << "pair " << c.beat << "," << c.style);
        set_pattern(c.beat, c.style);
        MetronomeDialog dialog(nullptr);
        for (int id : PATTERN_IDS)
            EXPECT_EQ(dialog.pattern_button(id)->isChecked(), id == c.id) << id;
        click(&dialog, "1");
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(pattern(), std::make_pair(c.beat, c.style));
    }
}

TEST_F(Dialogs, MetronomeOkWritesTheChosenButtonsPair) {
    const PatternCase chosen[] = {
        {1, 0, 40007}, {1, 1, 40009}, {1, 2, 40010}, {2, 0, 40011}, {2, 2, 40012}};
    for (const PatternCase& c : chosen) {
        SCOPED_TRACE(c.id);
        set_pattern(2, 1);
        MetronomeDialog dialog(nullptr);
        dialog.pattern_button(c.id)->click();
        click(&dialog, "1");
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(pattern(), std::make_pair(c.beat, c.style));
    }
    // The buttons are one exclusive group: the last click wins even though OK asks 40007 first.
    set_pattern(1, 1);
    MetronomeDialog dialog(nullptr);
    dialog.pattern_button(40007)->click();
    dialog.pattern_button(40012)->click();
    EXPECT_FALSE(dialog.pattern_button(40007)->isChecked());
    click(&dialog, "1");
    EXPECT_EQ(pattern(), std::make_pair(2, 2));
}

TEST_F(Dialogs, MetronomeCancelKeepsThePreviousPair) {
    set_pattern(1, 1);
    MetronomeDialog dialog(nullptr);
    dialog.pattern_button(40012)->click();
    click(&dialog, "2");
    EXPECT_EQ(dialog.result(), -1);
    EXPECT_EQ(pattern(), std::make_pair(1, 1));
}

TEST_F(Dialogs, MetronomeRunReturnsZeroAfterOkAndMinusOneAfterClosing) {
    set_pattern(1, 0);
    settings.metronome = false; // the pattern can be chosen while the metronome is off
    when_modal([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), ui_text(res::METRONOME_DIALOG, text_key::TITLE));
        save_screenshot(d, "metronome_dialog.png");
        click(d, "40011");
        click(d, "1");
    });
    EXPECT_EQ(run_metronome_dialog(nullptr), 0);
    EXPECT_EQ(pattern(), std::make_pair(2, 0));
    EXPECT_FALSE(settings.metronome.load());

    // The close box (and Esc) count as キャンセル.
    when_modal([](QDialog* d) {
        click(d, "40007");
        d->close();
    });
    EXPECT_EQ(run_metronome_dialog(nullptr), -1);
    EXPECT_EQ(pattern(), std::make_pair(2, 0));
}

TEST_F(Dialogs, MetronomeControlsCarryTheirCaptionsAndTemplateTabOrder) {
    set_pattern(1, 0);
    MetronomeDialog dialog(nullptr);
    for (int id : {40007, 40009, 40010, 40011, 40012})
        EXPECT_EQ(dialog.pattern_button(id)->text(), ui_text(res::METRONOME_DIALOG, id)) << id;
    EXPECT_TRUE(dialog.findChild<QPushButton*>("1")->isDefault());
    EXPECT_EQ(dialog.findChild<QPushButton*>("2")->text(), ui_text(res::PROGRAM, text_key::CANCEL));
    EXPECT_EQ(tab_chain(&dialog, "1"),
              QStringList({"1", "2", "40009", "40010", "40012", "40007", "40011"}));
    // Left column quarter notes, right column eighth notes.
    EXPECT_LT(dialog.pattern_button(40010)->x(), dialog.pattern_button(40011)->x());
    EXPECT_EQ(dialog.pattern_button(40007)->x(), dialog.pattern_button(40010)->x());
}

// ---- tempo graph ------------------------------------------------------------------------------

// Five narrow peaks at 120, 125, 115, 235 and 127 BPM, largest first, over a low floor that
// falls toward 240 BPM so that the curve's last point lies mid-height.
struct TempoFixture {
    double mag[TEMPO_BINS];
    int32_t candidates[TEMPO_CANDIDATES] = {60, 65, 55, 175, 67};

    TempoFixture() {
        const double heights[] = {1.0, 0.9, 0.8, 0.7, 0.6};
        for (int i = 0; i < TEMPO_BINS; ++i) {
            mag[i] = 0.3 - 0.1 * i / 180.0;
            for (int k = 0; k < TEMPO_CANDIDATES; ++k) {
                const double d = i - candidates[k];
                mag[i] += heights[k] * std::exp(-d * d);
            }
        }
    }
};

constexpr QRgb WHITE = 0xffffffff, BLACK = 0xff000000, GREEN = 0xff00ff00, RED = 0xffff0000;

QImage blank(int w, int h, QRgb fill = 0xff808080) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

int expected_curve_y(const double* mag, int i, int base, int first) {
    return static_cast<int>(std::trunc(base - mag[i] * (double(base) / mag[first])));
}

TEST_F(Dialogs, TempoFixtureYieldsTheListedCandidates) {
    TempoFixture f;
    int32_t picked[TEMPO_CANDIDATES];
    tempo_pick_candidates(f.mag, picked);
    EXPECT_EQ(std::vector<int32_t>(picked, picked + 5),
              std::vector<int32_t>(f.candidates, f.candidates + 5));
}

TEST_F(Dialogs, TempoGraphDrawsGridCurveAndMarkerAtOneBpmPerPixel) {
    TempoFixture f;
    const int W = 202, H = 65, base = H - 8;
    QImage image = blank(W, H);
    draw_tempo_graph(image, f.mag, f.candidates, 1); // marker at 125 BPM
    image.save(QString::fromStdString(test_support::output_dir()) + "/tempo_graph.png");

    // Marker: the selected bin from the top up to, not including, the label row.
    for (int y = 0; y < base; ++y)
        ASSERT_EQ(image.pixel(65, y), RED) << y;
    EXPECT_NE(image.pixel(65, base), RED);
    for (int y = 0; y < H; ++y)
        EXPECT_NE(image.pixel(60, y), RED) << y;

    // Curve: every bin's point, truncated toward zero, scaled by the first candidate.
    for (int i = 0; i < 180; ++i) {
        if (i == 65) continue;
        const int y = expected_curve_y(f.mag, i, base, f.candidates[0]);
        EXPECT_EQ(image.pixel(i, y), GREEN) << "bin " << i << " y " << y;
    }
    // The first candidate reaches the top edge; nothing else in the top row is curve.
    for (int x = 0; x < W; ++x)
        EXPECT_EQ(image.pixel(x, 0) == GREEN, x == 60) << x;
    // The last point is an end point and stays unpainted: the grid line shows there.
    const int y180 = expected_curve_y(f.mag, 180, base, f.candidates[0]);
    ASSERT_LT(y180, base);
    EXPECT_EQ(image.pixel(180, y180), BLACK);

    // Grid lines every 20 px down to the label row, labels below them.
    for (int x = 0; x <= 180; x += 20) {
        int black = 0, label_ink = 0;
        // Curve and marker are drawn over the grid; no grid pixel is left white.
        for (int y = 0; y < base; ++y) {
            black += image.pixel(x, y) == BLACK;
            ASSERT_NE(image.pixel(x, y), WHITE) << "grid x " << x << " y " << y;
        }
        for (int y = base; y < H; ++y)
            for (int dx = 0; dx < 14 && x + dx < W; ++dx)
                label_ink += image.pixel(x + dx, y) != WHITE;
        EXPECT_GE(black, base / 2) << "grid x " << x;
        EXPECT_GT(label_ink, 4) << "label x " << x;
    }
    // No grid line between the labelled ones, and white right of 240 BPM above the labels.
    for (int y = 0; y < base; ++y) {
        EXPECT_NE(image.pixel(10, y), BLACK);
        for (int x = 181; x < W; ++x)
            ASSERT_EQ(image.pixel(x, y), WHITE) << x << "," << y;
    }
}

TEST_F(Dialogs, TempoGraphIsNotStretchedToTheImageWidth) {
    TempoFixture f;
    const int H = 65;
    QImage reference = blank(202, H);
    draw_tempo_graph(reference, f.mag, f.candidates, 0);
    for (int w : {100, 181, 400}) {
        SCOPED_TRACE(w);
        QImage image = blank(w, H);
        draw_tempo_graph(image, f.mag, f.candidates, 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb want = x < 202 ? reference.pixel(x, y) : WHITE;
                ASSERT_EQ(image.pixel(x, y), want) << x << "," << y;
            }
    }
}

TEST_F(Dialogs, TempoGraphDrawsNothingWithoutAValidSelection) {
    TempoFixture f;
    const int32_t none[TEMPO_CANDIDATES] = {-1, -1, -1, -1, -1};
    const int32_t two[TEMPO_CANDIDATES] = {60, 65, -1, -1, -1};
    const int32_t beyond[TEMPO_CANDIDATES] = {181, -1, -1, -1, -1}; // no such bin
    struct Case {
        const int32_t* candidates;
        int selection;
    } cases[] = {{none, -1},        {none, 0}, {f.candidates, -1},
                 {f.candidates, 5}, {two, 2},  {beyond, 0}};
    for (const Case& c : cases) {
        QImage image = blank(202, 65);
        draw_tempo_graph(image, f.mag, c.candidates, c.selection);
        EXPECT_EQ(image, blank(202, 65)) << "selection " << c.selection;
    }
}

// ---- tempo dialog -----------------------------------------------------------------------------

QStringList list_texts(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

TEST_F(Dialogs, TempoDialogListsCandidatesInSlotOrderAndMovesTheMarker) {
    TempoFixture f;
    TempoDialog dialog(nullptr, f.candidates, f.mag);
    EXPECT_EQ(dialog.windowTitle(), ui_text(res::TEMPO_DIALOG, text_key::TITLE));
    EXPECT_EQ(list_texts(dialog.candidate_list()),
              QStringList({"120", "125", "115", "235", "127"}));
    EXPECT_EQ(dialog.candidate_list()->currentRow(), 0);
    const QImage first = dialog.graph_image();
    EXPECT_EQ(first.pixel(60, 0), RED);
    save_screenshot(&dialog, "tempo_dialog.png");

    dialog.candidate_list()->setCurrentRow(3);
    const QImage moved = dialog.graph_image();
    EXPECT_EQ(moved.pixel(175, 0), RED);
    EXPECT_NE(moved.pixel(60, 0), RED);
    // Only the two marker columns differ: the curve stays as it was.
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            if (x != 60 && x != 175) {
                ASSERT_EQ(moved.pixel(x, y), first.pixel(x, y)) << x;
            }

    click(&dialog, "1");
    EXPECT_EQ(dialog.result(), 4);
}

TEST_F(Dialogs, TempoDialogResultIsSelectionPlusOneOrMinusOne) {
    TempoFixture f;
    const int32_t two[TEMPO_CANDIDATES] = {60, 65, -1, -1, -1};
    const int32_t none[TEMPO_CANDIDATES] = {-1, -1, -1, -1, -1};
    {
        TempoDialog dialog(nullptr, two, f.mag);
        EXPECT_EQ(list_texts(dialog.candidate_list()), QStringList({"120", "125"}));
        dialog.candidate_list()->setCurrentRow(1);
        click(&dialog, "1");
        EXPECT_EQ(dialog.result(), 2);
    }
    {
        // No candidate: empty list, a blank graph (not an undrawn black one), OK is no choice.
        TempoDialog dialog(nullptr, none, f.mag);
        EXPECT_EQ(dialog.candidate_list()->count(), 0);
        EXPECT_EQ(dialog.graph_image(),
                  blank(dialog.graph_image().width(), dialog.graph_image().height(), WHITE));
        save_screenshot(&dialog, "tempo_dialog_empty.png");
        click(&dialog, "1");
        EXPECT_EQ(dialog.result(), 0);
    }
    for (bool close_box : {false, true}) {
        TempoDialog dialog(nullptr, f.candidates, f.mag);
        dialog.show();
        if (close_box)
            dialog.close();
        else
            click(&dialog, "2");
        EXPECT_EQ(dialog.result(), -1);
    }
}

// A level that jumps up 0.1 s after every half second and falls back 50 ms later, for
// `seconds` of hops at 44100 Hz.
void fill_onset_train(int seconds) {
    analysis_setup(44100);
    const uint32_t hops = seconds * 100;
    for (uint32_t j = 0; j < hops; ++j)
        analysis.volume_history[j % analysis.history_len] =
            (j % 50) >= 10 && (j % 50) < 15 ? 20000 : 100;
    analysis.hop_index.store(hops, std::memory_order_release);
}

struct Written {
    std::optional<std::pair<int, int>> fields;
    int calls = 0;
    std::function<void(int, int)> writer() {
        return [this](int bpm, int ms) {
            fields = {bpm, ms};
            ++calls;
        };
    }
};

TEST_F(Dialogs, TempoAnalyseWritesTheChosenTempoAndItsOffset) {
    fill_onset_train(30);
    Written written;
    when_modal([](QDialog* d) {
        auto* list = d->findChild<QListWidget*>("40013");
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->count(), 0);
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("120"));
        save_screenshot(d, "tempo_dialog_train.png");
        click(d, "1");
    });
    tempo_analyse(nullptr, written.writer());
    ASSERT_EQ(written.calls, 1);
    EXPECT_EQ(written.fields->first, 120);
    EXPECT_NEAR(written.fields->second, -400, 1);
}

TEST_F(Dialogs, TempoAnalyseWritesNothingWithoutAChoice) {
    struct Case {
        int seconds;
        const char* button;
    } cases[] = {{30, "2"}, {0, "1"}}; // キャンセル; OK on an empty list
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        fill_onset_train(c.seconds);
        Written written;
        const char* button = c.button;
        when_modal([button](QDialog* d) { click(d, button); });
        tempo_analyse(nullptr, written.writer());
        EXPECT_EQ(written.calls, 0);
    }
}

TEST_F(Dialogs, TempoAnalyseOnALongHistoryRestoresTheCursorBeforeTheDialog) {
    fill_onset_train(300);
    Written written;
    bool busy_in_dialog = true;
    when_modal([&busy_in_dialog](QDialog* d) {
        busy_in_dialog = QApplication::overrideCursor() != nullptr;
        click(d, "1");
    });
    tempo_analyse(nullptr, written.writer());
    EXPECT_FALSE(busy_in_dialog);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_EQ(written.calls, 1);
    EXPECT_EQ(written.fields->first, 120);
}

// ---- settings dialog --------------------------------------------------------------------------

QStringList combo_texts(QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The 入出力 page shows both lists (the output device chosen in the session, the input the
// toolbar's), and only OK applies what was chosen: the output device to the render session,
// 入力を平均する to the settings.
TEST_F(Dialogs, SettingsDialogShowsTheDevicesAndAppliesOnlyAtOk) {
    const std::vector<std::string> capture = {"Default Multimedia Device", "Built-in Microphone",
                                              "Monitor of Null Output"};
    struct Case {
        std::vector<std::string> render;
        std::string chosen; // the session's output device before
        int toolbar;        // the toolbar's device selection
        int shown_render;
        int shown_capture;
        const char* button;
    } cases[] = {
        {{"Default Multimedia Device"}, "", 2, 0, 2, "1"}, // no render endpoint but the default
        {{"Default Multimedia Device", "Speakers", "Null Output"}, "", 0, 0, 0, "2"},
        {{"Default Multimedia Device", "Speakers", "Null Output"}, "null", 1, 2, 1, "1"},
        {{"Default Multimedia Device", "Speakers"}, "gone", 1, 0, 1, "2"}, // no longer listed
        {{"Default Multimedia Device"}, "", 3, 0, -1, "1"}, // an index the list does not hold
        {{"Default Multimedia Device"}, "", -1, 0, -1, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toolbar);
        capture_device_names = capture;
        render_device_names = c.render;
        render_sink_names = {"", "speakers", "null"};
        render_sink_names.resize(c.render.size());
        render_session_set_device(c.chosen);
        settings.input_average = false;
        SettingsDialog dialog(nullptr, c.toolbar);
        EXPECT_EQ(dialog.windowTitle(), ui_text(res::SETTINGS_DIALOG, text_key::TITLE));
        auto* pages = dialog.findChild<QTabWidget*>("settings_pages");
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(pages->tabText(0),
                  ui_text(res::SETTINGS_DIALOG, settings_page_key(SettingsPage::io)));
        auto* render_list = dialog.findChild<QComboBox*>("1007");
        auto* capture_list = dialog.findChild<QComboBox*>("1006");
        auto* average = dialog.findChild<QCheckBox*>("40030");
        ASSERT_TRUE(render_list && capture_list && average);
        QStringList render_texts;
        for (const std::string& s : c.render)
            render_texts << QString::fromStdString(s);
        EXPECT_EQ(combo_texts(render_list), render_texts);
        EXPECT_EQ(render_list->currentIndex(), c.shown_render);
        EXPECT_EQ(combo_texts(capture_list),
                  QStringList({"Default Multimedia Device", "Built-in Microphone",
                               "Monitor of Null Output"}));
        EXPECT_EQ(capture_list->currentIndex(), c.shown_capture);
        EXPECT_FALSE(average->isChecked());
        if (c.toolbar == 2) save_screenshot(&dialog, "settings_dialog.png");

        render_list->setCurrentIndex(render_list->count() - 1);
        average->setChecked(true);
        click(&dialog, c.button);
        const bool ok = std::string(c.button) == "1";
        EXPECT_EQ(dialog.result(), ok ? 0 : -1);
        EXPECT_EQ(render_session_device(), ok ? render_sink_names.back() : c.chosen);
        EXPECT_EQ(settings.input_average.load(), ok);
        EXPECT_EQ(capture_device_names, capture);
        EXPECT_EQ(render_device_names, c.render);
    }
    render_session_set_device("");
    settings.input_average = false;
}

TEST_F(Dialogs, SettingsRunReturnsTheButtonsResult) {
    capture_device_names = {"Default Multimedia Device"};
    render_device_names = {"Default Multimedia Device"};
    when_modal([](QDialog* d) { click(d, "1"); });
    EXPECT_EQ(run_settings_dialog(nullptr, 0), 0);
    when_modal([](QDialog* d) { d->close(); });
    EXPECT_EQ(run_settings_dialog(nullptr, 0), -1);
}

// ---- version dialog and icon ------------------------------------------------------------------

TEST_F(Dialogs, AboutDialogShowsIconNameVersionAndNotice) {
    AboutDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), ui_text(res::ABOUT_DIALOG, text_key::TITLE));
    QStringList texts;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text();
    EXPECT_TRUE(texts.contains(ui_text(res::ABOUT_DIALOG, text_key::PRODUCT_LINE)));
    EXPECT_TRUE(texts.contains(QStringLiteral("Version 2.0.0.0")));
    EXPECT_TRUE(texts.contains(ui_text(res::ABOUT_DIALOG, text_key::COPYRIGHT_LINE)));
    EXPECT_TRUE(texts.contains(ui_text(res::ABOUT_DIALOG, text_key::LICENSE_LINE)));
    auto* icon = dialog.findChild<QLabel*>("114");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
    EXPECT_TRUE(dialog.findChild<QPushButton*>("1")->isDefault());
    save_screenshot(&dialog, "about_dialog.png");

    when_modal([](QDialog* d) { click(d, "1"); });
    EXPECT_EQ(run_about_dialog(nullptr), 0);
    when_modal([](QDialog* d) { d->close(); });
    EXPECT_EQ(run_about_dialog(nullptr), -1);
}

TEST_F(Dialogs, ProgramIconHoldsEveryRenderedSize) {
    const QIcon icon = sorvana_icon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        // Opaque in the middle (the glyph), not a transparent placeholder.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    }
}

} // namespace

// Each dialog asks the window manager for a title, a system menu and a close button only, so
// the title is not cut to make room for minimise and maximise buttons.
TEST_F(Dialogs, EveryDialogHasTheDialogFrameWithoutMinimiseOrMaximise) {
    TempoFixture fixture;
    AboutDialog about(nullptr);
    MetronomeDialog metronome(nullptr);
    SettingsDialog settings_dialog(nullptr, 0);
    TempoDialog tempo(nullptr, fixture.candidates, fixture.mag);
    for (QDialog* dialog :
         std::initializer_list<QDialog*>{&about, &metronome, &settings_dialog, &tempo}) {
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        const Qt::WindowFlags flags = dialog->windowFlags();
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
        EXPECT_TRUE(flags & Qt::WindowTitleHint);
        EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    }
}
