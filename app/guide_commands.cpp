#include "app/guide_commands.h"

#include "app/control_ids.h"
#include "app/guide_results_dialog.h"
#include "app/main_window.h"
#include "app/shell_controls.h"
#include "app/toolbar_panel.h"
#include "app/tuning_display.h"
#include "app/ui_text.h"
#include "audio/drone.h"
#include "display/graph_view_draw.h"
#include "display/guide_bars.h"
#include "engine/analysis_state.h"
#include "engine/current_tuning.h"
#include "engine/graph_view.h"
#include "engine/guide_live.h"
#include "engine/settings.h"
#include "files/guide_reader.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <cmath>

std::function<void(const QString&)> guide_message = [](const QString& message) {
    QMessageBox::warning(main_window, ui_text(res::GUIDE, text_key::TITLE), message);
};
std::function<void()> guide_show_results = [] { run_guide_results_dialog(main_window); };

namespace {

Guide loaded;
bool have_guide = false;
double anchor_s = 0;
QString last_guide_folder;

// The guide on the take's timeline: its first beat at anchor, stretched to the grid's tempo.
Guide placed(double anchor) {
    Guide g = loaded;
    const int32_t bpm = settings.rhythm_bpm.load();
    const double scale = bpm > 0 ? guide_start_bpm(loaded) / bpm : 1.0;
    auto at = [&](double t) { return anchor + (t - loaded.beat_origin_s) * scale; };
    for (Note& n : g.notes) {
        n.onset_s = at(n.onset_s);
        n.offset_s = at(n.offset_s);
    }
    for (GuideTempo& t : g.tempo) {
        t.time_s = at(t.time_s);
        t.bpm /= scale;
    }
    return g;
}

// The bar line one bar after the first bar line at or after t (the grid's bars).
double bar_after_count_in(double t) {
    const int32_t bpm = std::max(1, settings.rhythm_bpm.load());
    const int32_t beats = std::max(1, settings.rhythm_beat.load());
    const double bar = 60.0 * beats / bpm, offset = settings.rhythm_ms.load() / 1000.0;
    const double first = offset + std::ceil((t - offset) / bar - 1e-9) * bar;
    return first + bar;
}

double timeline_now_s() {
    const int32_t rate = analysis.sample_rate, hop = analysis.hop_size;
    if (rate <= 0 || hop <= 0) return 0;
    return static_cast<double>(analysis.hop_index.load()) * hop / rate;
}

// The guide's notes on the capture's timeline for a drone that follows them: set by the
// user-interface thread before the capture thread runs, read by that thread while it runs.
NoteList drone_targets;
size_t drone_cursor = 0;
double drone_midi = NAN;

// Capture thread: a drone set to the guide's note takes the note sounding now, and holds the
// last one between notes.
void follow_drone_target() {
    constexpr auto relaxed = std::memory_order_relaxed;
    if (drone_targets.empty() || !settings.drone.load(relaxed) ||
        settings.drone_note.load(relaxed) != DRONE_GUIDE)
        return;
    const Note* n = note_sounding_at(drone_targets, timeline_now_s(), drone_cursor);
    if (!n || n->midi == drone_midi) return;
    drone_midi = n->midi;
    drone_set(tuning_midi_to_hz(current_tuning(), n->midi), settings.drone_volume.load(relaxed));
}

// Before anything was captured or opened the view ends at the timeline's start; a guide to come
// is shown by putting the view's right edge most of a graph width after its first beat.
void preview_if_empty() {
    const int32_t rate = analysis.sample_rate, hop = analysis.hop_size;
    if (analysis.hop_index.load() > 0 || analysis.capturing.load() || rate <= 0 || hop <= 0) return;
    const double span = graph_view.width.load() * graph_view.x_scale.load();
    graph_view.view_hop.store(static_cast<int32_t>((anchor_s + 0.9 * span) * rate / hop));
}

void show_placed() {
    graph_set_guide(have_guide ? placed(anchor_s).notes : NoteList{});
    redraw_graph();
}

void set_edit(QLineEdit* edit, int32_t value) {
    if (edit) edit->setText(QString::number(value)); // as typing would: the edit's handler runs
}

void take_tempo_and_meter() {
    if (!main_window) return;
    ToolbarPanel* panel = main_window->panel();
    set_edit(panel->bpm_edit(),
             std::max(1, static_cast<int32_t>(std::lround(guide_start_bpm(loaded)))));
    if (!loaded.meter.empty()) set_edit(panel->beat_edit(), loaded.meter.front().beats);
}

// The part to follow when the file offers several with notes; -1 after a cancel.
int32_t choose_part(const Guide& g) {
    QStringList items;
    std::vector<int32_t> index;
    int current = 0;
    for (size_t i = 0; i < g.parts.size(); ++i) {
        if (g.parts[i].notes == 0) continue;
        if (static_cast<int32_t>(i) == g.part) current = static_cast<int>(items.size());
        items << ui_text(res::GUIDE, text_key::GUIDE_PART_ITEM)
                     .arg(QString::fromStdString(g.parts[i].name))
                     .arg(g.parts[i].notes);
        index.push_back(static_cast<int32_t>(i));
    }
    if (items.size() < 2) return g.part;
    bool ok = false;
    const QString item = QInputDialog::getItem(main_window, ui_text(res::GUIDE, text_key::TITLE),
                                               ui_text(res::GUIDE, text_key::GUIDE_PART_LABEL),
                                               items, current, false, &ok);
    if (!ok) return -1;
    return index[static_cast<size_t>(items.indexOf(item))];
}

void note_done(size_t i, const NoteScore& r) {
    const GuideGrade grade = guide_grade(r);
    graph_mark_guide_note(i, grade == GuideGrade::HIT     ? GUIDE_HIT
                             : grade == GuideGrade::CLOSE ? GUIDE_CLOSE
                                                          : GUIDE_MISSED);
}

} // namespace

