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
    if (refresh_queued.exchange(true)) return;
    QMetaObject::invokeMethod(
        qApp,
        [] {
            QTimer::singleShot(REFRESH_DELAY_MS, qApp, [] {
                refresh_queued.store(false);
                refresh_device_lists();
            });
        },
        Qt::QueuedConnection);
}
