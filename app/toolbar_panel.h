#pragma once
// The toolbar panel across the top of the main window: capture device, tempo, beats and offset
// of the beat grid, metronome switch and settings, zoom buttons, key, record switch, start,
// play and clear, and the level meter and pitch readout images. Controls sit at fixed positions
// (dialog units: x * 1.5, y * 1.625 px) and carry their ids as objectName.
#include <QRect>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class ToolbarPanel : public QWidget {
    Q_OBJECT
  public:
    explicit ToolbarPanel(QWidget* parent = nullptr);

    // The control with this id (nullptr for none).
    QWidget* control(int id) const;
    QComboBox* device_combo() const { return device_; }
    QComboBox* key_combo() const { return key_; }
    QLineEdit* bpm_edit() const { return bpm_; }
    QLineEdit* beat_edit() const { return beat_; }
    QLineEdit* ms_edit() const { return ms_; }
    QCheckBox* metronome_check() const { return metronome_; }
    QCheckBox* record_check() const { return record_; }
    QPushButton* start_button() const { return start_; }
    QPushButton* play_button() const { return play_; }
    QPushButton* clear_button() const { return clear_; }

    // Areas of the level meter (1008) and the pitch readout (1007), in panel coordinates.
    QRect meter_rect() const { return meter_rect_; }
    QRect readout_rect() const { return readout_rect_; }
    // Area of the cents readout, right of the controls; empty while it is off.
    QRect cents_rect() const { return cents_rect_; }
    // Shows or hides the cents readout's area as settings.cents_readout says.
    void place_cents_readout();

    // Button handlers, as a click runs them.
    void start_clicked();
    // Applies what was typed into the number fields and not yet applied (as Enter would).
    void commit_typed_edits();
    // An empty meter and no pitch: after a capture ended by a fault or failed to start.
    void clear_readouts();
    void play_clicked();
    void clear_clicked();
    void zoom_clicked(int id);
    // Edit-change handler: parses the edit's text and applies it; typed text only as a whole
    // number within the field's range (app/edit_ranges.h).
    void edit_changed(int id, const QString& text);

  public slots:
    // Repaints the two readout areas only: the controls around them need no repaint when a
    // readout changes (about every 10 ms during capture).
    void repaint_readouts();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override; // tooltips of the two painted readout areas

  private:
    void build_controls();
    void widen_text_controls();
    void connect_controls();
    void edit_typed(int id, const QString& text);
    void commit_typed(int id);

    QComboBox* device_ = nullptr;
    QComboBox* key_ = nullptr;
    QLineEdit* bpm_ = nullptr;
    QLineEdit* beat_ = nullptr;
    QLineEdit* ms_ = nullptr;
    QCheckBox* metronome_ = nullptr;
    QCheckBox* record_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* clear_ = nullptr;
    QRect meter_rect_;
    QRect readout_rect_;
    QRect cents_rect_;
    int controls_right_ = 0; // right edge of the widest row of controls
};

// Level threshold for a click dx pixels right of the meter's left edge: dx * 32768 / 75.
int32_t threshold_for_meter_offset(int dx);