void open_guide_file() {
    QFileDialog dialog(main_window, ui_text(res::FILE_DIALOG, ids::OPEN_GUIDE));
    dialog.setObjectName("guide_open_dialog");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({ui_text(res::FILE_DIALOG, text_key::GUIDE_FILTER),
                           ui_text(res::FILE_DIALOG, text_key::ALL_FILES_FILTER)});
    if (!last_guide_folder.isEmpty() && QFileInfo(last_guide_folder).isDir())
        dialog.setDirectory(last_guide_folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().first();
    last_guide_folder = QFileInfo(path).absolutePath();
    open_guide_path(path, true);
}

bool open_guide_path(const QString& path, bool choose) {
    const std::string name = path.toUtf8().toStdString();
    Guide g;
    std::string error;
    if (!read_guide_file(name, GUIDE_PICK_PART, g, error)) {
        guide_message(
            ui_text(res::GUIDE, text_key::GUIDE_NOT_READ).arg(QString::fromStdString(error)));
        return false;
    }
    if (choose) {
        const int32_t part = choose_part(g);
        if (part < 0) return false;
        if (part != g.part && !read_guide_file(name, part, g, error)) {
            guide_message(
                ui_text(res::GUIDE, text_key::GUIDE_NOT_READ).arg(QString::fromStdString(error)));
            return false;
        }
    }
    loaded = std::move(g);
    have_guide = true;
    take_tempo_and_meter();
    anchor_s = bar_after_count_in(timeline_now_s());
    menu_item_set_enabled(ids::CLOSE_GUIDE, true);
    preview_if_empty();
    show_placed();
    return true;
}

void close_guide() {
    loaded = Guide{};
    have_guide = false;
    guide_live_reset();
    menu_item_set_enabled(ids::CLOSE_GUIDE, false);
    show_placed();
}

bool guide_loaded() {
    return have_guide;
}

const Guide& guide_current() {
    return loaded;
}

double guide_anchor_s() {
    return anchor_s;
}

void guide_place_again(bool import) {
    if (!have_guide) return;
    if (import) anchor_s = loaded.beat_origin_s; // the file's 0 is the guide's 0
    show_placed();
}

void guide_capture_started() {
    drone_targets.clear();
    if (!have_guide) return;
    anchor_s = bar_after_count_in(timeline_now_s());
    const Guide g = placed(anchor_s);
    drone_targets = g.notes;
    drone_cursor = 0;
    drone_midi = NAN;
    graph_set_guide(g.notes);
    GuideScoreOptions options;
    options.tuning = current_tuning();
    guide_live_start(g, options, analysis.hop_index.load());
}

void guide_capture_stopped() {
    if (!drone_targets.empty()) update_drone(); // the drone back on its note outside a capture
    if (!have_guide || !guide_live_finish()) return;
    const GuideScoring& s = guide_live_scoring();
    for (size_t i = 0; i < s.results.size(); ++i)
        if (s.results[i].done && s.results[i].judged) note_done(i, s.results[i]);
    bool reached = false;
    for (const NoteScore& r : s.results)
        reached |= r.done;
    // Once the stop has finished (the capture flag is down then, so the graph is drawn whole
    // with its lyrics); the dialog runs its own loop.
    QTimer::singleShot(0, [reached] {
        redraw_graph();
        if (reached) guide_show_results();
    });
}

void guide_live_redraw() {
    follow_drone_target();
    guide_live_follow(note_done);
    live_redraw();
}
