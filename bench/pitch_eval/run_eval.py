#!/usr/bin/env python3
"""Pitch accuracy evaluation of sorvana-analyze's two methods against aubiopitch (yinfft).

Writes MIDI melodies (voices, winds, strings, piano, plucked guitar, bass: rests, legato, fast
runs, vibrato by pitch bend), renders them with fluidsynth and the GM sound font, adds copies
with white noise at 10 dB SNR, takes the truth per 10-ms hop from the MIDI and scores every
method at the instant it declares (the time column of its output): raw pitch accuracy (truth-
voiced rows whose estimate is within 50 cents), raw chroma accuracy (the same, octaves folded),
voicing recall and voicing false alarms, per family and overall, at --threshold 0 and 7000.

Run by hand (it is a measurement, not a test):
    bench/pitch_eval/run_eval.py [--build build] [--seed 1] [--work DIR]
It installs fluidsynth, fluid-soundfont-gm and aubio-tools with apt-get when missing. The audio
is generated into the work folder (default build/pitch_eval), never committed.
"""
import argparse
import array
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import wave

RATE = 44100
SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
PACKAGES = {"fluidsynth": "fluidsynth", "aubiopitch": "aubio-tools"}
# Rows whose instant lies this soon after a note starts or ends are not scored: the sound is
# in transition there for every method (attack, the release of the previous note).
ONSET_MARGIN_S = 0.030
OFFSET_MARGIN_S = 0.050
DEFAULT_THRESHOLD = 7000

# family: [(GM program, lowest MIDI note, highest MIDI note, sustained)]; notes from 55 Hz (A1)
# to about 1.5 kHz, inside every method's range.
FAMILIES = {
    # Voice Oohs and Synth Voice: the Choir Aahs samples play 10-40 cents off their keys.
    "voice": [(53, 48, 77, True), (54, 50, 79, True)],
    "winds": [(73, 62, 93, True), (71, 52, 84, True), (65, 49, 80, True), (56, 55, 82, True)],
    "strings": [(40, 55, 90, True), (42, 36, 69, True), (48, 43, 81, True)],
    "piano": [(0, 36, 90, False), (0, 40, 84, False)],
    "guitar": [(24, 40, 76, False), (25, 40, 76, False)],
    "bass": [(33, 33, 60, False), (32, 33, 58, False)],
}
PIECE_SECONDS = 14.0
# With --damp-every-note the player damps the sound at every note-off, so nothing rings where
# the truth has no note (in the plain corpus a release rings through gaps shorter than 0.1 s).
DAMP_EVERY_NOTE = False


# --- packages --------------------------------------------------------------------------------

def install_packages():
    missing = [pkg for tool, pkg in PACKAGES.items() if shutil.which(tool) is None]
    if not os.path.exists(SOUND_FONT):
        missing.append("fluid-soundfont-gm")
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit("run: sudo apt-get install -y " + " ".join(missing))
    subprocess.run(["apt-get", "install", "-y", "-q"] + missing, check=True)


# --- melodies --------------------------------------------------------------------------------

class Note:
    def __init__(self, start, dur, pitch, vibrato_cents):
        self.start, self.dur, self.pitch, self.vibrato = start, dur, pitch, vibrato_cents


def make_melody(rng, low, high, sustained):
    """Phrases of notes separated by rests; within a phrase legato or detached notes, with
    runs of fast notes; sustained instruments get vibrato on their long notes."""
    notes, t = [], 0.3
    pitch = rng.randint(low + 4, high - 4)
    while t < PIECE_SECONDS - 1.0:
        legato = sustained and rng.random() < 0.6
        for _ in range(rng.randint(3, 9)):
            kind = rng.random()
            if kind < 0.3:  # a run of fast notes stepping one way
                step = rng.choice([-2, -1, 1, 2])
                for _ in range(rng.randint(3, 6)):
                    pitch = min(high, max(low, pitch + step))
                    notes.append(Note(t, rng.uniform(0.09, 0.14), pitch, 0))
                    t += notes[-1].dur + (0 if legato else rng.uniform(0.02, 0.04))
                continue
            interval = rng.choice([-7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 12, -12])
            pitch = min(high, max(low, pitch + interval))
            dur = rng.uniform(0.2, 0.5) if kind < 0.75 else rng.uniform(0.6, 1.3)
            vib = rng.uniform(25, 50) if sustained and dur > 0.55 else 0
            notes.append(Note(t, dur, pitch, vib))
            t += dur + (0 if legato else rng.uniform(0.03, 0.08))
        t += rng.uniform(0.25, 0.7)  # rest
    return [n for n in notes if n.start + n.dur < PIECE_SECONDS]


