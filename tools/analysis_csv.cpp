// CSV rows of the analyser: hop rows from the histories, the note name rule of the pitch
// readout, and the tempo candidates with their offsets.
#include "tools/analysis_csv.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/analysis_state.h"
#include "engine/current_tuning.h"
#include "engine/offline_pass.h"
#include "engine/pitch_method.h"
#include "engine/tempo_estimator.h"

namespace {
bool cents_column = false;
} // namespace

void csv_set_cents_column(bool on) {
    cents_column = on;
}

void print_hop_header(std::FILE* out) {
    std::fputs(cents_column ? "hop,time_s,level,pitch_hz,note,cents\n"
                            : "hop,time_s,level,pitch_hz,note\n",
               out);
}

size_t format_fixed(char* out, size_t size, double v, int decimals) {
    const std::to_chars_result r =
        std::to_chars(out, out + size, v, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? static_cast<size_t>(r.ptr - out) : 0;
}

namespace {

// Appends text to the row at *at.
void put(char*& at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
}

void put_unsigned(char*& at, unsigned v) {
    at = std::to_chars(at, at + 10, v).ptr;
}

void put_fixed(char*& at, double v, int decimals, const char* end) {
    at += format_fixed(at, static_cast<size_t>(end - at), v, decimals);
}

} // namespace

// The row is put together by hand (printf's formatting is most of the printing's cost on a
// long file); the numbers come out as printf's %u and %.Nf give them.
void print_hop_row(std::FILE* out, uint32_t h) {
    const AnalysisState& a = analysis;
    const uint32_t slot = h % a.history_len;
    const double pitch = a.pitch_history[slot];
    char row[512];
    const char* end = row + sizeof row - 64; // room for the note name and the line end
    char* at = row;
    put_unsigned(at, h);
    put(at, ",");
    if (a.active_method == PITCH_METHOD_PRECISE) {
        // The instant the value describes: the middle of its hop.
        put_fixed(at, (static_cast<double>(h) + 0.5) * a.hop_size / a.sample_rate, 3, end);
    } else {
        put_fixed(at, static_cast<double>(h) * a.hop_size / a.sample_rate, 2, end);
    }
    put(at, ",");
    put_unsigned(at, static_cast<unsigned>(a.volume_history[slot]));
    put(at, ",");
    if (std::isnan(pitch))
        put(at, "nan");
    else if (pitch == 0.0)
        put(at, "0");
    else
        put_fixed(at, pitch, 6, end);
    put(at, ",");
    const Tuning tuning = current_tuning();
    const std::string note = tuning_name_of_hz(tuning, pitch);
    put(at, std::string_view(note).substr(0, 48));
    if (cents_column) {
        put(at, ",");
        const NearestNote n = tuning_nearest(tuning, pitch);
        if (n.valid) {
            // One decimal, and no "-0.0" for a deviation that rounds to nothing.
            const double cents = std::round(n.cents * 10) / 10;
            put_fixed(at, cents == 0 ? 0.0 : cents, 1, end);
        }
    }
    put(at, "\n");
    std::fwrite(row, 1, static_cast<size_t>(at - row), out);
}

void scan_recording_to_csv(std::FILE* out, uint32_t n,
                           const std::function<void(double fraction)>& progress) {
    print_hop_header(out);
    // Every processor the command may use (the program leaves some to the window); short files
    // take one thread: starting workers would cost more than they save.
    const bool short_file = uint64_t(n) < 2ull * uint32_t(analysis.sample_rate);
    const unsigned threads = short_file ? 1 : offline_pass_processors();
    // A hop's row is printed once its value is final; a method that decides later leaves its
    // last hops pending, printed as they stand at the end.
    analysis.active_method = analysis.pitch_method.load();
    const uint32_t latency = pitch_latency_hops(analysis.active_method);
    uint32_t printed = 0;
    analysis_scan_recording_streamed(n, threads, [&](uint32_t, uint32_t end) {
        for (; printed + latency < end; ++printed)
            print_hop_row(out, printed);
        if (progress && n > 0)
            progress(static_cast<double>(end) * analysis.hop_size / static_cast<double>(n));
    });
    for (const uint32_t hops = analysis.hop_index.load(); printed < hops; ++printed)
        print_hop_row(out, printed);
}

void print_tempo_csv(std::FILE* out) {
    TempoResult r;
    tempo_compute(r);
    std::fputs("rank,bpm,offset_ms,magnitude\n", out);
    for (int32_t rank = 0; rank < TEMPO_CANDIDATES; ++rank) {
        const int32_t b = r.candidates[rank];
        if (b < 0) break;
        std::fprintf(out, "%d,%d,%d,%.6g\n", rank + 1, b + TEMPO_MIN_BPM, tempo_offset_ms(r, b),
                     r.mag[b]);
    }
}
