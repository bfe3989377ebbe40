#pragma once
// Decoding one audio stream on several threads, in segments of packets that give exactly the
// samples of the single-threaded decode (private to the decoder's sources).
//
// The packets are read in order on the calling thread and cut into segments, which worker
// threads decode, each with a decoder and a converter of its own; whichever worker finishes the
// segment at the front hands the finished ones over to the sink in order (so the sink is called
// on the workers, one at a time). A segment starts a few packets early: the output of those
// pre-roll packets is dropped, they only bring the decoder's state (a bit reservoir, an overlap, a
// filter history) to where the single decode has it. Only the decoders on a list, known and
// tested to keep no state beyond their pre-roll, take this path, and only streams at the output
// rate, whose conversion keeps no history. As a check, the output of the last (at least one)
// pre-roll packets must equal, sample for sample, what the segment before gave for the same
// packets; a mismatch, a packet that fails to decode, or a change of format within the stream
// gives up (the caller decodes again from the start on one thread). Memory stays bounded
// whatever the compression ratio: at most a few segments per thread are held at a time, each cut
// by its packets' durations as well as their size, and no segment is decoded ahead of the front
// one while the finished ones waiting for their hand-over hold the output budget.
#include <cstdint>
#include <optional>

#include "files/audio_decoder.h"
#include "files/sample_converter.h"

enum class SegmentedOutcome {
    Decoded,   // the samples went to the sink in order (all of them, or up to a full sink)
    Unsuitable // the caller decodes the file again from the start; what the sink got is void
};

// Packets decoded ahead of a segment and dropped (pre_roll), of which the last `checked` must
// give what the segment before gave for them.
struct SegmentPreRoll {
    uint32_t pre_roll = 0, checked = 0;
};

// The pre-roll of a stream that decodes in segments exactly: one of the decoders on the list of
// those known and tested to, at the output rate; else nothing.
std::optional<SegmentPreRoll> segment_pre_roll(const AVCodecParameters* par, const AVCodec* codec);

// Reads the rest of format's packets and decodes those of stream on `threads` threads with the
// pre-roll roll (segment_pre_roll's; with none checked, nothing catches a decoder that
// segments do not suit), handing
// the converted samples to sink in order. read_error gets a read error that ended the reading
// early (what was read decodes). progress is called after every packet read, as by the
// single-threaded decode; when it returns false the decode stops at the batch before.
SegmentedOutcome decode_in_segments(AVFormatContext* format, int stream, const AVCodec* codec,
                                    SegmentPreRoll roll, unsigned threads, const SampleSink& sink,
                                    const DecodeProgress& progress, int& read_error);
