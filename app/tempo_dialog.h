#pragma once
// The tempo analysis command and its dialog (109, "テンポ解析"): the candidate tempi in a list
// and the magnitude curve over 60..240 BPM with a marker at the selected candidate.
#include "engine/tempo_estimator.h"

#include <QDialog>
#include <QImage>
#include <cstdint>
#include <functional>

class QListWidget;
class TempoGraph;

// Draws the graph for the candidate in list position (= slot) selection into image: white,
// the BPM grid with labels every 20 px, the curve scaled so that slot 0 reaches the top, the
// red marker at the selected bin. One pixel is one BPM from x = 0; the rest is clipped. Draws
// nothing when selection is below 0 or names an empty slot.
void draw_tempo_graph(QImage& image, const double* mag, const int32_t* candidates, int selection);

class TempoDialog : public QDialog {
  public:
    // candidates: five slots (-1 empty); mag: 181 magnitudes. Both outlive the dialog.
    TempoDialog(QWidget* owner, const int32_t* candidates, const double* mag);
    // OK: the list's selection + 1, 0 when nothing is selected.
    void accept() override;
    // キャンセル, Esc and the close box: -1.
    void reject() override;
    QListWidget* candidate_list() const { return list_; }
    const QImage& graph_image() const { return image_; }

  private:
    // Makes the list as tall as its rows; returns by how much it grew.
    int fit_list_to_rows();
    void redraw();

    const int32_t* candidates_;
    const double* mag_;
    QListWidget* list_;
    TempoGraph* graph_;
    QImage image_;
};

// The menu command: runs the tempo estimator (busy cursor on a long history), shows the dialog
// and on a choice calls write_fields with the tempo in BPM and its beat offset in ms.
void tempo_analyse(QWidget* owner, const std::function<void(int bpm, int ms)>& write_fields);
