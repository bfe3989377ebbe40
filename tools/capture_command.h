#pragma once
// The command-line tool's live commands: the two device lists, and a timed capture printed as
// the per-hop CSV.

// Prints "capture<TAB>INDEX<TAB>NAME" for every capture entry, then the render entries. 0.
int run_list_devices();
// Captures SECONDS from capture entry device_index with the given level threshold, then prints
// the CSV of every hop. 0 when it ran, 1 when the capture could not start (reported on stderr);
// a failure reported while it ran makes the tool's exit code 1.
int run_capture_command(double seconds, int device_index, int threshold);
// Measures the round trip on capture entry device_index with clicks on the default output and
// prints "round_trip", "reported" and "extra" with their milliseconds, TAB-separated, one a line;
// 1 with a message on standard error when no click was found.
int run_calibrate_latency(int device_index);
