// Failure presenter on QMessageBox. A report from another thread is queued to the UI thread
// and the reporter waits until the box there has been closed. At shutdown, when the event loop
// no longer runs, waiting reporters are released and later reports go to standard error, so
// that joining an audio thread that is reporting cannot hang the exit.
#include "app/failure_box.h"

#include "app/failure_explanation.h"
#include "app/main_window.h"
#include "app/ui_text.h"
#include "audio/failure_report.h"
#include "audio/reporting_thread.h"
#include "engine/analysis_state.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// One report from another thread waiting for its box.
struct PendingBox {
    std::string message;
    FailureFacts facts;
    std::mutex mutex;
    std::condition_variable closed;
    bool done = false;
    bool taken = false; // shown, or being shown, by the queued call or by the wait pump
};

// Claims the box for showing; false when it is already shown or released.
bool take(PendingBox& box) {
    std::lock_guard lock(box.mutex);
    if (box.done || box.taken) return false;
    box.taken = true;
    return true;
}

std::mutex pending_mutex;
std::vector<std::weak_ptr<PendingBox>> pending;
bool boxes_ended = false;

void finish(PendingBox& box) {
    std::lock_guard lock(box.mutex);
    box.done = true;
    box.closed.notify_all();
}

// Over the active window, else over the main window (a report while it is not active yet, as
// for a file named on the command line), so that the box never opens behind it.
QWidget* box_owner() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    return main_window && main_window->isVisible() ? main_window : nullptr;
}

// The sentence in the interface language, and the report's line under it, as it is.
void show_box(const std::string& message, FailureFacts facts) {
    QMessageBox box(QMessageBox::NoIcon, ui_text(res::FAILURE_BOX, text_key::TITLE),
                    failure_explanation(facts), QMessageBox::Ok, box_owner());
    box.setObjectName("failure_box");
    box.setInformativeText(QString::fromStdString(message));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

void to_stderr(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
}

// From another thread: a queued box and our own wait for it (rather than a blocking queued
// connection), so that the hand-back is visible to race checkers too.
void present_from_other_thread(QCoreApplication* app, const std::string& message) {
    auto box = std::make_shared<PendingBox>();
    box->message = message;
    box->facts = failure_being_presented();
    {
        std::lock_guard lock(pending_mutex);
        if (boxes_ended) {
            to_stderr(message);
            return;
        }
        std::erase_if(pending, [](const std::weak_ptr<PendingBox>& w) { return w.expired(); });
        pending.push_back(box);
        // Posted under the lock, which the call takes before it reads what it captured: the
        // hand-over is then one a race checker sees (Qt's own queue locks are invisible to it).
        QMetaObject::invokeMethod(
            app,
            [box, message] {
                { std::lock_guard posted(pending_mutex); }
                if (!take(*box)) return; // shown by the wait pump, or released at shutdown
                show_box(message, box->facts);
                finish(*box);
            },
            Qt::QueuedConnection);
    }
    std::unique_lock lock(box->mutex);
    box->closed.wait(lock, [&] { return box->done; });
}

// Run by the user-interface thread while it joins an audio thread: shows the boxes that
// threads are waiting on, which the queued calls could not show while the thread is blocked.
void pump_failure_boxes() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    std::vector<std::shared_ptr<PendingBox>> waiting;
    {
        std::lock_guard lock(pending_mutex);
        for (const std::weak_ptr<PendingBox>& weak : pending)
            if (auto box = weak.lock()) waiting.push_back(box);
    }
    for (const auto& box : waiting) {
        if (!take(*box)) continue;
        show_box(box->message, box->facts);
        finish(*box);
    }
}

void report_engine_failure(uint32_t code, int32_t line) {
    report_failure(code, line);
}

// Reports kept while held, and the presenter they go to at the release.
struct HeldReport {
    std::string message;
    FailureFacts facts;
};
std::mutex held_mutex;
std::vector<HeldReport> held;
FailurePresenter held_presenter = nullptr;
int hold_depth = 0;

void keep_report(const std::string& message) {
    std::lock_guard lock(held_mutex);
    held.push_back({message, failure_being_presented()});
}

} // namespace

void hold_failure_reports() {
    std::lock_guard lock(held_mutex);
    if (hold_depth++ == 0) held_presenter = failure_presenter.exchange(keep_report);
}

void release_failure_reports() {
    std::vector<HeldReport> kept;
    {
        std::lock_guard lock(held_mutex);
        if (hold_depth == 0 || --hold_depth > 0) return;
        failure_presenter.store(held_presenter);
        kept.swap(held);
    }
    for (const HeldReport& report : kept)
        present_failure_message(report.message, report.facts);
}

void present_failure_box(const std::string& message) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        to_stderr(message);
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        show_box(message, failure_being_presented());
        return;
    }
    present_from_other_thread(app, message);
}

void install_failure_box() {
    {
        std::lock_guard lock(pending_mutex);
        boxes_ended = false;
    }
    failure_presenter = present_failure_box;
    failure_wait_pump = pump_failure_boxes;
    analysis_report = report_engine_failure;
}

void end_failure_boxes() {
    std::lock_guard lock(pending_mutex);
    boxes_ended = true;
    for (const std::weak_ptr<PendingBox>& weak : pending)
        if (auto box = weak.lock()) {
            std::lock_guard box_lock(box->mutex);
            if (!box->done) to_stderr(box->message);
            box->done = true;
            box->closed.notify_all();
        }
    pending.clear();
}
