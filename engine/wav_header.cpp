// RIFF/WAVE header: "RIFF" size "WAVE", a 16-byte "fmt " chunk (PCM, mono, rate, 16 bits), and
// the "data" chunk head.
#include "engine/wav_header.h"

#include <cstring>

namespace {

void put_u32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<uint8_t>(v >> (8 * k));
}
void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

WavHeader wav_header(uint32_t sample_count, uint32_t rate, uint32_t trailing_chunk_bytes) {
    WavHeader h{};
    const uint32_t data_size = 2u * sample_count;
    std::memcpy(&h[0], "RIFF", 4);
    put_u32(&h[4], 36u + data_size + trailing_chunk_bytes);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put_u32(&h[16], 16);
    put_u16(&h[20], 1); // PCM
    put_u16(&h[22], 1); // mono
    put_u32(&h[24], rate);
    put_u32(&h[28], rate * 2u); // bytes per second
    put_u16(&h[32], 2);         // block align
    put_u16(&h[34], 16);        // bits per sample
    std::memcpy(&h[36], "data", 4);
    put_u32(&h[40], data_size);
    return h;
}
