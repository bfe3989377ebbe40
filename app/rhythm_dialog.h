#pragma once
// The rhythm analysis dialog (ツール → リズム解析...): the take's onsets against the grid the
// marks use (the toolbar's tempo and offset, the chosen subdivision): how many, the mean offset
// and whether that is rushing or dragging, the spread, the share within the on band, the tempo
// drift, and a histogram of the offsets in 5-ms bins.
#include "engine/rhythm_stats.h"

#include <QDialog>
#include <QImage>

class QLabel;

// The histogram drawn into image: white, a bar per bin scaled to the fullest, the on band's
// bins green and the others by the marks' colours, the zero line, ticks every 25 ms.
void draw_rhythm_histogram(QImage& image, const RhythmStats& stats, double on_ms, double off_ms);

class RhythmDialog : public QDialog {
  public:
    explicit RhythmDialog(QWidget* owner);
    QLabel* summary() const { return summary_; }
    const QImage& histogram() const { return image_; }

  private:
    QLabel* summary_;
    QImage image_;
};

// The menu command: the figures of the live onset list, shown modally.
void run_rhythm_dialog(QWidget* owner);
