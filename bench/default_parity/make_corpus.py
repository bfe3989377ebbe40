#!/usr/bin/env python3
"""Writes a corpus of audio files that work the default pitch estimator hard, for comparing two
builds of sorvana-analyze row for row (bench/default_parity/compare.sh).

    bench/default_parity/make_corpus.py DIR [--jobs 6] [--long]

Signals come from ffmpeg's own sources (sines, glides, vibrato, sums, noise at several SNRs,
silence, clipped and very quiet input, stereo with different channels) and from melodies written
as MIDI and rendered with fluidsynth as bench/pitch_eval does; sample rates 8000 to 96000 Hz;
WAV, and copies as MP3, Ogg Vorbis and FLAC (the 44100-Hz ones also as VBR and mono MP3, ALAC
and more); WAV files with unusual headers. With --long also files around the history's length
(600 s) and past it. Nothing here is committed: the files are made on demand.
"""
import argparse
import math
import os
import random
import struct
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pitch_eval"))
import run_eval  # noqa: E402  (melodies, MIDI writing, the sound font)

RATES = [8000, 11025, 22050, 44100, 48000, 96000]
PI2 = "2*PI"


def ffmpeg(out, filters, rate, seconds, channels=1, extra=()):
    """Runs ffmpeg on one lavfi source graph into a 16-bit file."""
    args = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
            "-i", filters, "-t", "%.3f" % seconds, "-ar", str(rate), "-ac", str(channels)]
    args += list(extra)
    if out.endswith(".wav") or out.endswith(".flac"):
        args += ["-sample_fmt", "s16"]
    subprocess.run(args + [out], check=True)


def eval_src(expr, rate, seconds, channels=1):
    exprs = expr if isinstance(expr, str) else "|".join(expr)
    layout = "mono" if channels == 1 else "stereo"
    return "aevalsrc=exprs='%s':s=%d:d=%.3f:c=%s" % (exprs, rate, seconds, layout)


