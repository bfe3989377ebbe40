#!/usr/bin/env python3
"""Practice-track quality: pitch and timing of sorvana-analyze --speed/--transpose.

Melodies of held notes rendered from MIDI with fluidsynth through the GM sound font's recorded
instrument samples (Debian's fluid-soundfont-gm). For each speed and transposition, per note:
the precise method's median pitch over the middle of the note in the output against the same in
the source, moved by exactly the asked interval (cents); the note's energy centre in the output
against the source's divided by the speed (the drift's slope over the file, in ms per minute);
and the file's length against the source's divided by the speed.

    bench/practice_eval/practice_eval.py [--analyze build/tools/sorvana-analyze] [--work DIR]
"""
import argparse
import math
import os
import random
import statistics
import struct
import subprocess
import sys
import wave
from concurrent.futures import ThreadPoolExecutor

SF2 = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 44100
NOTE_S, GAP_S, LEAD_S = 1.0, 0.25, 0.5
INSTRUMENTS = [("piano", 0, 48, 72), ("violin", 40, 55, 79), ("flute", 73, 60, 84),
               ("trumpet", 56, 55, 77), ("cello", 42, 36, 60), ("voice_oohs", 53, 50, 70)]
SPEEDS = [0.5, 0.75, 1.25]
SHIFTS = [0.0, 3.0, -3.0, 12.0, -12.0]
MIN_HZ = 55.0


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def write_midi(path, program, notes):
    """Type 0, 480 ticks a beat at 120 BPM (960 ticks a second)."""
    tps = 960
    ev = [(0, bytes([0xC0, program]))]
    t = LEAD_S
    for n in notes:
        ev.append((int(t * tps), bytes([0x90, n, 90])))
        ev.append((int((t + NOTE_S) * tps), bytes([0x80, n, 0])))
        t += NOTE_S + GAP_S
    ev.append((int((t + 1.0) * tps), bytes([0xFF, 0x2F, 0x00])))
    track, last = b"", 0
    for tick, data in sorted(ev, key=lambda e: e[0]):
        track += vlq(tick - last) + data
        last = tick
    tempo = b"\x00\xFF\x51\x03\x07\xA1\x20"
    track = tempo + track
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def render(work, name, program, low, high, rng):
    notes = [rng.randint(low, high) for _ in range(16)]
    mid = os.path.join(work, name + ".mid")
    raw = os.path.join(work, name + ".raw.wav")
    wav = os.path.join(work, name + ".wav")
    write_midi(mid, program, notes)
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-F", raw, SF2, mid],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", raw, "-ac", "1", "-ar", str(RATE),
                    "-c:a", "pcm_s16le", wav], check=True)
    return wav, notes


def samples(path):
    with wave.open(path) as w:
        n = w.getnframes()
        return struct.unpack("<%dh" % n, w.readframes(n))


def precise(analyze, path):
    out = subprocess.run([analyze, "--method", "precise", "--threshold", "2000", path],
                         check=True, capture_output=True, text=True).stdout.splitlines()[1:]
    rows = []
    for line in out:
        f = line.split(",")
        rows.append((float(f[1]), float(f[3]) if f[3] not in ("", "nan") else 0.0))
    return rows


def median_pitch(rows, a, b):
    v = [hz for t, hz in rows if a <= t <= b and hz > 0]
    return statistics.median(v) if len(v) >= 3 else None


def energy_centre(x, a, b):
    a, b = max(0, int(a * RATE)), min(len(x), int(b * RATE))
    s = m = 0.0
    for i in range(a, b):
        e = float(x[i]) * x[i]
        s += e
        m += e * i
    return m / s / RATE if s > 0 else None


def note_spans(count):
    t = LEAD_S
    for _ in range(count):
        yield t, t + NOTE_S
        t += NOTE_S + GAP_S


def slope_ms_per_min(points):
    if len(points) < 2:
        return float("nan")
    mt = statistics.mean(p[0] for p in points)
    md = statistics.mean(p[1] for p in points)
    num = sum((t - mt) * (d - md) for t, d in points)
    den = sum((t - mt) ** 2 for t, _ in points)
    return num / den * 60 * 1000


def stretch_ours(analyze, wav, out, speed, shift):
    subprocess.run([analyze, "--speed", str(speed), "--transpose", str(shift), "--wav", out, wav],
                   check=True)


