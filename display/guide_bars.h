#pragma once
// The guide melody as bars under the pitch curve: each note a filled band on its note line
// under the current tuning (cents between the lines) from its onset to its offset on the take's
// timeline, coloured by how it was sung once the take passed it (waiting / hit / close / missed),
// its lyric under it in full redraws while no capture runs. The live frame and the full frame draw
// the same pixels through guide_column: a column shows the guide note that holds its hop's middle.
//
// The notes are set by the user-interface thread under graph_mutex (only while no capture
// runs); the marks are atomics the capture thread sets as it judges each note.
#include <QImage>
#include <cstdint>

#include "engine/note.h"

enum GuideMark : uint8_t { GUIDE_NONE = 0, GUIDE_WAITING, GUIDE_HIT, GUIDE_CLOSE, GUIDE_MISSED };

constexpr int GUIDE_BAR_HALF = 3; // a bar is 7 px tall

// Shows notes (times on the take's timeline; empty: no guide), every one waiting. Takes
// graph_mutex.
void graph_set_guide(const NoteList& notes);
// Marks note i (any thread; the next frame shows it).
void graph_mark_guide_note(size_t i, GuideMark mark);
// Every note back to waiting.
void graph_clear_guide_marks();
// Counts every change of the notes shown (not of the marks), for the live frame's signature.
uint32_t guide_generation();

// The band a data column shows for hop h: its middle row and mark (GUIDE_NONE: no band). A
// cursor over the notes for columns in increasing hop order. With graph_mutex held.
struct GuideColumn {
    int32_t y = 0;
    uint8_t mark = GUIDE_NONE;
};
class GuideCursor {
  public:
    GuideColumn at(int64_t hop);

  private:
    size_t next_ = 0;
};

QRgb guide_mark_rgb(uint8_t mark);

// The bands and, when lyrics is true, the lyrics of the frame with rightmost hop right_hop.
// With graph_mutex held.
void draw_guide_bars(QImage& image, int32_t right_hop, bool lyrics);