def synthetic_jobs(rng):
    """(name, lavfi graph, rate, seconds, channels) for every ffmpeg-made signal."""
    jobs = []
    for rate in RATES:
        nyq = rate / 2
        # Sines over the range and past it, at several amplitudes (quiet ones near the threshold).
        for hz in [55, 82.4, 110, 220, 261.63, 440, 659.3, 880, 1318.5, 1760, 2093, 3000]:
            if hz >= nyq * 0.9:
                continue
            for amp in [0.02, 0.2, 0.9]:
                jobs.append(("sine_%g_a%g_r%d" % (hz, amp, rate),
                             eval_src("%g*sin(%s*%g*t)" % (amp, PI2, hz), rate, 3), rate, 3, 1))
        # Exponential glides up and down, and vibrato around a few centres.
        for lo, hi in [(60, 1200), (1200, 60), (200, 400)]:
            dur = 6.0
            k = "log(%g/%g)/%g" % (hi, lo, dur)
            phase = "%g*(exp(%s*t)-1)/(%s)" % (lo, k, k)
            jobs.append(("glide_%d_%d_r%d" % (lo, hi, rate),
                         eval_src("0.5*sin(%s*%s)" % (PI2, phase), rate, dur), rate, dur, 1))
        for centre, depth in [(196, 0.03), (440, 0.015), (880, 0.06)]:
            # Frequency centre * (1 + depth * sin(2 pi 5.5 t)), integrated.
            phase = "%g*t-%g*cos(%s*5.5*t)/(%s*5.5)" % (centre, centre * depth, PI2, PI2)
            jobs.append(("vibrato_%d_r%d" % (centre, rate),
                         eval_src("0.4*sin(%s*(%s))" % (PI2, phase), rate, 5), rate, 5, 1))
        # A harmonic tone (sawtooth-like sum) with a weak fundamental: octave errors live here.
        f0 = rng.choice([98, 147, 233])
        terms = "+".join("%g*sin(%s*%d*%g*t)" % (a, PI2, h, f0)
                         for h, a in [(1, 0.05), (2, 0.3), (3, 0.25), (4, 0.15), (5, 0.1)]
                         if h * f0 < nyq * 0.9)
        jobs.append(("harmonic_%d_r%d" % (f0, rate), eval_src(terms, rate, 4), rate, 4, 1))
        # Sine in white noise at several SNRs, and noise alone.
        for snr in [30, 10, 3, 0, -5]:
            noise = 0.3 * 10 ** (-snr / 20) / 1.4142
            g = ("sine=f=330:r=%d:d=4,volume=0.6[s];anoisesrc=r=%d:a=%g:d=4:seed=%d[n];"
                 "[s][n]amix=inputs=2:normalize=0" % (rate, rate, noise, rng.randrange(1 << 30)))
            jobs.append(("snr%d_r%d" % (snr, rate), g, rate, 4, 1))
        for colour in ["white", "pink", "brown"]:
            g = "anoisesrc=r=%d:a=0.3:c=%s:d=3:seed=%d" % (rate, colour, rng.randrange(1 << 30))
            jobs.append(("noise_%s_r%d" % (colour, rate), g, rate, 3, 1))
        jobs.append(("silence_r%d" % rate, "anullsrc=r=%d:cl=mono" % rate, rate, 3, 1))
        # Very quiet: a few LSBs, and exactly around the default threshold's level.
        for amp in [2.0 / 32768, 40.0 / 32768, 6990.0 / 32768, 7010.0 / 32768]:
            jobs.append(("quiet_%d_r%d" % (round(amp * 32768), rate),
                         eval_src("%g*sin(%s*247*t)" % (amp, PI2), rate, 3), rate, 3, 1))
        # Clipped: a sine driven past full scale, and a clipped harmonic tone.
        jobs.append(("clipped_sine_r%d" % rate,
                     eval_src("max(-1,min(1,4*sin(%s*185*t)))" % PI2, rate, 3), rate, 3, 1))
        jobs.append(("clipped_harm_r%d" % rate,
                     eval_src("max(-1,min(1,3*(%s)))" % terms, rate, 3), rate, 3, 1))
        # Stereo with different channels: two pitches, one side silent, opposite phase, and two
        # loud channels whose sum passes the 16-bit range.
        stereo = [
            ("two", ["0.4*sin(%s*220*t)" % PI2, "0.4*sin(%s*277.2*t)" % PI2]),
            ("left", ["0.6*sin(%s*392*t)" % PI2, "0"]),
            ("antiphase", ["0.5*sin(%s*523.25*t)" % PI2, "-0.5*sin(%s*523.25*t)+0.05*sin(%s*130*t)" % (PI2, PI2)]),
            ("loud", ["0.95*sin(%s*311*t)" % PI2, "0.95*sin(%s*311*t+0.3)" % PI2]),
        ]
        for tag, chans in stereo:
            jobs.append(("stereo_%s_r%d" % (tag, rate), eval_src(chans, rate, 3, 2), rate, 3, 2))
        # Hops that start and stop: tone bursts with silence between (onsets at odd offsets).
        jobs.append(("bursts_r%d" % rate,
                     eval_src("0.5*sin(%s*349*t)*gt(sin(%s*1.7*t),0)" % (PI2, PI2), rate, 6),
                     rate, 6, 1))
    return jobs


def render_melody(work, name, program, notes, rate, gain, stereo):
    mid, wav = os.path.join(work, name + ".mid"), os.path.join(work, name + ".wav")
    run_eval.write_midi(mid, program, notes)
    args = ["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", str(gain), "-r", str(rate),
            "-O", "s16", "-T", "wav", "-F", wav, run_eval.SOUND_FONT, mid]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.remove(mid)
    if not stereo:
        tmp = wav + ".m.wav"
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav, "-ac", "1",
                        tmp], check=True)
        os.replace(tmp, wav)
    return wav


def melody_jobs(rng):
    """(name, program, notes, rate, gain, stereo) for the rendered melodies."""
    jobs = []
    k = 0
    for family, instruments in run_eval.FAMILIES.items():
        for program, low, high, sustained in instruments:
            for rate in RATES:
                notes = run_eval.make_melody(rng, low, high, sustained)
                gain = rng.choice([0.1, 0.6, 1.5, 4.0])  # quiet to clipped
                jobs.append(("melody%d_%s_p%d_g%g_r%d" % (k, family, program, gain, rate),
                             program, notes, rate, gain, rng.random() < 0.5))
                k += 1
    return jobs


