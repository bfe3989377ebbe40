#pragma once
// Decoding one audio stream on several threads, in segments of packets that give exactly the
// samples of the single-threaded decode (private to the decoder's sources).
//
// The packets are read in order on the calling thread and cut into segments, which worker
// threads decode, each with a decoder and a converter of its own; whichever worker finishes the
// segment at the front hands the finished ones over to the sink in order (so the sink is called
// on the workers, one at a time). A segment starts a few packets early: the output of those
// pre-roll packets is dropped, they only bring the decoder's state (a bit reservoir, an overlap, a
// filter history) to where the single decode has it; a codec whose packets decode on their own
// needs none. Only decoders whose state spans a few packets at most take this path, and only
// streams at the output rate, whose conversion keeps no history. As a check, the output of the last
// pre-roll packets must equal, sample for sample, what the segment before gave for the same
// packets; a mismatch, a packet that fails to decode, or a change of format within the stream
// gives up (the caller decodes again from the start on one thread). At most a few segments per
// thread are held at a time.
#include <cstdint>

#include "files/audio_decoder.h"
#include "files/sample_converter.h"

enum class SegmentedOutcome {
    Decoded,   // the samples went to the sink in order (all of them, or up to a full sink)
    Unsuitable // the caller decodes the file again from the start; what the sink got is void
};

// The stream decodes in segments exactly: a decoder whose state spans a few packets at most,
// at the output rate.
bool segmented_decode_suits(const AVCodecParameters* par, const AVCodec* codec);

// Reads the rest of format's packets and decodes those of stream on `threads` threads, handing
// the converted samples to sink in order. read_error gets a read error that ended the reading
// early (what was read decodes). progress is called after every packet read, as by the
// single-threaded decode; when it returns false the decode stops at the batch before.
SegmentedOutcome decode_in_segments(AVFormatContext* format, int stream, const AVCodec* codec,
                                    unsigned threads, const SampleSink& sink,
                                    const DecodeProgress& progress, int& read_error);
