#pragma once
// The metronome click: its synthesis into a RIFF WAVE file (the bytes of
// app/resources/click.wav) and the loaders that point the mixer's click_samples into such a file.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t CLICK_WAV_SIZE = 2736;
constexpr int32_t CLICK_SAMPLES = 1323;

// The click file: 44-byte header, 1323 mono 16-bit samples at 44100 Hz, a LIST/INFO chunk with
// an ISFT text naming the generator. Deterministic.
std::vector<uint8_t> make_click_wav();

// The click from the bytes of a RIFF WAVE file (mono 16-bit, data chunk after the format
// chunk). The bytes must outlive the program's use of the click (no copy is made). Malformed
// data is reported and leaves no click.
bool load_click_sound(const uint8_t* data, size_t size);
// The built-in click: the same bytes as app/resources/click.wav, made by make_click_wav.
bool load_click_sound();