def long_jobs():
    """Around the history's 600 s and past it: a melody-like stepped tone with noise."""
    jobs = []
    for seconds in [599.99, 600.0, 600.02, 605.0, 660.0]:
        expr = ("0.3*sin(%s*(110*pow(2,floor(mod(t,7.3)*3)/12))*t)*gt(mod(t,2.9),0.4)"
                "+0.01*sin(%s*3100*t)" % (PI2, PI2))
        jobs.append(("long_%g" % seconds, eval_src(expr, 44100, seconds), 44100, seconds, 1))
    jobs.append(("long_48k_610", eval_src("0.4*sin(%s*(220+40*sin(%s*0.05*t))*t)" % (PI2, PI2),
                                          48000, 610), 48000, 610, 1))
    return jobs


def encode_copies(wav, formats):
    base = wav[:-4]
    outs = []
    for ext, codec in formats:
        out = "%s.%s" % (base, ext)
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav] + codec +
                       [out], check=True)
        outs.append(out)
    return outs


FORMATS = {
    "mp3": ["-c:a", "libmp3lame", "-b:a", "128k"],
    "ogg": ["-c:a", "libvorbis", "-q:a", "4"],
    "flac": ["-c:a", "flac"],
}
# More copies of the 44100-Hz files, whose compressed streams sorvana-analyze decodes in segments
# on several threads: VBR and low-rate mono MP3, low-quality Vorbis, ALAC, FLAC at its highest
# compression.
SEGMENTED_FORMATS = [
    ("vbr.mp3", ["-c:a", "libmp3lame", "-q:a", "2"]),
    ("32k.mp3", ["-c:a", "libmp3lame", "-b:a", "32k", "-ac", "1"]),
    ("q1.ogg", ["-c:a", "libvorbis", "-q:a", "1"]),
    ("alac.m4a", ["-c:a", "alac"]),
    ("c12.flac", ["-c:a", "flac", "-compression_level", "12"]),
]


