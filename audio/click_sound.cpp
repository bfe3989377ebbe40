// Click synthesis and loading. The click is two damped partials (2.2 kHz and 3.7 kHz) with a
// 0.3 ms attack and a 3.5 ms decay, faded to zero over its last 2 ms. The loader reads the data
// chunk after the format chunk and checks every offset against the file's size.
#include "audio/click_sound.h"

#include "audio/failure_report.h"
#include "audio/mixer.h"
#include "engine/wav_header.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr int32_t SITE_FIND_CLICK = 2110;
constexpr int32_t SITE_LOAD_CLICK = 2117;
constexpr char GENERATOR_TEXT[26] = "Sorvana click generator 1";
constexpr uint32_t CLICK_RATE = 44100;
// The LIST chunk after the samples: its head, "INFO", and the ISFT sub-chunk with the text.
constexpr uint32_t INFO_CHUNK_SIZE = 8 + 4 + 8 + sizeof GENERATOR_TEXT;
static_assert(WAV_HEADER_SIZE + 2 * CLICK_SAMPLES + INFO_CHUNK_SIZE == CLICK_WAV_SIZE);

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_tag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

int16_t click_sample(int k) {
    const double t = k / double(CLICK_RATE);
    const double attack = 1.0 - std::exp(-t / 0.0003);
    const double decay = std::exp(-t / 0.0035);
    const double tone = 0.7 * std::sin(2 * std::numbers::pi * 2200 * t) +
                        0.3 * std::sin(2 * std::numbers::pi * 3700 * t);
    const int fade_len = 88;
    const double fade =
        k >= CLICK_SAMPLES - fade_len ? (CLICK_SAMPLES - 1 - k) / double(fade_len) : 1.0;
    return static_cast<int16_t>(std::lround(23000.0 * attack * decay * tone * fade));
}

uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

std::vector<uint8_t> make_click_wav() {
    std::vector<uint8_t> out;
    out.reserve(CLICK_WAV_SIZE);
    const WavHeader header = wav_header(CLICK_SAMPLES, CLICK_RATE, INFO_CHUNK_SIZE);
    out.insert(out.end(), header.begin(), header.end());
    for (int k = 0; k < CLICK_SAMPLES; ++k)
        put_u16(out, static_cast<uint16_t>(click_sample(k)));
    put_tag(out, "LIST");
    put_u32(out, INFO_CHUNK_SIZE - 8);
    put_tag(out, "INFO");
    put_tag(out, "ISFT");
    put_u32(out, sizeof GENERATOR_TEXT);
    out.insert(out.end(), GENERATOR_TEXT, GENERATOR_TEXT + sizeof GENERATOR_TEXT);
    return out;
}

bool load_click_sound(const uint8_t* data, size_t size) {
    click_samples = nullptr;
    click_len = 0;
    if (!data || size == 0) {
        report_failure(E_POINTER_CODE, SITE_FIND_CLICK, "no click sound data");
        return false;
    }
    // Format chunk size at 16, data size at 24 + S, samples from 28 + S.
    const uint64_t fmt_size = size >= 20 ? get_u32(data + 16) : UINT64_MAX;
    const uint64_t start = fmt_size + 28;
    if (size < 20 || start > size) {
        report_failure(E_INVALIDARG_CODE, SITE_LOAD_CLICK, "click sound: truncated header");
        return false;
    }
    const uint64_t count = get_u32(data + 24 + fmt_size) / 2;
    const uint8_t* samples = data + start;
    if (count > (size - start) / 2 || count > INT32_MAX ||
        reinterpret_cast<uintptr_t>(samples) % alignof(int16_t) != 0) {
        report_failure(E_INVALIDARG_CODE, SITE_LOAD_CLICK, "click sound: data outside the file");
        return false;
    }
    click_samples = reinterpret_cast<const int16_t*>(samples);
    click_len = static_cast<int32_t>(count);
    return true;
}

bool load_click_sound() {
    static const std::vector<uint8_t> builtin = make_click_wav();
    return load_click_sound(builtin.data(), builtin.size());
}
