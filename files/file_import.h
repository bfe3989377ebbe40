#pragma once
// The import of an audio file into the analysis state: decode, offline pass, ready to play.
#include <string>

// Decodes path into a new recording and, when it gave samples, replaces the old recording with
// it, analyses it hop by hop and rewinds the play position; true then. A decode that fails
// (reported once) or gives no samples leaves the recording, the histories and every counter as
// they were; false then. When the analysis state is not set up for the decoded rate of
// 44100 Hz it is set up for it before the pass, and the next capture start is told to set its
// device up again. No widgets are touched.
bool import_audio_file(const std::string& path);