def wav_variants(work):
    """WAV files whose headers are unusual (16-bit 44100 Hz, which sorvana-analyze reads itself
    when the header is plain): odd and cut data, sizes of streamed writers, extensible and
    18-byte format chunks, chunks before and after the data, wrong sizes and block alignment,
    other formats, and a cut header."""
    rng = random.Random(5)

    def tone(n, ch, noise=0):
        out = []
        for i in range(n):
            v = 12000 * math.sin(2 * math.pi * 440 * i / 44100)
            for c in range(ch):
                x = v * (1 if c == 0 else 0.6) + (rng.uniform(-noise, noise) if noise else 0)
                out.append(max(-32768, min(32767, int(round(x)))))
        return struct.pack("<%dh" % len(out), *out)

    def fmt(ch, tag=1, bits=16, rate=44100, align=None, extra=b"", size=None):
        align = align if align is not None else ch * bits // 8
        body = struct.pack("<HHIIHH", tag, ch, rate, rate * align, align, bits) + extra
        return b"fmt " + struct.pack("<I", size if size is not None else len(body)) + body

    def chunk(tag, body, size=None, pad=True):
        b = tag + struct.pack("<I", size if size is not None else len(body)) + body
        return b + b"\0" if pad and len(body) % 2 else b

    def riff(chunks, size=None):
        body = b"WAVE" + b"".join(chunks)
        return b"RIFF" + struct.pack("<I", size if size is not None else len(body)) + body

    def extensible(ch):
        guid = b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"
        return fmt(ch, tag=0xFFFE, extra=struct.pack("<HHIH", 22, 16, 3 if ch == 2 else 4, 1) + guid)

    n = 44100 * 3
    m1, s2 = tone(n, 1), tone(n, 2, noise=20000)
    extremes = struct.pack("<%dh" % (2 * n),
                           *([32767, 32767, -32768, -32768, 32767, -32768, -1, 0, 1, -1] * (n // 5)))
    files = {
        "plain_mono": riff([fmt(1), chunk(b"data", m1)]),
        "plain_stereo_noise": riff([fmt(2), chunk(b"data", s2)]),
        "stereo_extremes": riff([fmt(2), chunk(b"data", extremes)]),
        "odd_data_mono": riff([fmt(1), chunk(b"data", m1[:1001])]),
        "partial_frame_stereo": riff([fmt(2), chunk(b"data", s2[:4 * 5000 + 2])]),
        "size_ffffffff": riff([fmt(1), chunk(b"data", m1, size=0xFFFFFFFF)], size=0xFFFFFFFF),
        "size_zero_streamed": riff([fmt(1), chunk(b"data", m1, size=0)], size=0),
        "size_past_file": riff([fmt(2), chunk(b"data", s2[:len(s2) // 2], size=len(s2))]),
        "size_short": riff([fmt(1), chunk(b"data", m1, size=len(m1) // 2)]),
        "chunk_after_data": riff([fmt(1), chunk(b"data", m1),
                                  chunk(b"LIST", b"INFOISFT\x04\x00\x00\x00abc\x00")]),
        "extensible_stereo": riff([extensible(2), chunk(b"data", s2)]),
        "extensible_mono": riff([extensible(1), chunk(b"data", m1)]),
        "fmt18": riff([fmt(1, extra=b"\x00\x00"), chunk(b"data", m1)]),
        "fmt_size_odd": riff([fmt(1, extra=b"\x00", size=17), chunk(b"data", m1)]),
        "fact_list_first": riff([chunk(b"LIST", b"INFOINAM\x03\x00\x00\x00ab\x00\x00"), fmt(2),
                                 chunk(b"fact", struct.pack("<I", n)), chunk(b"data", s2)]),
        "odd_chunk_padded": riff([fmt(1), chunk(b"junk", b"12345"), chunk(b"data", m1)]),
        "odd_chunk_unpadded": riff([fmt(1), chunk(b"junk", b"12345", pad=False),
                                    chunk(b"data", m1)]),
        "riff_size_small": riff([fmt(1), chunk(b"data", m1)], size=100),
        "riff_size_large": riff([fmt(1), chunk(b"data", m1)], size=0x7FFFFFF0),
        "align_wrong_mono": riff([fmt(1, align=4), chunk(b"data", m1)]),
        "byterate_wrong": riff([fmt(1)[:12] + struct.pack("<I", 1234) + fmt(1)[16:],
                                chunk(b"data", m1)]),
        "float_tag": riff([fmt(1, tag=3, bits=32), chunk(b"data", m1)]),
        "rate_48000": riff([fmt(1, rate=48000), chunk(b"data", m1)]),
        "empty_data": riff([fmt(1), chunk(b"data", b"")]),
        "data_before_fmt": riff([chunk(b"data", m1), fmt(1)]),
        "two_data_chunks": riff([fmt(1), chunk(b"data", m1[:len(m1) // 2]),
                                 chunk(b"data", m1[len(m1) // 2:])]),
        "cut_header": riff([fmt(1), chunk(b"data", m1)])[:40],
    }
    made = []
    for name, data in files.items():
        path = os.path.join(work, "header_%s.wav" % name)
        with open(path, "wb") as f:
            f.write(data)
        made.append(path)
    return made


def main():
    p = argparse.ArgumentParser()
    p.add_argument("dir")
    p.add_argument("--jobs", type=int, default=6)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--long", action="store_true")
    a = p.parse_args()
    os.makedirs(a.dir, exist_ok=True)
    rng = random.Random(a.seed)
    synth = synthetic_jobs(rng)
    melodies = melody_jobs(rng)
    made = []

    def one_synth(job):
        name, graph, rate, seconds, channels = job
        out = os.path.join(a.dir, name + ".wav")
        if not os.path.exists(out):
            ffmpeg(out, graph, rate, seconds, channels)
        return out

    def one_melody(job):
        name, program, notes, rate, gain, stereo = job
        out = os.path.join(a.dir, name + ".wav")
        if not os.path.exists(out):
            render_melody(a.dir, name, program, notes, rate, gain, stereo)
        return out

    with ThreadPoolExecutor(a.jobs) as pool:
        made += list(pool.map(one_synth, synth))
        made += list(pool.map(one_melody, melodies))
        if a.long:
            made += list(pool.map(one_synth, long_jobs()))
        # Compressed copies of every third file, in turn MP3, Ogg and FLAC (every melody gets
        # all three), so each codec meets every kind of signal.
        kinds = list(FORMATS.items())

        def copies(item):
            i, wav = item
            if os.path.basename(wav).startswith("melody"):
                chosen = kinds
            elif i % 3 == 0:
                chosen = [kinds[(i // 3) % 3]]
            else:
                return []
            return encode_copies(wav, [(e, c) for e, c in chosen])

        encoded = [out for outs in pool.map(copies, list(enumerate(made))) for out in outs]
        at_44100 = [w for w in made if w.endswith("_r44100.wav") or w.endswith("long_605.wav")]
        encoded += [out for outs in pool.map(
            lambda w: encode_copies(w, SEGMENTED_FORMATS), at_44100) for out in outs]
    made += encoded + wav_variants(a.dir)
    print("%d files in %s" % (len(made), a.dir))


if __name__ == "__main__":
    main()
