// Menu item states and the drawing window's scroll bars, reached through the main window.
#include "app/shell_controls.h"

#include "app/main_window.h"
#include "display/draw_window.h"

#include <QAction>

void menu_item_set_enabled(int id, bool enabled) {
    if (!main_window) return;
    // A null action, for an id the window has no item for, is skipped.
    if (QAction* a = main_window->action(id)) a->setEnabled(enabled);
}

void horizontal_scroll_disable() {
    if (main_window) main_window->draw()->set_horizontal_enabled(false);
}

void horizontal_scroll_set(int32_t max_hop, int32_t pos) {
    if (!main_window) return;
    // Range and thumb go in before the bar is enabled, so it is not usable with an outdated range;
    // enabling it also undoes an earlier horizontal_scroll_disable.
    main_window->draw()->set_horizontal_range(max_hop, pos);
    main_window->draw()->set_horizontal_enabled(true);
}

// Passes on the position alone; max_hop is given only through horizontal_scroll_set.
void horizontal_scroll_pos(int32_t pos) {
    if (main_window) main_window->draw()->set_horizontal_pos(pos);
}

void vertical_scroll_set_pos(int32_t pos) {
    if (main_window) main_window->draw()->set_vertical_pos(pos);
}
