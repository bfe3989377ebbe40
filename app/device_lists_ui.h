#pragma once
// The toolbar's capture device list kept in step with the server's: filled at start-up, and
// filled again when the server announces a device that came or went, keeping the chosen entry
// by its source's name. A chosen source that went stays listed, marked as disconnected, so
// that the list shows what happened; it is chosen again as itself when it comes back.
class ToolbarPanel;

// Fills the list from capture_device_names, entry 0 selected; each entry holds its source's
// server name.
void fill_device_combo(ToolbarPanel* panel);
// Builds both device lists again and fills the toolbar's list, keeping its choice; the capture
// and render sessions follow (capture_devices_relisted, render_session_relisted).
void refresh_device_lists();
// The device_lists_changed hook: a refresh queued to the user-interface thread, a burst of
// announcements taken as one.
void queue_device_lists_refresh();
// Starts the user-interface thread's look for announcements (once; later calls do nothing).
void start_device_lists_watch();
