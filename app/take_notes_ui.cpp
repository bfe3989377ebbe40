/*
 * Turns the pitch histories of a take into a list of notes, shows them as bars on the graph and
 * lets the user correct them with mouse, menu and keys. The note list with its edits, the
 * selection and the drag state are shared by the functions here. An event filter and three
 * shortcuts change them only while editable() holds, and publish() then hands the result to the
 * graph. A new take replaces the list and its edits, and a clear empties it.
 */
#include "app/take_notes_ui.h"

#include "app/main_window.h"
#include "app/ui_text.h"
#include "display/draw_window.h"
#include "display/graph_view_draw.h"
#include "display/note_bars.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/note_edit.h"
#include "engine/take_notes.h"
#include "engine/take_onsets.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <algorithm>
#include <cmath>

namespace {

bool shown = false;
bool made = false; // the list belongs to the histories as they stand
NoteEdits edits;
// Index into edits.notes, -1 for none; it has to be adjusted whenever the list gets shorter.
int selected = -1;
// A pitch drag in progress: the note's pitch when it began and the row it began at.
bool dragging = false;
double drag_from_midi = 0;
int drag_from_y = 0;

// Pitch tolerance of a click on a bar, semitones.
constexpr double HIT_SEMITONES = 0.8;

bool last_take_captured = false; // the histories come from a capture (else from a file)

// The attacks of the take, found behind the capture or on the import's worker after its pass.
OnsetList take_attacks() {
    OnsetList onsets;
    const uint32_t count = live_onset_count();
    // Only the newest LIVE_ONSET_CAPACITY attacks are read, oldest first. With a capacity of 8 and
    // a count of 10, i would run from 2 to 9.
    for (uint32_t i = count > LIVE_ONSET_CAPACITY ? count - LIVE_ONSET_CAPACITY : 0; i < count; ++i)
        onsets.push_back(live_onset(i));
    return onsets;
}

NoteList segment_histories() {
    const AnalysisState& a = analysis;
    if (!analysis_is_set_up() || a.history_len == 0) return {};
    const uint32_t hops = a.hop_index.load(std::memory_order_acquire);
    // The histories hold the last history_len hops: after 1000 hops with a length of 600,
    // segmenting starts at hop 400.
    const uint32_t first = hops > a.history_len ? hops - a.history_len : 0;
    NoteSegmenter s;
    take_notes_reset(s);
    s.hops = first; // times stay those of the hops
    size_t given = 0;
    take_notes_give_attacks(s, take_attacks(), given);
    NoteList notes;
    take_notes_feed(s, first, hops, notes);
    note_segmenter_finish(s, notes);
    return notes;
}

void publish() {
    // Hiding passes an empty list but leaves edits alone, so the corrections are there again when
    // the notes are next shown.
    graph_set_note_bars(shown ? edits.notes : NoteList{}, selected);
    redraw_graph();
}

int32_t right_hop() {
    return graph_view.view_hop.load(std::memory_order_relaxed);
}

int hit(const QPoint& p) {
    return note_at(edits.notes, graph_time_at(p.x(), right_hop()), graph_midi_at(p.y()),
                   HIT_SEMITONES);
}

bool editable() {
    return shown && made && !analysis.capturing.load() && !analysis.playing.load();
}

// The median pitch of the curve's voiced hops inside note i, or its own pitch.
double curve_median(size_t i) {
    const AnalysisState& a = analysis;
    const Note& n = edits.notes[i];
    const double hop_s = static_cast<double>(a.hop_size) / a.sample_rate;
    const uint32_t hops = a.hop_index.load(std::memory_order_acquire);
    std::vector<double> values;
    // A hop counts when its centre, (h + 0.5) * hop_s, lies inside the note. With hops of 0.01 s
    // and a note from 0.123 to 0.150 s, ceil(12.3 - 0.5) starts at hop 12 (centre 0.125) and hop
    // 14 (0.145) is the last.
    for (auto h = static_cast<int64_t>(std::ceil(n.onset_s / hop_s - 0.5));
         h >= 0 && h < int64_t(hops) && (h + 0.5) * hop_s < n.offset_s; ++h) {
        // The history is a ring; the slot of a hop older than history_len already holds a newer
        // hop's pitch.
        if (hops - h > a.history_len) continue;
        const double hz = a.pitch_history[size_t(h) % a.history_len];
        // Hz to MIDI: 440 gives 69, 880 gives 81. Zero, negative and non-finite pitches are left
        // out.
        if (hz > 0 && std::isfinite(hz)) values.push_back(69.0 + 12.0 * std::log2(hz / 440.0));
    }
    if (values.empty()) return n.midi;
    // A partial sort is enough for the middle element; of an even count the upper middle is taken,
    // the third smallest of four.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void after_edit(bool changed) {
    if (!changed) return;
    // Deleting the last of three notes while it is selected moves the selection from 2 to 1; an
    // emptied list gives -1.
    selected = std::min(selected, static_cast<int>(edits.notes.size()) - 1);
    publish();
}

void context_menu(QWidget* parent, const QPoint& at, const QPoint& global) {
    const int i = hit(at);
    if (i < 0) return;
    selected = i;
    publish();
    // Taken before the menu opens, so a split falls where the click was.
    const double t = graph_time_at(at.x(), right_hop());
    QMenu menu(parent);
    menu.setObjectName("note_menu");
    const auto add = [&](int key, auto&& run) {
        QAction* action = menu.addAction(ui_text(res::NOTE_MENU, key));
        action->setObjectName(QString::number(key));
        // run is copied into the connection, because the lambda given to add() is gone by the time
        // the menu triggers it.
        QObject::connect(action, &QAction::triggered, [run] { after_edit(run()); });
    };
    const size_t n = static_cast<size_t>(i);
    add(text_key::NOTE_SPLIT, [n, t] { return note_split(edits, n, t); });
    add(text_key::NOTE_MERGE, [n] { return note_merge_next(edits, n); });
    add(text_key::NOTE_SNAP_SEMITONE,
        [n] { return note_set_pitch(edits, n, snap_to_semitone(edits.notes[n].midi)); });
    add(text_key::NOTE_SNAP_MEDIAN, [n] { return note_set_pitch(edits, n, curve_median(n)); });
    add(text_key::NOTE_DELETE, [n] { return note_delete(edits, n); });
    menu.exec(global);
}

// Mouse and keys of the graph while notes are shown: a press on a bar selects it (instead of
// setting the play position), a drag moves its pitch (to the semitone unless Shift is held).
class NoteEditFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning false passes the event on, so the graph handles its mouse as usual while notes
        // cannot be edited.
        if (!editable()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            return press(static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove:
            return move(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonRelease:
            return release(static_cast<QMouseEvent*>(event));
        case QEvent::ContextMenu: {
            auto* e = static_cast<QContextMenuEvent*>(event);
            context_menu(widget, e->pos(), e->globalPos());
            // Consumed even when the click hit no note and no menu opened.
            return true;
        }
        default:
            return false;
        }
    }

  private:
    bool press(QMouseEvent* e) {
        if (e->button() != Qt::LeftButton) return false;
        const int i = hit(e->position().toPoint());
        if (i < 0) {
            if (selected >= 0) {
                selected = -1;
                publish();
            }
            return false; // the click sets the play position as always
        }
        selected = i;
        dragging = true;
        drag_from_midi = edits.notes[size_t(i)].midi;
        drag_from_y = e->position().toPoint().y();
        publish();
        return true;
    }

    double dragged_midi(QMouseEvent* e) const {
        // Measured from the row of the press, not from the bar, so a bar grabbed off its centre
        // does not jump. A note at 60 grabbed at 60.3 and dragged to 62.4 comes to 62.1 before
        // snapping.
        const double delta =
            graph_midi_at(e->position().toPoint().y()) - graph_midi_at(drag_from_y);
        const double midi = drag_from_midi + delta;
        return e->modifiers() & Qt::ShiftModifier ? midi : snap_to_semitone(midi);
    }

    bool move(QMouseEvent* e) {
        if (!dragging || selected < 0) return false;
        // Shown as it goes, one undo step at the release.
        NoteList preview = edits.notes;
        // Only the copy changes; edits keeps the old pitch until release() sets it.
        preview[size_t(selected)].midi = dragged_midi(e);
        graph_set_note_bars(preview, selected);
        redraw_graph();
        return true;
    }

    bool release(QMouseEvent* e) {
        if (!dragging) return false;
        dragging = false;
        // A movement of up to 2 pixels counts as a click and leaves the pitch alone; the publish()
        // below then draws the bar from edits again, dropping any preview.
        if (selected >= 0 && std::abs(e->position().toPoint().y() - drag_from_y) > 2)
            note_set_pitch(edits, size_t(selected), dragged_midi(e));
        publish();
        return true;
    }
};

// step is a plain function pointer, so the lambdas passed in capture nothing and work on the
// file's shared state. editable() is asked at each key press, not at installation.
void add_key(QWidget* window, const QKeySequence& keys, const char* name, bool (*step)()) {
    auto* shortcut = new QShortcut(keys, window);
    shortcut->setObjectName(name);
    QObject::connect(shortcut, &QShortcut::activated, [step] {
        if (editable()) after_edit(step());
    });
}

} // namespace

