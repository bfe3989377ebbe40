#pragma once
// The metronome click: its synthesis into a RIFF WAVE file (the bytes of
// app/resources/click.wav). The loaders (declared in render_stream.h, defined in click_sound.cpp)
// point click_samples into such a file.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t CLICK_WAV_SIZE = 2736;
constexpr int32_t CLICK_SAMPLES = 1323;

// The click file: 44-byte header, 1323 mono 16-bit samples at 44100 Hz, a LIST/INFO chunk with
// an ISFT text naming the generator. Deterministic.
std::vector<uint8_t> make_click_wav();
