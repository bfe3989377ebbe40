#pragma once
// What a failure box says first, in the interface language: a sentence for what happened and
// what to do, chosen from the report's code and site. The report's own line follows it.
#include "audio/failure_report.h"

#include <QString>

// Keys of the sentences in the text table (res::FAILURE_BOX).
namespace failure_text {
constexpr int GENERIC = -1;
constexpr int FILE_NOT_FOUND = -2;
constexpr int FILE_NO_PERMISSION = -3;
constexpr int FILE_NO_AUDIO = -4;
constexpr int FILE_READ_STOPPED = -5;
constexpr int SAVE_FAILED = -6;
constexpr int NO_MEMORY = -7;
constexpr int INPUT_LOST = -8;
constexpr int INPUT_FAILED = -9;
constexpr int OUTPUT_LOST = -10;
constexpr int OUTPUT_FAILED = -11;
constexpr int NO_SERVER = -12;
constexpr int DEVICE_BUSY = -13;
constexpr int DEVICE_FORMAT = -14;
constexpr int DEVICE_LIST = -15;
constexpr int CLICK_SOUND = -16;
} // namespace failure_text

// The key of the sentence for a report.
int failure_text_key(FailureFacts facts);
// That sentence in the interface language.
QString failure_explanation(FailureFacts facts);
