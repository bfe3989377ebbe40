// The text table: the Japanese texts the windows show, and every caption, title and label of
// the panel and the dialogs taken from that table rather than written in the code.
#include "app/about_dialog.h"
#include "app/control_ids.h"
#include "app/metronome_dialog.h"
#include "app/settings_dialog.h"
#include "app/tempo_dialog.h"
#include "app/text_fit.h"
#include "app/toolbar_panel.h"
#include "app/ui_language.h"
#include "app/ui_text.h"
#include "engine/analysis_state.h"
#include "engine/tempo_estimator.h"
#include "sorvana_version.h"

#include "app/qt_translations.h"
#include "tests/support/test_support.h"
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

// Checks that the texts on the panel and in the dialogs come from the text table, in Japanese and
// in English. One test compares the table with literal Japanese rows; the parameterized ones set
// ui_language, build the windows without a parent, look their child widgets up in the table by
// object name, check the layout and save a picture. ui_language is global, so it is set before a
// window is built and goes back to Japanese after each parameterized test. The hook here is called
// by LeakSanitizer and makes it ignore leaks that pass through fontconfig.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

// Qt allows one QApplication at a time, so the first call creates it and later calls share it. It
// is never deleted and so outlives every test. argc and argv are static because QApplication keeps
// referring to them.
QApplication& app() {
    static int argc = 1;
    static char name[] = "ui_text_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

using namespace text_key;

TEST(UiText, TableHoldsTheJapaneseTexts) {
    struct Row {
        int resource, key;
        const char* text;
    };
    // A bare control id is the key of the control's own caption, label_of() makes the key of the
    // label beside it, and while_running() that of the caption while it is active: START reads 開始,
    // while_running(START) reads 停止.
    const Row rows[] = {
        {res::PROGRAM, TITLE, "Sorvana"},
        {res::PROGRAM, OK, "OK"},
        {res::PROGRAM, CANCEL, "キャンセル"},
        {res::MENU, FILE_MENU, "ファイル(&F)"},
        {res::MENU, ids::OPEN_AUDIO, "音声を開く...(&O)"},
        {res::MENU, ids::SAVE_AUDIO, "音声を保存...(&S)"},
        {res::MENU, ids::EXIT, "終了(&X)"},
        {res::MENU, TOOL_MENU, "ツール(&T)"},
        {res::MENU, ids::TEMPO_ANALYSIS, "テンポ解析(&A)"},
        {res::MENU, ids::SETTINGS_DIALOG, "設定(&O)..."},
        {res::MENU, HELP_MENU, "ヘルプ(&H)"},
        {res::MENU, ids::ABOUT, "バージョン情報(&A)..."},
        {res::PANEL, label_of(ids::BPM_EDIT), "BPM"},
        {res::PANEL, label_of(ids::BEAT_EDIT), "拍子"},
        {res::PANEL, label_of(ids::MS_EDIT), "ms"},
        {res::PANEL, ids::METRONOME, "メトロノーム"},
        {res::PANEL, ids::METRONOME_SETTINGS, "..."},
        {res::PANEL, label_of(ids::ZOOM_X_OUT), "拡大縮小："},
        {res::PANEL, ids::ZOOM_X_OUT, "-"},
        {res::PANEL, ids::ZOOM_X_IN, "+"},
        {res::PANEL, ids::ZOOM_Y_IN, "+"},
        {res::PANEL, ids::ZOOM_Y_OUT, "-"},
        {res::PANEL, label_of(ids::KEY), "調："},
        {res::PANEL, ids::RECORD, "録音"},
        {res::PANEL, ids::START, "開始"},
        {res::PANEL, while_running(ids::START), "停止"},
        {res::PANEL, ids::PLAY, "再生"},
        {res::PANEL, while_running(ids::PLAY), "停止"},
        {res::PANEL, ids::CLEAR, "クリア"},
        {res::METRONOME_DIALOG, TITLE, "メトロノーム設定"},
        {res::METRONOME_DIALOG, 40007, "4分"},
        {res::METRONOME_DIALOG, 40009, "4分奇数拍"},
        {res::METRONOME_DIALOG, 40010, "4分偶数拍"},
        {res::METRONOME_DIALOG, 40011, "8分"},
        {res::METRONOME_DIALOG, 40012, "8分裏拍"},
        {res::TEMPO_DIALOG, TITLE, "テンポ解析"},
        {res::TEMPO_DIALOG, label_of(40013), "候補："},
        {res::ABOUT_DIALOG, TITLE, "バージョン情報"},
        {res::ABOUT_DIALOG, PRODUCT_LINE, "音階＆リズム測定ソフト Sorvana"},
        {res::ABOUT_DIALOG, VERSION_LINE, "Version %1"},
        {res::ABOUT_DIALOG, COPYRIGHT_LINE, "Copyright (C) 2026 the Sorvana developers"},
        {res::SETTINGS_DIALOG, TITLE, "設定"},
        {res::SETTINGS_DIALOG, label_of(1007), "再生デバイス："},
        {res::SETTINGS_DIALOG, label_of(1006), "録音デバイス："},
        {res::FILE_DIALOG, ids::OPEN_AUDIO, "ファイルを開く"},
        {res::FILE_DIALOG, ids::SAVE_AUDIO, "名前を付けて保存"},
        {res::FILE_DIALOG, WAVE_FILTER, "wave(*.wav)"},
        {res::FILE_DIALOG, ALL_FILES_FILTER, "All files(*.*)"},
        {res::FAILURE_BOX, TITLE, "エラー"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ui_text(r.resource, r.key), QString::fromUtf8(r.text))
            << r.resource << " " << r.key;
}

// Every button's caption is the table's text under its control id in resource, every label's
// text one of the table's labels there, and the title the table's.
void expect_texts_from_table(QWidget* window, int resource, bool titled) {
    SCOPED_TRACE(resource);
    // The panel is passed with titled false, the dialogs with true.
    if (titled) {
        EXPECT_EQ(window->windowTitle(), ui_text(resource, TITLE));
    }
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        bool numbered = false;
        const int id = b->objectName().toInt(&numbered);
        if (!numbered) continue; // a part of a Qt widget (a tab bar's scroll arrows)
        // OK and キャンセル have one shared text under res::PROGRAM, whichever dialog they are in.
        const int table = id == OK || id == CANCEL ? res::PROGRAM : resource;
        EXPECT_EQ(b->text(), ui_text(table, id)) << id;
    }
    // A label is not looked up by its own name. It passes when its text equals the label text of
    // some numbered control in the same window, so this shows that the text is from the table, not
    // that it stands beside the right control.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue; // the icon
        bool found = false;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // A name that is not a number gives 0, which the id > 0 test drops. Controls without a
            // label are passed over by ui_text_exists().
            const int id = w->objectName().toInt();
            if (id > 0 && ui_text_exists(resource, label_of(id)) &&
                label->text() == ui_text(resource, label_of(id)))
                found = true;
        }
        // The about dialog's lines belong to no control, so they are tried by key. arg() puts the
        // version in place of %1 in "Version %1" and leaves a line without a place marker as it
        // is.
        if (resource == res::ABOUT_DIALOG)
            for (int key : {PRODUCT_LINE, VERSION_LINE, COPYRIGHT_LINE, LICENSE_LINE})
                found |=
                    label->text() == ui_text(resource, key).arg(QStringLiteral(SORVANA_VERSION));
        EXPECT_TRUE(found) << label->text().toStdString();
    }
}

