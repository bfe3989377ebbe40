#pragma once
// The import of an audio file into the analysis state: decode, offline pass, ready to play.
#include <string>

// Decodes path into the recording (replacing it), analyses it hop by hop and rewinds the play
// position. A failed decode leaves an empty recording analysed as such. When the analysis
// state is not set up for the decoded rate of 44100 Hz it is set up for it first, and the next
// capture start is told to set its device up again. No widgets are touched.
void import_audio_file(const std::string& path);
