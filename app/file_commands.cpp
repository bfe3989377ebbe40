// Open and save commands: the file dialogs, the import's effect on the window, the WAV save.
#include "app/file_commands.h"

#include "app/control_ids.h"
#include "app/dialog_start_folder.h"
#include "app/failure_box.h"
#include "app/guide_commands.h"
#include "app/main_window.h"
#include "app/settings_store.h"
#include "app/shell_controls.h"
#include "app/take_notes_ui.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"
#include "display/graph_view_draw.h"
#include "display/quiet_hint.h"
#include "display/readouts.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/take_onsets.h"
#include "files/file_import.h"
#include "files/wav_writer.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace {

constexpr int IMPORT_PROGRESS_AFTER_MS = 500; // shorter imports show no dialog
constexpr int IMPORT_POLL_MS = 20;            // progress updates; the loop runs in between
constexpr QSize FILE_DIALOG_SIZE{860, 560};   // the open and save dialogs' first size

// The open dialog lists every format the decoder reads first; saving writes WAV only.
QStringList file_filters(QFileDialog::AcceptMode mode) {
    QStringList filters{ui_text(res::FILE_DIALOG, text_key::WAVE_FILTER),
                        ui_text(res::FILE_DIALOG, text_key::ALL_FILES_FILTER)};
    if (mode == QFileDialog::AcceptOpen)
        filters.prepend(ui_text(res::FILE_DIALOG, text_key::AUDIO_FILES_FILTER));
    return filters;
}

// The one path the user chose, or an empty string after a cancel.
// The open or the save dialog; command is the menu command that asks, which keys its title.
QString ask_for_file(int command, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(main_window, ui_text(res::FILE_DIALOG, command));
    dialog.setObjectName(mode == QFileDialog::AcceptOpen ? "open_dialog" : "save_dialog");
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setNameFilters(file_filters(mode));
    dialog.setDefaultSuffix("wav");
    if (const QString start = dialog_start_folder(); !start.isEmpty()) dialog.setDirectory(start);
    // Large enough for the name, size, type and date columns; then as the user left it.
    dialog.resize(file_dialog_size.isValid() ? file_dialog_size : FILE_DIALOG_SIZE);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    file_dialog_size = dialog.size();
    if (!accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString path = dialog.selectedFiles().first();
    last_folder = QFileInfo(path).absolutePath();
    return path;
}

// The files layer takes UTF-8 paths everywhere (on Windows it and FFmpeg turn them into wide
// characters; the ANSI code page could not hold every name).
std::string native_path(const QString& path) {
    return path.toUtf8().toStdString();
}

// The window after an import: scroll range over its hops with the first hop at the left edge, 録音
// ticked and disabled, 再生 and 音声を保存... enabled, play position 0, graph redrawn.
void show_imported_recording() {
    const int32_t hops = static_cast<int32_t>(analysis.hop_index.load(std::memory_order_acquire));
    const int32_t view_hop =
        import_view_hop(graph_view.width.load(), graph_view.x_scale.load(), analysis.hop_size);
    graph_view.view_hop.store(view_hop);
    horizontal_scroll_set(hops - 1, std::min(view_hop, hops - 1));
    if (main_window) {
        ToolbarPanel* panel = main_window->panel();
        panel->record_check()->setChecked(true);
        panel->record_check()->setEnabled(false);
        panel->play_button()->setEnabled(true);
    }
    analysis.recording_enabled.store(true);
    menu_item_set_enabled(ids::SAVE_AUDIO, true);
    analysis.play_pos.store(0);
    take_notes_clear();
    take_notes_after_take(false);
    guide_place_again(true);
    show_quiet_hint(recording_too_low());
    redraw_graph();
}

} // namespace

int32_t import_view_hop(int32_t graph_width, double x_scale, int32_t hop_size) {
    if (hop_size <= 0) return 0;
    return static_cast<int32_t>(graph_width * x_scale * static_cast<double>(DECODE_RATE) /
                                hop_size);
}

void open_audio_file() {
    const QString path = ask_for_file(ids::OPEN_AUDIO, QFileDialog::AcceptOpen);
    if (!path.isEmpty()) open_audio_path(path);
}