// One such character is enough. The full-width colon "：" (U+FF1A) counts, while the flat sign "♭"
// (U+266D) lies below the limit and may stay in an English text.
bool has_japanese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x3000) return true; // kana, CJK, full-width forms
    return false;
}

// Every caption shows whole (its control is as wide as its text needs) and no two controls
// overlap; in English no Japanese text is left.
void expect_layout_holds(QWidget* window) {
    SCOPED_TRACE(window->objectName().toStdString() + " " + window->windowTitle().toStdString());
    // Only direct children are taken: their geometry is in the window's own coordinates, so it can
    // be compared with the window's rect and with each other.
    const QList<QWidget*> children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        // A hidden child is skipped unless show() or hide() was called on it. One hidden by such a
        // call is still checked for width and bounds, but takes no part in the overlap check.
        if (w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) continue;
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w)) {
            EXPECT_GE(w->width(), text_width_needed(w)) << w->objectName().toStdString();
            // QAbstractButton and QLabel have no common base with text(), so each needs its own
            // cast; the enclosing test ensures that the widget is one of the two.
            const QString text = qobject_cast<QAbstractButton*>(w)
                                     ? static_cast<QAbstractButton*>(w)->text()
                                     : static_cast<QLabel*>(w)->text();
            if (ui_language == UiLanguage::en) {
                EXPECT_FALSE(has_japanese(text)) << text.toStdString();
            }
        }
        EXPECT_TRUE(window->rect().contains(w->geometry())) << w->objectName().toStdString();
        for (QWidget* other : children)
            // The panel's template lets the メトロノーム box's empty right end reach 2 px
            // under "..."; more than that covers a caption.
            if (other != w && !w->isHidden() && !other->isHidden()) {
                // Rectangles that do not meet intersect in an empty one of width 0, so controls
                // above each other pass even when they share columns.
                EXPECT_LE(w->geometry().intersected(other->geometry()).width(), 2)
                    << w->objectName().toStdString() << " / " << other->objectName().toStdString();
            }
    }
    if (ui_language == UiLanguage::en) {
        EXPECT_FALSE(has_japanese(window->windowTitle()));
    }
}

