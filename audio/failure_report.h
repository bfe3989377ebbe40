#pragma once
// The one failure reporter: "code : %x %s(%s%s:%d)" with the failing library's text (or a name
// from the table of known result codes), the source file name and the site number. The message
// is shown by the installed presenter (a blocking box in the program, standard error in the
// command-line tool) and the calling thread waits until it returns.
#include "audio/audio_events.h"

#include <cstdint>
#include <string>
#include <string_view>

// The known result codes: the table of names is built from these. The audio backend maps its
// errors onto the four of no server, device gone, format refused and device busy. (Not to be
// included beside a platform header that defines the same names as macros.)
constexpr uint32_t E_POINTER_CODE = 0x80004003;
constexpr uint32_t E_OUTOFMEMORY_CODE = 0x8007000E;
constexpr uint32_t E_INVALIDARG_CODE = 0x80070057;
constexpr uint32_t AUDCLNT_E_ALREADY_INITIALIZED = 0x88890002;
constexpr uint32_t AUDCLNT_E_WRONG_ENDPOINT_TYPE = 0x88890003;
constexpr uint32_t AUDCLNT_E_DEVICE_INVALIDATED = 0x88890004;
constexpr uint32_t AUDCLNT_E_BUFFER_TOO_LARGE = 0x88890006;
constexpr uint32_t AUDCLNT_E_OUT_OF_ORDER = 0x88890007;
constexpr uint32_t AUDCLNT_E_UNSUPPORTED_FORMAT = 0x88890008;
constexpr uint32_t AUDCLNT_E_DEVICE_IN_USE = 0x8889000A;
constexpr uint32_t AUDCLNT_E_BUFFER_OPERATION_PENDING = 0x8889000B;
constexpr uint32_t AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED = 0x8889000E;
constexpr uint32_t AUDCLNT_E_ENDPOINT_CREATE_FAILED = 0x8889000F;
constexpr uint32_t AUDCLNT_E_SERVICE_NOT_RUNNING = 0x88890010;
constexpr uint32_t AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL = 0x88890013;
constexpr uint32_t AUDCLNT_E_BUFFER_SIZE_ERROR = 0x88890016;
constexpr uint32_t AUDCLNT_E_CPUUSAGE_EXCEEDED = 0x88890017;
constexpr uint32_t AUDCLNT_E_BUFFER_ERROR = 0x88890018;
constexpr uint32_t AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED = 0x88890019;
constexpr uint32_t AUDCLNT_E_INVALID_DEVICE_PERIOD = 0x88890020;

// The name of a known result code with its trailing blank, or "" for any other code.
std::string_view failure_code_name(uint32_t code);

// The first max_chars characters (code points) of UTF-8 text, cut on a character boundary.
std::string_view utf8_prefix(std::string_view text, size_t max_chars);

// The message as shown, cut at 259 characters (not bytes). system_text is the library's own text
// for the code; when empty the name table is consulted.
std::string format_failure_message(uint32_t code, std::string_view system_text, int32_t line);

// The library's text for a failure that concerns a file, ended by the file's name:
// "Invalid data found when processing input: song.mp3".
std::string text_naming_file(std::string_view system_text, std::string_view path);

// The code and site of the report being presented on this thread, for a presenter that explains
// it in words ({0, 0} outside a report).
struct FailureFacts {
    uint32_t code = 0;
    int32_t line = 0;
};
FailureFacts failure_being_presented();
// Presents a formatted message with failure_presenter (standard error without one), facts
// being what failure_being_presented gives meanwhile.
void present_failure_message(const std::string& message, FailureFacts facts);

// Formats and presents the message with failure_presenter (audio/audio_events.h); returns when the
// presenter returns (1, the OK button).
int report_failure(uint32_t code, int32_t line, std::string_view system_text = {});