def bend_cents(note, t):
    """Vibrato of the note at time t: 5.5 Hz, starting 0.25 s into the note."""
    if not note.vibrato or t < note.start + 0.25:
        return 0.0
    return note.vibrato * math.sin(2 * math.pi * 5.5 * (t - note.start - 0.25))


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def write_midi(path, program, notes):
    """Format 0, 500 ticks per quarter at 120 BPM: one tick is one millisecond."""
    events = []  # (ms, order, bytes)
    for n in notes:
        on, off = int(round(n.start * 1000)), int(round((n.start + n.dur) * 1000))
        events.append((on, 1, bytes([0x90, n.pitch, 100])))
        events.append((off, 0, bytes([0x80, n.pitch, 0])))
        if n.vibrato:
            for ms in range(on, off, 10):
                v = 8192 + int(round(bend_cents(n, ms / 1000.0) / 200.0 * 8192))
                events.append((ms, 2, bytes([0xE0, v & 0x7F, v >> 7])))
            events.append((off, 0, bytes([0xE0, 0, 64])))
        # The player damps the sound when a rest follows and before each new note, so each piece
        # is one melody line: no release tail rings under the next note or into a rest.
        following = [m.start for m in notes if m.start >= n.start + n.dur - 1e-6 and m is not n]
        if DAMP_EVERY_NOTE or not following or min(following) - (n.start + n.dur) > 0.1:
            events.append((off, 0, bytes([0xB0, 120, 0])))
        if n is not notes[0]:
            events.append((on, 0, bytes([0xB0, 120, 0])))
    events.sort(key=lambda e: (e[0], e[1]))
    track = bytearray(b"\x00\xFF\x51\x03\x07\xA1\x20")  # tempo 500000 us per quarter
    track += b"\x00" + bytes([0xC0, program])
    now = 0
    for ms, _, data in events:
        track += vlq(ms - now) + data
        now = ms
    track += vlq(500) + b"\xFF\x2F\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 500))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def truth_at(notes, t):
    """Hz of the sounding note at instant t, 0 for silence, None where not scored."""
    hz = 0.0
    for n in notes:
        if n.start <= t < n.start + ONSET_MARGIN_S:
            return None
        end = n.start + n.dur
        if end <= t < end + OFFSET_MARGIN_S:
            return None
        if n.start <= t < end:
            hz = 440.0 * 2 ** ((n.pitch - 69 + bend_cents(n, t) / 100.0) / 12)
    return hz


# --- audio -----------------------------------------------------------------------------------

def read_mono(path):
    with wave.open(path, "rb") as w:
        channels, width = w.getnchannels(), w.getsampwidth()
        data = array.array("h", w.readframes(w.getnframes()))
    assert width == 2
    if channels == 2:
        return [0.5 * (data[i] + data[i + 1]) for i in range(0, len(data), 2)]
    return [float(x) for x in data]


def write_mono(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(array.array("h", (max(-32768, min(32767, int(round(x))))
                                        for x in samples)).tobytes())


def render(work, name, program, notes, rng):
    mid, raw = os.path.join(work, name + ".mid"), os.path.join(work, name + ".raw.wav")
    write_midi(mid, program, notes)
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.6", "-r",
                    str(RATE), "-O", "s16", "-T", "wav", "-F", raw, SOUND_FONT, mid],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s = read_mono(raw)
    os.remove(raw)
    peak = max(1.0, max(abs(x) for x in s))
    s = [x * (16384.0 / peak) for x in s]  # peak at -6 dBFS
    write_mono(os.path.join(work, name + ".wav"), s)
    # White noise at 10 dB below the power of the sounding notes.
    sounding = bytearray(len(s))
    for n in notes:
        a, b = int(n.start * RATE), min(len(s), int((n.start + n.dur) * RATE))
        sounding[a:b] = b"\x01" * max(0, b - a)
    active = [x for x, on in zip(s, sounding) if on]
    power = sum(x * x for x in active) / max(1, len(active))
    sigma = math.sqrt(power / 10.0)
    write_mono(os.path.join(work, name + ".snr10.wav"), [x + rng.gauss(0, sigma) for x in s])


def make_corpus(work, seed, reuse):
    """Renders the pieces (or, with reuse, takes those already rendered for this seed)."""
    rng = random.Random(seed)
    pieces = []
    for family, instruments in FAMILIES.items():
        for k, (program, low, high, sustained) in enumerate(instruments):
            name = "%s%d" % (family, k)
            notes = make_melody(rng, low, high, sustained)
            truth = os.path.join(work, name + ".notes.json")
            noise_seed = rng.random()
            if not (reuse and os.path.exists(truth)):
                render(work, name, program, notes, random.Random(noise_seed))
                with open(truth, "w") as f:
                    json.dump([vars(n) for n in notes], f)
            pieces.append((family, name, notes))
    return pieces


# --- methods ---------------------------------------------------------------------------------