void install_take_notes_ui() {
    if (!main_window) return;
    main_window->draw()->installEventFilter(new NoteEditFilter(main_window->draw()));
    add_key(main_window, QKeySequence::Undo, "note_undo", [] { return note_undo(edits); });
    add_key(main_window, QKeySequence(Qt::CTRL | Qt::Key_Y), "note_redo",
            [] { return note_redo(edits); });
    add_key(main_window, QKeySequence::Delete, "note_delete",
            [] { return selected >= 0 && note_delete(edits, size_t(selected)); });
}

void take_notes_set_shown(bool show) {
    shown = show;
    // shown must be set before this call, since take_notes_after_take() returns early while notes
    // are hidden.
    if (shown && !made && !analysis.capturing.load()) take_notes_after_take(last_take_captured);
    publish();
}

bool take_notes_shown() {
    return shown;
}

void take_notes_after_take(bool captured) {
    // Remembered even while hidden, for the segmenting that take_notes_set_shown() may do later.
    last_take_captured = captured;
    if (!shown) return;
    note_edits_reset(edits, segment_histories());
    made = true;
    selected = -1;
    publish();
}

void take_notes_clear() {
    note_edits_reset(edits, {});
    // With made false, editing is off and the next showing outside a capture segments afresh.
    made = false;
    selected = -1;
    dragging = false;
    graph_set_note_bars({}, -1);
}

NoteList take_notes_current() {
    // The result is not kept: edits and made stay as they are, and the next call segments again.
    if (!made) return segment_histories();
    return edits.notes;
}
