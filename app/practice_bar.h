#pragma once
// The practice bar under the toolbar panel (ツール → 練習): playback speed (25-150%, steps of 5,
// finer by typing), transposition in semitones and cents, the loop switch, snapping the loop's
// ends to the beat grid, and clearing the loop; a line says which span loops. Hidden by default:
// while it is hidden 再生 plays plainly and the graph takes no loop selection. Its values last
// for the session only.
#include <QWidget>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

class PracticeBar : public QWidget {
    Q_OBJECT
  public:
    explicit PracticeBar(QWidget* parent = nullptr);

    // Shows or hides the bar; hidden, the practice request is the plain playback's and the
    // loop is cleared.
    void set_active(bool active);
    bool active() const { return active_; }
    // After the loop changed elsewhere (a drag on the graph, the marks A and B): the request,
    // the span line and the graph.
    void loop_changed();
    // The marks A and B at the play line.
    void mark_a();
    void mark_b();

  private:
    // Writes the request from the controls; a playback that is running starts again with it.
    void apply();
    void show_span();

    QDoubleSpinBox* speed_ = nullptr;
    QSpinBox* semitones_ = nullptr;
    QSpinBox* cents_ = nullptr;
    QCheckBox* loop_ = nullptr;
    QCheckBox* snap_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* span_ = nullptr;
    bool active_ = false;
};
