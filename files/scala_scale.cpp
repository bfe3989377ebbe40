// Strict reading of a Scala scale: every line checked, nothing guessed.
#include "files/scala_scale.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace {

constexpr int NOTES = 12;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // Lines are split at '\n' alone, so a CRLF file leaves a '\r' at the end of each.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The first word of a line (a pitch, or the note count).
std::string_view first_word(std::string_view s) {
    s = trim(s);
    const size_t end = s.find_first_of(" \t");
    return end == std::string_view::npos ? s : s.substr(0, end);
}

bool whole_number(std::string_view s, long long& out) {
    // Eighteen digits stay below the long long limit of about 9.2e18, so the conversion cannot
    // overflow.
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A pitch in cents, or an empty optional-like flag with the reason.
bool pitch_cents(std::string_view word, double& cents, std::string& why) {
    if (word.find('.') != std::string_view::npos) {
        // Cents: an optional sign, digits and one '.', nothing else.
        std::string_view digits = word;
        // The word holds a '.', so it is not empty and front() is valid.
        if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
        int dots = 0;
        bool any = false;
        // A stray character sets dots to 99, which later dots only raise, so the test below fails;
        // this keeps out exponents such as "1.0e3", which from_chars would accept.
        for (char c : digits) {
            if (c == '.')
                ++dots;
            else if (c >= '0' && c <= '9')
                any = true;
            else
                dots = 99;
        }
        if (dots != 1 || !any) {
            why = "not a number of cents";
            return false;
        }
        // from_chars takes a leading '-' but not a '+', so the plus is dropped first.
        const std::string copy(word.front() == '+' ? word.substr(1) : word);
        const auto r = std::from_chars(copy.data(), copy.data() + copy.size(), cents);
        if (r.ec != std::errc() || r.ptr != copy.data() + copy.size() || !std::isfinite(cents)) {
            why = "not a number of cents";
            return false;
        }
        return true;
    }
    // Without a slash, substr(0, npos) is the whole word and den stays 1, so "2" reads as 2/1.
    // "3/" fails on its empty denominator.
    const size_t slash = word.find('/');
    long long num = 0, den = 1;
    if (!whole_number(word.substr(0, slash), num) ||
        (slash != std::string_view::npos && !whole_number(word.substr(slash + 1), den))) {
        why = "not a ratio or a number of cents";
        return false;
    }
    // Signs were refused as non-digits, so only a zero gets here; it would break the division or
    // the logarithm.
    if (num <= 0 || den <= 0) {
        why = "a ratio must be positive";
        return false;
    }
    // An octave is 1200 cents: 3/2 gives about 701.955.
    cents = 1200.0 * std::log2(static_cast<double>(num) / static_cast<double>(den));
    return true;
}

ScalaResult fail(std::string why, int line = 0) {
    ScalaResult r;
    r.error = line > 0 ? "line " + std::to_string(line) + ": " + why : why;
    return r;
}

} // namespace

ScalaResult parse_scala(std::string_view text) {
    if (text.size() > SCALA_MAX_BYTES) return fail("the file is too large for a scale");
    if (text.find('\0') != std::string_view::npos) return fail("the file is not text");
    // The non-comment lines with their line numbers.
    std::vector<std::pair<std::string_view, int>> lines;
    int number = 0;
    // With <=, the piece after a final '\n' counts as a line too, and an empty text yields one
    // empty line. The last step sets at to size + 1, which ends the loop.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        ++number;
        // Comments are skipped but still numbered, so errors name the line as an editor shows it.
        // A '!' after a blank is no comment.
        if (line.empty() || line.front() != '!') lines.emplace_back(line, number);
        at = end + 1;
    }
    // A final line end leaves an empty last line, which is no pitch.
    while (!lines.empty() && trim(lines.back().first).empty() && lines.size() > 1)
        lines.pop_back();
    if (lines.empty()) return fail("no description line");
    ScalaResult r;
    // Copied, because the views in lines point into the caller's text.
    r.description = std::string(trim(lines[0].first));
    if (lines.size() < 2) return fail("no note count");
    long long count = 0;
    if (!whole_number(first_word(lines[1].first), count))
        return fail("the note count is not a whole number", lines[1].second);
    if (count != NOTES)
        return fail("the scale has " + std::to_string(count) +
                        " notes; only twelve-note scales map onto the note lines",
                    lines[1].second);
    // Each pitch line in turn (a bad one is named before a wrong count), then the count.
    const size_t given = lines.size() - 2;
    double previous = 0;
    for (int k = 0; k < NOTES && static_cast<size_t>(k) < given; ++k) {
        const auto& [line, at] = lines[static_cast<size_t>(k) + 2];
        const std::string_view word = first_word(line);
        // Trailing blank lines are already gone, so this one stands between pitches.
        if (word.empty()) return fail("an empty pitch line", at);
        double cents = 0;
        std::string why;
        if (!pitch_cents(word, cents, why)) return fail(why, at);
        if (k == NOTES - 1) {
            if (std::fabs(cents - 1200.0) > 1e-6)
                return fail("the last pitch must be the octave (2/1 or 1200.0)", at);
            break;
        }
        // previous starts at 0, so the first pitch must lie above the tonic, and a repeated pitch
        // is refused.
        if (!(cents > previous) || !(cents < 1200.0))
            return fail("the pitches must rise within the octave", at);
        r.scale.degree_cents[static_cast<size_t>(k) + 1] = cents;
        previous = cents;
    }
    // Catches both directions: with 11 pitches the loop ends before the octave check, with 13 it
    // never looks at the last.
    if (given != static_cast<size_t>(count))
        return fail("the note count says " + std::to_string(count) + " but " +
                    std::to_string(given) + " pitches follow");
    // ok is set only here, and each failure returns a fresh result, so a partly filled scale never
    // leaves.
    r.scale.degree_cents[0] = 0;
    r.ok = true;
    return r;
}
