// Failure presenter on QMessageBox. A report from another thread is queued to the UI thread
// and the reporter waits until the box there has been closed.
#include "app/failure_box.h"

#include "audio/failure_report.h"
#include "engine/analysis_state.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

void show_box(const std::string& message) {
    QMessageBox box(QMessageBox::NoIcon, "error", QString::fromStdString(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName("failure_box");
    box.exec();
}

void report_engine_failure(uint32_t code, int32_t line) {
    report_failure(code, line);
}

} // namespace

void present_failure_box(const std::string& message) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        show_box(message);
        return;
    }
    // A queued call and our own wait (rather than a blocking queued connection), so that the
    // hand-back is visible to race checkers too.
    std::mutex mutex;
    std::condition_variable closed;
    bool done = false;
    QMetaObject::invokeMethod(
        app,
        [&] {
            show_box(message);
            std::lock_guard lock(mutex);
            done = true;
            closed.notify_one();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex);
    closed.wait(lock, [&] { return done; });
}

void install_failure_box() {
    set_failure_presenter(present_failure_box);
    analysis_report = report_engine_failure;
}
