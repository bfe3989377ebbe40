#include "app/device_lists_ui.h"

#include "app/main_window.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"
#include "audio/capture_session.h"
#include "audio/device_list.h"
#include "audio/render_session.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <atomic>

namespace {

// Announcements come in bursts (a card brings its sink, its source and its monitor).
constexpr int REFRESH_DELAY_MS = 150;
std::atomic<bool> refresh_queued{false};

void add_entries(QComboBox* combo) {
    for (size_t k = 0; k < capture_device_names.size(); ++k) {
        const std::string& id = k < capture_source_names.size() ? capture_source_names[k] : "";
        combo->addItem(QString::fromStdString(capture_device_names[k]), QString::fromStdString(id));
    }
}

// The chosen source again, or its entry marked as disconnected at the end of the list.
void choose_again(QComboBox* combo, const QString& id, const QString& name) {
    const int found = id.isEmpty() ? 0 : combo->findData(id);
    if (found >= 0) {
        combo->setCurrentIndex(found);
        return;
    }
    combo->addItem(ui_text(res::PANEL, text_key::DEVICE_GONE).arg(name), id);
    combo->setCurrentIndex(combo->count() - 1);
}

} // namespace

void fill_device_combo(ToolbarPanel* panel) {
    QComboBox* combo = panel->device_combo();
    combo->clear();
    add_entries(combo);
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

void refresh_device_lists() {
    if (!main_window) return;
    QComboBox* combo = main_window->panel()->device_combo();
    const int chosen = combo->currentIndex();
    const QString id = combo->currentData().toString();
    // A marked entry keeps the name it was shown with before it went.
    const QString name = chosen >= 0 && chosen < static_cast<int>(capture_device_names.size())
                             ? QString::fromStdString(capture_device_names[size_t(chosen)])
                             : combo->currentText();
    enumerate_capture_devices();
    enumerate_render_devices();
    capture_devices_relisted();
    render_session_relisted();
    const QSignalBlocker quiet(combo);
    combo->clear();
    add_entries(combo);
    if (chosen >= 0)
        choose_again(combo, id, name);
    else
        combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

void queue_device_lists_refresh() {
    refresh_queued.store(true); // any thread: the window's watch takes it
}

// The user-interface thread looks for announcements every REFRESH_DELAY_MS, which also gathers
// a burst into one refresh. A timer rather than a queued call: the queued call's functor, made
// on the sound server's thread and freed on this one, is handed over under Qt's own lock, which
// the ThreadSanitizer run cannot see.
void start_device_lists_watch() {
    static QTimer* watch = nullptr;
    if (watch) return;
    watch = new QTimer(qApp);
    watch->setInterval(REFRESH_DELAY_MS);
    QObject::connect(watch, &QTimer::timeout, [] {
        if (refresh_queued.exchange(false)) refresh_device_lists();
    });
    watch->start();
}
