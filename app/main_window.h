#pragma once
// The program's one top-level window: menu 110, the toolbar panel at the top, the practice bar
// under it when ツール → 練習 is ticked, and the drawing window below them, both kept as wide as
// the window. It forwards the mouse wheel from anywhere in the window to the drawing window,
// dispatches the menu commands, ends playback when the render thread reports the end of the
// recording, opens dropped files, and saves the settings when it is closed (the 終了 command quits
// without saving).
#include <QMainWindow>

class DrawWnd;
class PracticeBar;
class ToolbarPanel;
class QAction;

class MainWnd : public QMainWindow {
    Q_OBJECT
  public:
    MainWnd();
    ~MainWnd() override;

    ToolbarPanel* panel() const { return panel_; }
    DrawWnd* draw() const { return draw_; }
    PracticeBar* practice_bar() const { return practice_; }
    // The menu item with this command id (nullptr for none).
    QAction* action(int id) const;
    // Runs the command id as the menu would, also for a grayed item.
    void command(int id);
    // Puts the panel and the drawing window to the client area's width (and the drawing
    // window to the rest of its height), rebuilds the graph image and redraws it.
    void relayout();
    // Sets the menu's check marks from the loaded settings (the pitch method, the level gate).
    void show_settings();
    // The title: "name — Sorvana" for the opened file name, the program's name alone for none.
    void set_document_name(const QString& name);
    // True once the window has been closed (the settings saved, the program asked to end).
    bool closed() const { return closed_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void build_menu();
    void add_start_key();
    void press_start();
    // The key, the zoom and the window's place into stored_view for the save.
    void note_view_for_saving() const;
    void add_loop_keys();

    ToolbarPanel* panel_ = nullptr;
    DrawWnd* draw_ = nullptr;
    PracticeBar* practice_ = nullptr;
    bool closed_ = false;
};

// The main window while it exists (start-up makes it), else nullptr.
extern MainWnd* main_window;

// Turns one wheel event into a forwarded line request; false when it carried no step.
// Shift alone scrolls horizontally; any other modifier state vertically.
bool forward_wheel_event(class QWheelEvent* event);

// The hook the mixer calls at the end of the recording (render thread): queues stop_playback
// and play_pos = 0 to the user-interface thread.
void queue_end_of_playback();
// The capture session's device-loss hook (delivery thread): queues to the user-interface thread
// the stop of the capture as 停止 does it, then the loss's one report.
void queue_capture_device_loss();
