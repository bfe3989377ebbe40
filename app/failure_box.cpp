// Failure presenter on QMessageBox.
#include "app/failure_box.h"

#include "audio/failure_report.h"
#include "engine/analysis_state.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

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
    QMetaObject::invokeMethod(
        app, [&message] { show_box(message); }, Qt::BlockingQueuedConnection);
}

void install_failure_box() {
    set_failure_presenter(present_failure_box);
    analysis_report = report_engine_failure;
}
