/*
 * Turns an error code, a system text and a site number into one line of text and hands it to the
 * installed presenter, or to stderr when there is none. report_failure composes the line with
 * format_failure_message, then passes it on through present_failure_message. While the presenter
 * runs, the code and site are kept per thread, so it can fetch them with failure_being_presented
 * instead of parsing the text. The presenter runs on the thread that reports, before
 * report_failure returns.
 */
#include "audio/failure_report.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <utility>

namespace {

// The program's checks are numbered by the lines of its main source file.
constexpr std::string_view SOURCE_BASE = "sorvana";
constexpr std::string_view SOURCE_EXT = ".cpp";
constexpr size_t MESSAGE_MAX = 259;
// Cutting the text this early keeps the site at the end of the message: the other pieces need at
// most 41 characters, so the whole stays near 201, under MESSAGE_MAX.
constexpr size_t CODE_TEXT_MAX = 160;

// Each name is the constant's own name, spelled once.
#define NAMED_CODE(code) std::pair<uint32_t, std::string_view>(code, #code " ")
// The first three are written out because their constants end in _CODE, which the macro would put
// into the text. Each name ends in a space to part it from the bracket that follows.
constexpr std::array CODE_NAMES{
    std::pair<uint32_t, std::string_view>(E_POINTER_CODE, "E_POINTER "),
    std::pair<uint32_t, std::string_view>(E_OUTOFMEMORY_CODE, "E_OUTOFMEMORY "),
    std::pair<uint32_t, std::string_view>(E_INVALIDARG_CODE, "E_INVALIDARG "),
    NAMED_CODE(AUDCLNT_E_ALREADY_INITIALIZED),
    NAMED_CODE(AUDCLNT_E_WRONG_ENDPOINT_TYPE),
    NAMED_CODE(AUDCLNT_E_DEVICE_INVALIDATED),
    NAMED_CODE(AUDCLNT_E_BUFFER_TOO_LARGE),
    NAMED_CODE(AUDCLNT_E_OUT_OF_ORDER),
    NAMED_CODE(AUDCLNT_E_UNSUPPORTED_FORMAT),
    NAMED_CODE(AUDCLNT_E_DEVICE_IN_USE),
    NAMED_CODE(AUDCLNT_E_BUFFER_OPERATION_PENDING),
    NAMED_CODE(AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED),
    NAMED_CODE(AUDCLNT_E_ENDPOINT_CREATE_FAILED),
    NAMED_CODE(AUDCLNT_E_SERVICE_NOT_RUNNING),
    NAMED_CODE(AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL),
    NAMED_CODE(AUDCLNT_E_BUFFER_SIZE_ERROR),
    NAMED_CODE(AUDCLNT_E_CPUUSAGE_EXCEEDED),
    NAMED_CODE(AUDCLNT_E_BUFFER_ERROR),
    NAMED_CODE(AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED),
    NAMED_CODE(AUDCLNT_E_INVALID_DEVICE_PERIOD),
};
#undef NAMED_CODE

void present_on_stderr(const std::string& message) {
    std::fprintf(stderr, "error: %s\n", message.c_str());
}

} // namespace

std::atomic<FailurePresenter> failure_presenter{nullptr};

namespace {
// One per thread, so failures reported at the same time on two threads keep their own facts.
thread_local FailureFacts presented_facts;
}

FailureFacts failure_being_presented() {
    return presented_facts;
}

void present_failure_message(const std::string& message, FailureFacts facts) {
    // The outer facts are put back afterwards, so a presenter that itself reports a failure finds
    // its own facts again when the inner report returns.
    const FailureFacts outer = presented_facts;
    presented_facts = facts;
    const FailurePresenter present = failure_presenter.load();
    (present ? present : present_on_stderr)(message);
    presented_facts = outer;
}

// The first max_chars characters of UTF-8 text, never cutting a character in two. A byte that
// does not continue a sequence starts a character, so malformed text is cut safely too.
std::string_view utf8_prefix(std::string_view text, size_t max_chars) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool starts_char = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        // The count is compared before it grows, so the cut falls where the first surplus
        // character starts and the last kept one retains its continuation bytes. With a limit of
        // 2, "aéb" is cut at byte 3. The result points into text and must not outlive it.
        if (starts_char && chars++ == max_chars) return text.substr(0, i);
    }
    return text;
}

std::string_view failure_code_name(uint32_t code) {
    for (const auto& [value, name] : CODE_NAMES)
        if (value == code) return name;
    // An unlisted code yields an empty name, and the message then shows just its hexadecimal
    // value.
    return {};
}

std::string format_failure_message(uint32_t code, std::string_view system_text, int32_t line) {
    std::string text(utf8_prefix(system_text, CODE_TEXT_MAX));
    if (text.empty()) text = failure_code_name(code);
    // A 32-bit value takes at most 8 hexadecimal digits and the terminator, so it fits.
    char head[16];
    std::snprintf(head, sizeof head, "%x", code);
    std::string message = "code : ";
    message += head;
    message += ' ';
    message += text;
    message += '(';
    message += SOURCE_BASE;
    message += SOURCE_EXT;
    message += ':';
    message += std::to_string(line);
    message += ')';
    message.resize(utf8_prefix(message, MESSAGE_MAX).size());
    return message;
}

std::string text_naming_file(std::string_view system_text, std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    // "Not found" with "/music/take.wav" becomes "Not found: take.wav".
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty()) name = path; // a folder named with its trailing slash
    std::string text(system_text);
    text += ": ";
    text += name;
    return text;
}

int report_failure(uint32_t code, int32_t line, std::string_view system_text) {
    // The result is 1 whatever the code, so a caller can return it directly as a failure status.
    present_failure_message(format_failure_message(code, system_text, line), {code, line});
    return 1;
}
