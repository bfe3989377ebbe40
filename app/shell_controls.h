#pragma once
// The few things of the main window that the panel, the audio effects and the file commands
// change: menu item states and the drawing window's scroll bars. UI thread only; each does
// nothing while the main window does not exist.
#include <cstdint>

void menu_item_set_enabled(int id, bool enabled);

// Horizontal bar: both arrows off, or range 0 .. max_hop with the thumb at pos and enabled.
void horizontal_scroll_disable();
void horizontal_scroll_set(int32_t max_hop, int32_t pos);
void horizontal_scroll_pos(int32_t pos);
void vertical_scroll_set_pos(int32_t pos);