def run_sorvana(analyze, path, method, threshold):
    out = subprocess.run([analyze, "--method", method, "--threshold", str(threshold), path],
                         check=True, capture_output=True, text=True).stdout.splitlines()
    rows = []
    for line in out[1:]:
        f = line.split(",")
        hz = float(f[3]) if f[3] != "nan" else 0.0
        rows.append((float(f[1]), hz if hz > 0 else 0.0, int(f[2])))
    return rows


def run_aubio(path, levels, threshold):
    """aubiopitch's rows; a row in a hop whose level is below the threshold has no pitch, as
    for the other methods."""
    out = subprocess.run(["aubiopitch", "-i", path, "-p", "yinfft", "-u", "hertz"],
                         check=True, capture_output=True, text=True).stdout.split()
    rows = []
    for i in range(0, len(out) - 1, 2):
        t, hz = float(out[i]), float(out[i + 1])
        hop = int(t * 100)
        if hop < len(levels) and levels[hop] < threshold:
            hz = 0.0
        rows.append((t, hz if hz > 0 else 0.0))
    return rows


# --- scores ----------------------------------------------------------------------------------

class Score:
    def __init__(self):
        self.voiced = self.pitch_ok = self.chroma_ok = self.recalled = 0
        self.unvoiced = self.false_alarms = 0

    def add(self, truth, hz):
        if truth is None:
            return
        if truth == 0:
            self.unvoiced += 1
            self.false_alarms += hz > 0
            return
        self.voiced += 1
        if hz <= 0:
            return
        self.recalled += 1
        cents = 1200 * math.log2(hz / truth)
        self.pitch_ok += abs(cents) <= 50
        folded = (cents + 600) % 1200 - 600
        self.chroma_ok += abs(folded) <= 50

    def merge(self, other):
        for k in vars(self):
            setattr(self, k, getattr(self, k) + getattr(other, k))

    def figures(self):
        v, u = max(1, self.voiced), max(1, self.unvoiced)
        return (100.0 * self.pitch_ok / v, 100.0 * self.chroma_ok / v,
                100.0 * self.recalled / v, 100.0 * self.false_alarms / u)


def score_rows(notes, rows, shift):
    s = Score()
    for row in rows:
        s.add(truth_at(notes, row[0] + shift), row[1])
    return s


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--work", default=None)
    parser.add_argument("--methods", default="precise,default,aubio")
    parser.add_argument("--conditions", default="clean,snr10")
    parser.add_argument("--thresholds", default="0,%d" % DEFAULT_THRESHOLD)
    parser.add_argument("--reuse", action="store_true", help="keep the audio already rendered")
    parser.add_argument("--damp-every-note", action="store_true",
                        help="damp the sound at every note-off (a corpus of its own, seedN-damped)")
    parser.add_argument("--shift", type=float, default=0.0,
                        help="score each row at its time plus this many seconds (to find the "
                        "instant a method really describes)")
    args = parser.parse_args()
    install_packages()
    analyze = os.path.join(args.build, "tools", "sorvana-analyze")
    if not os.access(analyze, os.X_OK):
        sys.exit("no %s: build first" % analyze)
    global DAMP_EVERY_NOTE
    DAMP_EVERY_NOTE = args.damp_every_note
    work = args.work or os.path.join(args.build, "pitch_eval", "seed%d%s" % (
        args.seed, "-damped" if DAMP_EVERY_NOTE else ""))
    os.makedirs(work, exist_ok=True)
    pieces = make_corpus(work, args.seed, args.reuse)
    seconds = sum(max(n.start + n.dur for n in notes) for _, _, notes in pieces)
    print("corpus: %d pieces, %.0f s, seed %d, in %s" % (len(pieces), seconds, args.seed, work))

    methods = args.methods.split(",")
    families = list(FAMILIES)
    for condition in args.conditions.split(","):
        for threshold in [int(t) for t in args.thresholds.split(",")]:
            scores = {m: {f: Score() for f in families} for m in methods}
            for family, name, notes in pieces:
                path = os.path.join(work, name + (".wav" if condition == "clean" else
                                                  ".snr10.wav"))
                levels = [r[2] for r in run_sorvana(analyze, path, "default", threshold)]
                for m in methods:
                    rows = (run_aubio(path, levels, threshold) if m == "aubio" else
                            run_sorvana(analyze, path, m, threshold))
                    scores[m][family].merge(score_rows(notes, rows, args.shift))
            print("\n%s, --threshold %d  (RPA raw pitch %%, RCA raw chroma %%, VR voicing "
                  "recall %%, FA false alarms %%)" % (condition, threshold))
            print("| method | family | RPA | RCA | VR | FA |")
            print("|---|---|---|---|---|---|")
            for m in methods:
                total = Score()
                for f in families:
                    total.merge(scores[m][f])
                    print("| %s | %s | %.1f | %.1f | %.1f | %.1f |" %
                          ((m, f) + scores[m][f].figures()))
                print("| %s | **all** | %.1f | %.1f | %.1f | %.1f |" % ((m,) + total.figures()))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
