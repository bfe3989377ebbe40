#pragma once
// The import of an audio file into the analysis state: decode, offline pass, ready to play.
#include "files/audio_decoder.h"

#include <cstdint>
#include <string>

// Decodes path into a new recording and, when it gave samples, replaces the old recording with
// it, analyses it hop by hop and rewinds the play position; true then. A decode that fails
// (reported once) or gives no samples leaves the recording, the histories and every counter as
// they were; false then. When the analysis state is not set up for the decoded rate of
// 44100 Hz it is set up for it before the pass, and the next capture start is told to set its
// device up again. No widgets are touched.
bool import_audio_file(const std::string& path);

// import_audio_file in its three steps, for a decode on another thread. import_begin (on the
// thread that owns the analysis state) sets the old recording aside and opens a new one;
// import_decode (on one thread, while nothing else touches the recording) decodes into it;
// import_finish (back on the owner's thread, after the decode) replaces the old recording
// when the decode gave samples and was not cancelled, else puts the old one back.
struct PendingImport {
    int16_t* samples = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
    bool full = false;
};
PendingImport import_begin();
uint32_t import_decode(const std::string& path, const DecodeProgress& progress = {});
bool import_finish(const PendingImport& kept, uint32_t bytes, bool cancelled);
// import_finish in two steps, for an offline pass on another thread. import_accept (owner's
// thread) puts the old recording back and returns false, or drops it and sets the state up for
// the decoded rate and returns true; import_analyse (one thread, while nothing reads the
// histories) then runs the offline pass over the new recording and rewinds the play position.
bool import_accept(const PendingImport& kept, uint32_t bytes, bool cancelled);
void import_analyse(uint32_t bytes);
