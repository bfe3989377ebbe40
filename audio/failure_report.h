#pragma once
// The one failure reporter: "code : %x %s(%s%s:%d)" with the failing library's text (or a name
// from the table of known result codes), the source file name and the site number. The message
// is shown by the installed presenter (a blocking box in the program, standard error in the
// command-line tool) and the calling thread waits until it returns.
#include <cstdint>
#include <string>
#include <string_view>

// Result codes whose meaning the audio back end maps onto (no server, device gone, ...).
constexpr uint32_t E_POINTER_CODE = 0x80004003;
constexpr uint32_t E_OUTOFMEMORY_CODE = 0x8007000E;
constexpr uint32_t E_INVALIDARG_CODE = 0x80070057;
constexpr uint32_t AUDCLNT_E_DEVICE_INVALIDATED = 0x88890004;
constexpr uint32_t AUDCLNT_E_UNSUPPORTED_FORMAT = 0x88890008;
constexpr uint32_t AUDCLNT_E_DEVICE_IN_USE = 0x8889000A;
constexpr uint32_t AUDCLNT_E_SERVICE_NOT_RUNNING = 0x88890010;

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

using FailurePresenter = void (*)(const std::string& message);
// Installs the presenter; nullptr restores the default (standard error).
void set_failure_presenter(FailurePresenter presenter);

// Formats and presents the message; returns when the presenter returns (1, the OK button).
int report_failure(uint32_t code, int32_t line, std::string_view system_text = {});