// The language is part of the file name, so the two runs do not overwrite each other's pictures.
// QWidget::grab() renders the widget without it being shown on screen.
void grab(QWidget* window, const char* name) {
    const QString path = QString::fromStdString(test_support::output_dir()) +
                         QStringLiteral("/%1_%2.png").arg(name, language_name(ui_language));
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
}

// The parameter is the interface language. Setting ui_language reaches the table's texts only; a
// test that looks at Qt's own texts has to install the translation as well.
class UiTextIn : public ::testing::TestWithParam<UiLanguage> {
  protected:
    void SetUp() override { ui_language = GetParam(); }
    void TearDown() override { ui_language = UiLanguage::ja; }
};

TEST_P(UiTextIn, PanelAndDialogsShowTheTablesTextsAndTheirLayoutsHold) {
    app();
    // Comes before the windows and tempo_compute(), so that they find the analysis set up, here
    // for 44100 Hz.
    analysis_setup(44100);
    ToolbarPanel panel(nullptr);
    expect_texts_from_table(&panel, res::PANEL, false);
    expect_layout_holds(&panel);
    grab(&panel, "panel");
    MetronomeDialog metronome(nullptr);
    expect_texts_from_table(&metronome, res::METRONOME_DIALOG, true);
    expect_layout_holds(&metronome);
    grab(&metronome, "metronome_dialog");
    SettingsDialog settings_dialog(nullptr, 0);
    expect_texts_from_table(&settings_dialog, res::SETTINGS_DIALOG, true);
    expect_layout_holds(&settings_dialog);
    grab(&settings_dialog, "settings_dialog");
    AboutDialog about(nullptr);
    expect_texts_from_table(&about, res::ABOUT_DIALOG, true);
    expect_layout_holds(&about);
    grab(&about, "about_dialog");
    // Declared before the dialog that is given its candidates and mag, so it is destroyed after
    // it. The test feeds no audio; only the dialog's texts and layout matter here.
    auto result = std::make_unique<TempoResult>();
    tempo_compute(*result);
    TempoDialog tempo(nullptr, result->candidates, result->mag);
    expect_texts_from_table(&tempo, res::TEMPO_DIALOG, true);
    expect_layout_holds(&tempo);
    grab(&tempo, "tempo_dialog");
}

TEST_P(UiTextIn, FailureBoxTitleIsInTheLanguageAndFileFiltersKeepTheirForm) {
    EXPECT_EQ(ui_text(res::FAILURE_BOX, TITLE), ui_language == UiLanguage::en ? "Error" : "エラー");
    EXPECT_EQ(ui_text(res::FILE_DIALOG, WAVE_FILTER), "wave(*.wav)");
    // Only the end is compared, because the description in front of the patterns may differ
    // between the languages.
    EXPECT_TRUE(ui_text(res::FILE_DIALOG, AUDIO_FILES_FILTER).endsWith("*.flv)"));
}

// Qt's own dialogs follow the interface language: the file dialog's buttons in Japanese come
// from Qt's translation, in English they are Qt's own.
TEST_P(UiTextIn, QtsFileDialogSpeaksTheInterfaceLanguage) {
    app();
    // Has to come before the dialog is built, since Qt translates its button texts when it creates
    // them.
    ASSERT_TRUE(install_qt_translations(GetParam()))
        << "qtbase_ja.qm not found in " << qt_translations_folder().toStdString();
    QFileDialog dialog(nullptr, ui_text(res::FILE_DIALOG, ids::SAVE_AUDIO));
    // A native dialog has no Qt child widgets, so there would be no buttons or labels to read.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // In this mode the accept button says Save; the default mode would make it Open.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList texts;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        texts << b->text();
    for (QLabel* l : dialog.findChildren<QLabel*>())
        texts << l->text();
    // All texts go into one string, so one search covers every button and label, and a failure
    // prints the whole list.
    const QString all = texts.join('|');
    SCOPED_TRACE(all.toStdString());
    if (GetParam() == UiLanguage::ja) {
        EXPECT_TRUE(all.contains(QString::fromUtf8("保存"))) << "Save";
        EXPECT_TRUE(all.contains(QString::fromUtf8("キャンセル"))) << "Cancel";
        EXPECT_FALSE(all.contains("&Save") || all.contains("Cancel"));
    } else {
        EXPECT_TRUE(all.contains("Save"));
        EXPECT_TRUE(all.contains("Cancel"));
    }
    dialog.resize(600, 400);
    grab(&dialog, "save_dialog");
    // The translation applies to the whole application and TearDown resets only ui_language, so
    // the Japanese one is put back here for the tests that follow.
    install_qt_translations(UiLanguage::ja);
}

// The generator ends each test's name with its language instead of an index; gtest needs these
// names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Languages, UiTextIn, ::testing::Values(UiLanguage::ja, UiLanguage::en),
                         [](const auto& info) { return std::string(language_name(info.param)); });

} // namespace