namespace {

bool importing = false;

// Runs work on a worker thread while this thread's event loop turns, calling on_poll every
// IMPORT_POLL_MS until the work has ended. A close of the window ends the loop early (the
// program is ending): on_close then asks the work to stop, and it is waited for without the loop.
void run_with_event_loop(const std::function<void()>& work, const std::function<void()>& on_poll,
                         const std::function<void()>& on_close) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done.store(true, std::memory_order_release);
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done.load(std::memory_order_acquire))
            loop.quit();
        else
            on_poll();
    });
    poll.start(IMPORT_POLL_MS);
    if (!(main_window && main_window->closed())) loop.exec();
    if (main_window && main_window->closed()) on_close();
    worker.join();
}

// Decodes path on a worker thread, then runs the offline pass on another, while this thread's
// event loop runs: a progress dialog (reading with キャンセル, then analysing) appears once the
// import has taken half a second. Nothing else touches the recording meanwhile (idle, and the
// window takes no input: import_running), and no full redraw reads the histories during the
// pass. A cancel, or a close of the window, stops the decode; the pass, which rewrites the
// histories in place, runs to its end. True when the new recording replaced the old one; a cancel
// or a failure leaves the old one.
bool import_shown_in_progress(const QString& path) {
    const PendingImport kept = import_begin();
    std::atomic<int> permille{0};
    std::atomic<bool> cancel{false};
    uint32_t bytes = 0;
    QElapsedTimer clock;
    clock.start();
    QProgressDialog dialog(ui_text(res::IMPORT_PROGRESS, text_key::DECODING_LABEL),
                           ui_text(res::PROGRAM, text_key::CANCEL), 0, 1000, main_window);
    dialog.setObjectName("import_progress");
    dialog.setWindowTitle(ui_text(res::IMPORT_PROGRESS, text_key::TITLE));
    // Not modal: a window blocked by a modal dialog never gets the window manager's close
    // (Alt+F4, its close button), which here ends the import and the program. The window takes
    // no input meanwhile anyway (import_running).
    dialog.setWindowModality(Qt::NonModal);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setMinimumDuration(IMPORT_PROGRESS_AFTER_MS);
    QObject::connect(&dialog, &QProgressDialog::canceled, [&] { cancel.store(true); });
    dialog.setValue(0);
    importing = true;
    run_with_event_loop(
        [&, file = native_path(path)] {
            bytes = import_decode(file, [&](double fraction) {
                permille.store(static_cast<int>(fraction * 1000), std::memory_order_relaxed);
                return !cancel.load(std::memory_order_relaxed);
            });
        },
        [&] {
            if (dialog.wasCanceled())
                cancel.store(true, std::memory_order_relaxed);
            else
                dialog.setValue(permille.load(std::memory_order_relaxed));
        },
        [&] { cancel.store(true, std::memory_order_relaxed); });
    if (!import_accept(kept, bytes, cancel.load())) {
        importing = false;
        return false;
    }
    dialog.setLabelText(ui_text(res::IMPORT_PROGRESS, text_key::ANALYSING_LABEL));
    dialog.setRange(0, 0); // a busy bar: the pass gives no progress
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        button->setEnabled(false);
    graph_hold_redraws(true);
    // The file's onsets are found on the worker too: over a long file they take seconds.
    run_with_event_loop(
        [&] {
            import_analyse(bytes);
            live_onsets_from_recording();
        },
        [&] {
            if (!dialog.isVisible() && !dialog.wasCanceled() &&
                clock.elapsed() >= IMPORT_PROGRESS_AFTER_MS)
                dialog.show();
        },
        [] {});
    graph_hold_redraws(false);
    importing = false;
    return true;
}

// The import with its failure reports held until its progress dialog has gone: one box, over
// the window, that its OK closes.
bool import_with_progress(const QString& path) {
    hold_failure_reports();
    const bool replaced = import_shown_in_progress(path);
    release_failure_reports();
    return replaced;
}

} // namespace

bool import_running() {
    return importing;
}

void open_audio_path(const QString& path) {
    // A file that fails has reported itself and left the recording and the window as they were.
    if (!import_with_progress(path)) return;
    show_imported_recording();
    if (main_window) main_window->set_document_name(QFileInfo(path).fileName());
}

void open_command_line_file(const QString& path) {
    // A file that fails leaves the state of a normal start as it is.
    open_audio_path(path);
}

void save_recording() {
    const QString path = ask_for_file(ids::SAVE_AUDIO, QFileDialog::AcceptSave);
    if (!path.isEmpty()) save_recording_to(native_path(path));
}