def stretch_anchor(wav, out, speed, shift):
    """ffmpeg's atempo (time-domain overlap-add) for the speed, the pitch by resampling."""
    r = 2 ** (shift / 12)
    tempo = speed / r  # atempo's factor after the rate change made it r times faster
    chain = []
    while tempo < 0.5:
        chain.append("atempo=0.5")
        tempo /= 0.5
    while tempo > 2.0:
        chain.append("atempo=2.0")
        tempo /= 2.0
    chain.append("atempo=%.9f" % tempo)
    filt = "asetrate=%.6f,aresample=%d,%s" % (RATE * r, RATE, ",".join(chain))
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", wav, "-af", filt, "-ac", "1",
                    "-c:a", "pcm_s16le", out], check=True)


def evaluate(analyze, work, name, wav, notes, speed, shift, method):
    out = os.path.join(work, "%s.%s.%g.%g.wav" % (name, method, speed, shift))
    if method == "ours":
        stretch_ours(analyze, wav, out, speed, shift)
    else:
        stretch_anchor(wav, out, speed, shift)
    src, dst = samples(wav), samples(out)
    rs, rd = precise(analyze, wav), precise(analyze, out)
    cents, drift = [], []
    for note, (on, off) in zip(notes, note_spans(len(notes))):
        a, b = on + 0.3, off - 0.2
        # Below A1 the precise method does not read: such notes are not scored.
        if 440 * 2 ** ((note + shift - 69) / 12) < MIN_HZ:
            continue
        ps, pd = median_pitch(rs, a, b), median_pitch(rd, a / speed, b / speed)
        if ps and pd:
            cents.append(1200 * math.log2(pd / (ps * 2 ** (shift / 12))))
        cs = energy_centre(src, on - 0.1, off + 0.15)
        cd = energy_centre(dst, (on - 0.1) / speed, (off + 0.15) / speed)
        if cs and cd:
            drift.append((cd, cd - cs / speed))
    length_ms = (len(dst) - len(src) / speed) / RATE * 1000
    return name, speed, shift, cents, drift, length_ms, method


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--analyze", default="build/tools/sorvana-analyze")
    ap.add_argument("--work", default="build/practice_eval")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    rng = random.Random(27)
    pieces = [(name,) + render(args.work, name, prog, lo, hi, rng)
              for name, prog, lo, hi in INSTRUMENTS]
    jobs = [(name, wav, notes, s, t, m) for name, wav, notes in pieces for s in SPEEDS
            for t in SHIFTS for m in ("ours", "anchor")]
    with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        results = list(pool.map(lambda j: evaluate(args.analyze, args.work, *j), jobs))

    def summary(rows):
        cents = [c for r in rows for c in r[3]]
        within = sum(abs(c) <= 2 for c in cents)
        worst = max((slope_ms_per_min(r[4]) for r in rows), key=abs)
        length = max(abs(r[5]) for r in rows)
        return "%5d %6.1f%% %6.2f %7.2f %+8.2f %9.2f" % (
            len(cents), 100.0 * within / len(cents), statistics.median(abs(c) for c in cents),
            max(abs(c) for c in cents), worst, length)

    print("ours: sorvana-analyze --speed/--transpose (Rubber Band R3, real-time); anchor: ffmpeg "
          "asetrate+aresample+atempo")
    head = "notes  <=2c   med|c|  max|c|  ms/min  len_ms"
    print("speed  shift   ours: %s   anchor: %s" % (head, head))
    for s in SPEEDS:
        for t in SHIFTS:
            ours = [r for r in results if r[1] == s and r[2] == t and r[6] == "ours"]
            anchor = [r for r in results if r[1] == s and r[2] == t and r[6] == "anchor"]
            print("%5.2f  %+5.1f   %s   %s" % (s, t, summary(ours), summary(anchor)))
    print("per piece, ours / anchor: notes within 2 cents, max |cents|")
    for name, _, _ in pieces:
        line = "  %-10s" % name
        for m in ("ours", "anchor"):
            c = [abs(x) for r in results if r[0] == name and r[6] == m for x in r[3]]
            line += "  %5.1f%% %8.2f" % (100.0 * sum(x <= 2 for x in c) / len(c), max(c))
        print(line)


if __name__ == "__main__":
    sys.exit(main())
