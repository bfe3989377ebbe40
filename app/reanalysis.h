#pragma once
// The loaded recording (an opened file or a finished take) analysed again at once when the
// pitch method or the level threshold changes, so that what is drawn follows the choice; the
// view stays where it is. Nothing while a capture, a playback or an import runs, or with no
// recording (the next hops use the new choice then, as always).
// Whether there is a recording to analyse again now.
bool reanalysis_possible();
// Runs the offline pass over the whole recording (a wait cursor meanwhile) and redraws.
void reanalyse_recording();
