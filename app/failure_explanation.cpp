// Failure sentences: the report's site says which part failed (the sites of one part are one
// range of numbers), the code what went wrong there.
#include "app/failure_explanation.h"

#include "app/ui_text.h"
#include "engine/analysis_state.h"
#include "files/audio_decoder.h"
#include "files/wav_writer.h"

namespace {

using namespace failure_text;

enum class Part { other, capture, render, devices, click, decode, save };

struct SiteRange {
    int32_t first, last;
    Part part;
};

constexpr SiteRange SITE_RANGES[] = {
    {1348, 1772, Part::capture}, // capture start, its thread, stop, the packet loop
    {2148, 2536, Part::render},  // render stream set-up, requests, playback start and stop
    {1323, 1323, Part::devices}, // a device name cut
    {3373, 3416, Part::devices}, // connection and listing
    {2110, 2117, Part::click},
    {SITE_OPEN_SOURCE, SITE_WAIT_COMPLETION, Part::decode},
    {SITE_WAV_CREATE, SITE_WAV_SAMPLES, Part::save},
};

Part part_of(int32_t line) {
    if (line == SITE_RECORDING_GROWTH) return Part::other; // memory, told by the code
    for (const SiteRange& r : SITE_RANGES)
        if (line >= r.first && line <= r.last) return r.part;
    return Part::other;
}

// FFmpeg's error numbers are negated errno values.
constexpr uint32_t AVERROR_ENOENT = static_cast<uint32_t>(-2);
constexpr uint32_t AVERROR_EACCES = static_cast<uint32_t>(-13);
constexpr uint32_t AVERROR_ENOMEM = static_cast<uint32_t>(-12);

int decode_text(FailureFacts f) {
    if (f.line == SITE_WAIT_COMPLETION) return FILE_READ_STOPPED;
    if (f.line == SITE_CONSTRUCT_SINK || f.code == AVERROR_ENOMEM) return NO_MEMORY;
    if (f.line == SITE_OPEN_SOURCE && f.code == AVERROR_ENOENT) return FILE_NOT_FOUND;
    if (f.line == SITE_OPEN_SOURCE && f.code == AVERROR_EACCES) return FILE_NO_PERMISSION;
    return FILE_NO_AUDIO; // not a format the decoder reads, or no audio stream in it
}

} // namespace

int failure_text_key(FailureFacts f) {
    const Part part = part_of(f.line);
    if (part == Part::decode) return decode_text(f);
    if (part == Part::save) return SAVE_FAILED;
    switch (f.code) {
    case E_OUTOFMEMORY_CODE:
        return NO_MEMORY;
    case AUDCLNT_E_SERVICE_NOT_RUNNING:
        return NO_SERVER;
    case AUDCLNT_E_DEVICE_IN_USE:
        return DEVICE_BUSY;
    case AUDCLNT_E_UNSUPPORTED_FORMAT:
        return DEVICE_FORMAT;
    case AUDCLNT_E_DEVICE_INVALIDATED:
        if (part == Part::capture) return INPUT_LOST;
        if (part == Part::render) return OUTPUT_LOST;
        break;
    default:
        break;
    }
    switch (part) {
    case Part::capture:
        return INPUT_FAILED;
    case Part::render:
        return OUTPUT_FAILED;
    case Part::devices:
        return DEVICE_LIST;
    case Part::click:
        return CLICK_SOUND;
    default:
        return GENERIC;
    }
}

QString failure_explanation(FailureFacts facts) {
    return ui_text(res::FAILURE_BOX, failure_text_key(facts));
}
