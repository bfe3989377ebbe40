#include "tools/notes_command.h"

#include <cstdio>

#include "engine/analysis_state.h"
#include "engine/offline_pass.h"
#include "engine/take_notes.h"
#include "files/export_file.h"

int run_notes_command(const NotesRequest& r, uint32_t n) {
    const bool short_file = uint64_t(n) < 2ull * uint32_t(analysis.sample_rate);
    const NoteList notes = take_notes_of_recording(n, short_file ? 1 : offline_pass_processors());
    if (r.print) {
        std::fputs("onset_s,offset_s,midi,cents\n", stdout);
        for (const Note& note : notes)
            std::printf("%.3f,%.3f,%d,%.1f\n", note.onset_s, note.offset_s, note.midi_note(),
                        note.cents());
    }
    bool saved = true;
    if (!r.midi.empty()) saved &= save_export_file(r.midi, midi_file_bytes(notes, r.midi_options));
    if (!r.musicxml.empty()) saved &= save_export_file(r.musicxml, musicxml_bytes(notes, r.grid));
    return saved ? 0 : 1;
}
