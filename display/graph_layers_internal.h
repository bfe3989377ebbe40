#pragma once
// Shared pieces of the graph layers: the painter set-up and the column-to-hop mapping.
#include <QPainter>
#include <cstdint>

// Antialiasing off, the label font, opaque text in the label colours.
void prepare_graph_painter(QPainter& painter);

// Which hop each data column 25..W-1 shows for a rightmost hop R: hop R - trunc(q * (W-1-i))
// with q = sample_rate * x_scale / hop_size hops per pixel; hops below 0 or not yet analysed
// are skipped. Reads hop_index once.
struct ColumnMap {
    int width = 0;
    int height = 0;
    int32_t right_hop = -1;
    double hops_per_pixel = 0;
    uint32_t hop_count = 0;
    uint32_t history_len = 0;

    explicit ColumnMap(int32_t right);
    // History slot shown in column i, or -1 when the column is skipped.
    int64_t slot(int i) const;
};

constexpr int FIRST_DATA_COLUMN = 25;
