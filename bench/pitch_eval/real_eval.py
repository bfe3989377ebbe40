#!/usr/bin/python3
"""Pitch accuracy of sorvana-analyze on real recordings, beside Praat, aubio and pYIN.

Material (written into build/pitch_eval/real, never committed):
  speech  recorded speech of several speakers from Debian packages (codec2-examples: 8 and
          16 kHz test speech; alsa-utils: the 48 kHz channel-test voice), resynthesised through
          the WORLD vocoder with its own analysed contour, so the truth is exact;
  sung    the same voices resynthesised with a sung-like contour (held notes near the speaker's
          pitch, glides, vibrato), the truth again exact (the method of the MDB-stem-synth set);
  instr   recorded instrument samples (the GM sound font's) in arpeggios whose notes ring on
          under the next (truth: the newest note) and long notes left to decay (truth: the note
          until it is damped).
Conditions: clean, white noise at 10 dB SNR (against the voiced part), telephone band (300-3400
Hz, 8th-order band-pass), room reverberation (synthetic room response, RT60 0.6 s). Each file is
normalised to a peak of -3 dBFS; --levels also scores copies at -30 dBFS.

Trackers, each scored at the instant its rows declare: sorvana precise and default
(--threshold 0 and any others asked for), aubiopitch -p yinfft, Praat's autocorrelation pitch
(To Pitch (ac), 50-2000 Hz), pYIN (Vamp plugin, smoothed pitch track; built by build_pyin.sh).
Scores: raw pitch accuracy (truth-voiced rows within 50 cents), raw chroma accuracy, voicing
recall, false alarms (rows with a pitch where the truth has none), octave errors (truth-voiced
rows a whole number of octaves off, within 50 cents); by level below the file's peak (10-ms RMS
of the clean file at the row's instant). Rows within 30 ms after a voicing onset or 50 ms after
its end are not scored.

Run by hand after a build, with the evaluation tools built first:
    bench/pitch_eval/build_world.sh WORLD_SOURCE build/pitch_eval/tools/world_resynth
    bench/pitch_eval/build_pyin.sh PYIN_SOURCE build/pitch_eval/tools/vamp
    bench/pitch_eval/real_eval.py [--build build] [--trackers precise,aubio,praat,pyin]
It installs codec2-examples, alsa-utils, praat, aubio-tools, vamp-examples, fluidsynth,
fluid-soundfont-gm and python3-scipy with apt-get when missing (none is a product dependency).
"""
import argparse
import concurrent.futures
import json
import math
import os
import shutil
import subprocess
import sys
import wave

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_eval  # noqa: E402  (MIDI writing helpers)

RATE = 44100
FRAME_S = 0.005  # truth frame period
ONSET_MARGIN_S = 0.030
OFFSET_MARGIN_S = 0.050
PEAK_DBFS = -3.0
PACKAGES = {"aubiopitch": "aubio-tools", "praat": "praat", "vamp-simple-host": "vamp-examples",
            "fluidsynth": "fluidsynth"}
CODEC2 = "/usr/share/codec2"
# (path, seconds kept from the start)
SPEECH = [
    (CODEC2 + "/raw/speech_orig_16k.wav", 11), (CODEC2 + "/wav/wia_16kHz.wav", 1),
    (CODEC2 + "/wav/hts1a.wav", 3), (CODEC2 + "/wav/hts2a.wav", 3),
    (CODEC2 + "/wav/forig.wav", 2), (CODEC2 + "/wav/morig.wav", 2),
    (CODEC2 + "/wav/mmt1.wav", 4), (CODEC2 + "/wav/cross.wav", 3),
    (CODEC2 + "/wav/big_dog.wav", 2.5), (CODEC2 + "/wav/vk5qi.wav", 13.5),
    (CODEC2 + "/wav/david4.wav", 12), (CODEC2 + "/wav/ve9qrp.wav", 12),
    (CODEC2 + "/wav/vk2tpm_004.wav", 12),
    ("/usr/share/sounds/alsa/Front_Center.wav", 2), ("/usr/share/sounds/alsa/Front_Left.wav", 2),
    ("/usr/share/sounds/alsa/Rear_Right.wav", 2), ("/usr/share/sounds/alsa/Side_Left.wav", 2),
]
CONDITIONS = ["clean", "snr10", "phone", "reverb"]
LEVEL_BINS = [(-20, 0.1), (-30, -20), (-40, -30), (-60, -40)]


def install_packages():
    missing = [pkg for tool, pkg in PACKAGES.items() if shutil.which(tool) is None]
    for path, pkg in [(CODEC2, "codec2-examples"), ("/usr/share/sounds/alsa", "alsa-utils"),
                      (run_eval.SOUND_FONT, "fluid-soundfont-gm")]:
        if not os.path.exists(path):
            missing.append(pkg)
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit("run: sudo apt-get install -y " + " ".join(missing))
    subprocess.run(["apt-get", "install", "-y", "-q"] + missing, check=True)


# --- audio ------------------------------------------------------------------------------------

def decode(path, rate=None, seconds=None):
    cmd = ["ffmpeg", "-v", "error", "-i", path, "-ac", "1"]
    if rate:
        cmd += ["-ar", str(rate)]
    if seconds:
        cmd += ["-t", str(seconds)]
    out = subprocess.run(cmd + ["-f", "f64le", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(out, dtype="<f8").copy()


def native_rate(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=sample_rate", "-of",
                          "csv=p=0", path], check=True, capture_output=True, text=True).stdout
    return int(out.split()[0])


def write_wav(path, x, peak_dbfs=PEAK_DBFS):
    x = x * (10 ** (peak_dbfs / 20) * 32767 / max(1e-12, np.max(np.abs(x))))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.clip(np.round(x), -32768, 32767).astype("<i2").tobytes())


def read_wav(path):
    with wave.open(path, "rb") as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)


def resample(x, rate_in):
    if rate_in == RATE:
        return x
    g = math.gcd(rate_in, RATE)
    return signal.resample_poly(x, RATE // g, rate_in // g)


def room_response(rng):
    """Synthetic room: direct path, then decaying noise (RT60 0.6 s), slightly darkened."""
    n = int(0.9 * RATE)
    t = np.arange(n) / RATE
    tail = rng.standard_normal(n) * np.exp(-6.9 * t / 0.6)
    tail = signal.sosfilt(signal.butter(2, 5000, fs=RATE, output="sos"), tail)
    tail[: int(0.004 * RATE)] = 0
    h = 0.45 * tail / np.sqrt(np.sum(tail ** 2))
    h[0] = 1.0
    return h


def conditions(clean, voiced_mask, rng):
    power = np.mean(clean[voiced_mask] ** 2) if voiced_mask.any() else np.mean(clean ** 2)
    phone = signal.sosfilt(signal.butter(4, [300, 3400], btype="band", fs=RATE, output="sos"),
                           clean)
    return {
        "clean": clean,
        "snr10": clean + rng.standard_normal(len(clean)) * math.sqrt(power / 10),
        "phone": phone,
        "reverb": signal.fftconvolve(clean, room_response(rng))[: len(clean)],
    }


# --- material ---------------------------------------------------------------------------------

class Truth:
    """Hz per 5-ms frame (0 unvoiced) from t = 0, with the frames not scored marked."""

    def __init__(self, hz):
        self.hz = np.asarray(hz, dtype=np.float64)
        self.skip = np.zeros(len(self.hz), dtype=bool)
        voiced = self.hz > 0
        on, off = int(ONSET_MARGIN_S / FRAME_S), int(OFFSET_MARGIN_S / FRAME_S)
        for i in range(1, len(voiced)):
            if voiced[i] != voiced[i - 1]:
                self.skip[i: i + (on if voiced[i] else off)] = True

    def at(self, t):
        """Truth Hz at instant t (interpolated in cents between voiced frames), None if not
        scored."""
        k = t / FRAME_S
        i = int(math.floor(k))
        if i < 0 or i + 1 >= len(self.hz):
            return None
        j = i if k - i < 0.5 else i + 1
        if self.skip[j]:
            return None
        a, b = self.hz[i], self.hz[i + 1]
        if a > 0 and b > 0:
            return a * (b / a) ** (k - i)
        return self.hz[j]


def make_speech(work, world, jobs):
    pieces = []

    def one(index, path, seconds):
        name = "s%02d" % index
        done = os.path.join(work, name + ".sung.truth")
        if not os.path.exists(done):
            # D4C finds no periodic band at 8 kHz: narrow-band speech is analysed at 16 kHz.
            rate = max(16000, native_rate(path))
            x = decode(path, rate=rate, seconds=seconds)
            raw = os.path.join(work, name + ".in.f64")
            x.astype("<f8").tofile(raw)
            outs = [os.path.join(work, name + s) for s in
                    (".speech.f64", ".speech.truth", ".sung.f64", ".sung.truth")]
            subprocess.run([world, str(rate), raw, str(index + 1)] + outs, check=True)
            for kind in ("speech", "sung"):
                y = np.fromfile(os.path.join(work, "%s.%s.f64" % (name, kind)), dtype="<f8")
                np.save(os.path.join(work, "%s.%s.npy" % (name, kind)), resample(y, rate))
                os.remove(os.path.join(work, "%s.%s.f64" % (name, kind)))
            os.remove(raw)
        result = []
        for kind in ("speech", "sung"):
            hz = [float(line.split()[1]) for line in
                  open(os.path.join(work, "%s.%s.truth" % (name, kind)))]
            result.append((kind, "%s.%s" % (name, kind),
                           np.load(os.path.join(work, "%s.%s.npy" % (name, kind))), Truth(hz)))
        return result

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for r in pool.map(lambda a: one(*a), [(i, p, s) for i, (p, s) in enumerate(SPEECH)]):
            pieces += r
    return pieces


def instrument_notes(rng, kind):
    """(start, end, pitch, sounding_until) per note: arpeggios of ringing notes, or long
    decaying notes; each group is damped at its end."""
    notes, t = [], 0.3
    while t < 13.0:
        if kind == "arpeggio":
            root = rng.randint(50, 66)
            chord = [root, root + rng.choice([3, 4]), root + 7]
            if rng.random() < 0.5:
                chord = chord[::-1]
            gap = rng.uniform(0.22, 0.4)
            group_end = t + gap * len(chord) + 0.5
            for k, p in enumerate(chord):
                notes.append((t + k * gap, group_end, p))
            t = group_end + rng.uniform(0.3, 0.5)
        else:
            dur = rng.uniform(2.0, 3.2)
            notes.append((t, t + dur, rng.randint(45, 76)))
            t += dur + rng.uniform(0.3, 0.5)
    return notes


def instrument_truth(notes, seconds):
    """The newest sounding note per frame."""
    hz = np.zeros(int(seconds / FRAME_S))
    for start, end, pitch in sorted(notes):
        a, b = int(round(start / FRAME_S)), int(round(end / FRAME_S))
        hz[a:b] = 440.0 * 2 ** ((pitch - 69) / 12.0)
    return hz


def write_instrument_midi(path, program, notes, pedal):
    events = [(0, 0, bytes([0xC0, program]))]
    if pedal:
        events.append((0, 1, bytes([0xB0, 64, 127])))
    for start, end, pitch in notes:
        events.append((int(start * 1000), 2, bytes([0x90, pitch, 100])))
        events.append((int(end * 1000), 0, bytes([0x80, pitch, 0])))
        events.append((int(end * 1000), 1, bytes([0xB0, 120, 0])))  # damp the group
    events.sort(key=lambda e: (e[0], e[1]))
    track = bytearray(b"\x00\xFF\x51\x03\x07\xA1\x20")
    now = 0
    for ms, _, data in events:
        track += run_eval.vlq(ms - now) + data
        now = ms
    track += run_eval.vlq(500) + b"\xFF\x2F\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + run_eval.struct.pack(">IHHH", 6, 0, 1, 500))
        f.write(b"MTrk" + run_eval.struct.pack(">I", len(track)) + track)


INSTRUMENTS = [("arpeggio", 46, False), ("arpeggio", 12, False), ("arpeggio", 11, False),
               ("arpeggio", 0, True), ("arpeggio", 24, False), ("decay", 0, False),
               ("decay", 11, False), ("decay", 25, False), ("decay", 46, False)]


def make_instruments(work):
    import random
    rng = random.Random(7)
    pieces = []
    for k, (kind, program, pedal) in enumerate(INSTRUMENTS):
        name = "i%02d.%s" % (k, kind)
        notes = instrument_notes(rng, kind)
        npy = os.path.join(work, name + ".npy")
        if not os.path.exists(npy):
            mid, raw = os.path.join(work, name + ".mid"), os.path.join(work, name + ".raw.wav")
            write_instrument_midi(mid, program, notes, pedal)
            subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.6", "-r",
                            str(RATE), "-O", "s16", "-T", "wav", "-F", raw, run_eval.SOUND_FONT,
                            mid], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            np.save(npy, decode(raw))
            os.remove(raw)
        x = np.load(npy)
        pieces.append(("instr", name, x, Truth(instrument_truth(notes, len(x) / RATE))))
    return pieces


def write_conditions(work, pieces, levels):
    """The condition files of every piece; returns [(set, name, condition, level, path,
    truth, clean_level_db_per_hop)]."""
    files = []
    for index, (kind, name, x, truth) in enumerate(pieces):
        rng = np.random.default_rng(1000 + index)
        mask = np.repeat(truth.hz > 0, int(FRAME_S * RATE))[: len(x)]
        mask = np.pad(mask, (0, len(x) - len(mask)))
        hop = RATE // 100
        rms = np.array([np.sqrt(np.mean(x[i: i + hop] ** 2) + 1e-20)
                        for i in range(0, len(x) - hop + 1, hop)])
        level_db = 20 * np.log10(rms / np.max(rms))
        for condition, y in conditions(x, mask, rng).items():
            for level in levels:
                path = os.path.join(work, "%s.%s.%d.wav" % (name, condition, -level))
                if not os.path.exists(path):
                    write_wav(path, y, level)
                files.append((kind, name, condition, level, path, truth, level_db))
    return files


# --- trackers ---------------------------------------------------------------------------------

def run_sorvana(analyze, method, threshold):
    def run(path):
        out = subprocess.run([analyze, "--method", method, "--threshold", str(threshold), path],
                             check=True, capture_output=True, text=True).stdout.splitlines()
        rows = []
        for line in out[1:]:
            f = line.split(",")
            hz = float(f[3]) if f[3] != "nan" else 0.0
            rows.append((float(f[1]), hz if hz > 0 else 0.0))
        return rows
    return run


def run_aubio(path):
    out = subprocess.run(["aubiopitch", "-i", path, "-p", "yinfft", "-u", "hertz"], check=True,
                         capture_output=True, text=True).stdout.split()
    return [(float(out[i]), max(0.0, float(out[i + 1]))) for i in range(0, len(out) - 1, 2)]


PRAAT_SCRIPT = """form Pitch
    sentence In
    sentence Out
endform
Read from file: in$
To Pitch (ac): 0.01, 50, 15, "no", 0.03, 0.45, 0.01, 0.35, 0.14, 2000
n = Get number of frames
text$ = ""
for i to n
    t = Get time from frame number: i
    f = Get value in frame: i, "Hertz"
    text$ = text$ + fixed$(t, 5) + " " + string$(f) + newline$
endfor
writeFile: out$, text$
"""


def run_praat(path):
    path = os.path.abspath(path)  # Praat resolves names against the script's folder
    script = path + ".praat"
    with open(script, "w") as f:
        f.write(PRAAT_SCRIPT)
    out = path + ".praat.txt"
    subprocess.run(["praat", "--run", script, path, out], check=True, capture_output=True)
    rows = []
    for line in open(out):
        t, v = line.split()
        rows.append((float(t), float(v) if v != "--undefined--" else 0.0))
    os.remove(script)
    os.remove(out)
    return rows


def run_pyin(vamp_dir):
    step = 256

    def run(path):
        env = dict(os.environ, VAMP_PATH=vamp_dir)
        out = subprocess.run(["vamp-simple-host", "pyin:pyin:smoothedpitchtrack", path],
                             check=True, capture_output=True, text=True, env=env).stdout
        voiced = {}
        for line in out.splitlines():
            if ":" not in line:
                continue
            t, v = line.split(":", 1)
            try:
                voiced[float(t)] = float(v.split()[0])
            except (ValueError, IndexError):
                continue
        if not voiced:
            return []
        # Unvoiced frames are not printed: the rows are the plugin's own frame grid.
        first = min(voiced)
        period = step / RATE
        offset = first - round(first / period) * period
        frames = int(len(read_wav(path)) / step)
        keyed = {int(round((t - offset) / period)): hz for t, hz in voiced.items()}
        return [(offset + k * period, max(0.0, keyed.get(k, 0.0))) for k in range(frames)]
    return run


# --- scores -----------------------------------------------------------------------------------

class Score:
    def __init__(self):
        self.voiced = self.pitch_ok = self.chroma_ok = self.recalled = self.octave = 0
        self.unvoiced = self.false_alarms = 0

    def add(self, truth, hz):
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
        self.octave += abs(folded) <= 50 and abs(cents) > 50

    def merge(self, other):
        for k in vars(self):
            setattr(self, k, getattr(self, k) + getattr(other, k))

    def figures(self):
        v, u = max(1, self.voiced), max(1, self.unvoiced)
        return (100.0 * self.pitch_ok / v, 100.0 * self.chroma_ok / v,
                100.0 * self.recalled / v, 100.0 * self.false_alarms / u,
                100.0 * self.octave / v)


def score(rows, truth, level_db):
    total, by_level = Score(), [Score() for _ in LEVEL_BINS]
    for t, hz in rows:
        want = truth.at(t)
        if want is None:
            continue
        total.add(want, hz)
        if want > 0:
            hop = min(len(level_db) - 1, max(0, int(t * 100)))
            for b, (low, high) in enumerate(LEVEL_BINS):
                if low <= level_db[hop] < high:
                    by_level[b].add(want, hz)
    return total, by_level


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--tools", default=None, help="folder of world_resynth and vamp/ "
                        "(default BUILD/pitch_eval/tools)")
    parser.add_argument("--work", default=None)
    parser.add_argument("--trackers", default="precise,default,aubio,praat,pyin")
    parser.add_argument("--conditions", default=",".join(CONDITIONS))
    parser.add_argument("--thresholds", default="0", help="sorvana thresholds, comma separated")
    parser.add_argument("--levels", default="-3", help="peak levels in dBFS, comma separated")
    parser.add_argument("--sets", default="speech,sung,instr")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--json", default=None, help="also write the figures here")
    args = parser.parse_args()
    install_packages()
    analyze = os.path.join(args.build, "tools", "sorvana-analyze")
    tools = args.tools or os.path.join(args.build, "pitch_eval", "tools")
    world = os.path.join(tools, "world_resynth")
    for need in (analyze, world):
        if not os.access(need, os.X_OK):
            sys.exit("no %s: build it first (see the top of this script)" % need)
    work = args.work or os.path.join(args.build, "pitch_eval", "real")
    os.makedirs(work, exist_ok=True)
    sets = args.sets.split(",")
    pieces = []
    if "speech" in sets or "sung" in sets:
        pieces += [p for p in make_speech(work, world, args.jobs) if p[0] in sets]
    if "instr" in sets:
        pieces += make_instruments(work)
    levels = [float(v) for v in args.levels.split(",")]
    files = [f for f in write_conditions(work, pieces, levels)
             if f[2] in args.conditions.split(",")]
    seconds = sum(len(p[2]) for p in pieces) / RATE
    print("material: %d pieces, %.0f s each condition, in %s" % (len(pieces), seconds, work))

    trackers = {}
    for name in args.trackers.split(","):
        if name in ("precise", "default"):
            for th in args.thresholds.split(","):
                trackers["%s@%s" % (name, th)] = run_sorvana(analyze, name, th)
        elif name == "aubio":
            trackers["aubio"] = run_aubio
        elif name == "praat":
            trackers["praat"] = run_praat
        elif name == "pyin":
            vamp = os.path.abspath(os.path.join(tools, "vamp"))
            if not os.path.exists(os.path.join(vamp, "pyin.so")):
                print("pyin: no plugin in %s (build_pyin.sh), left out" % vamp)
                continue
            trackers["pyin"] = run_pyin(vamp)

    jobs = [(tr, f) for tr in trackers for f in files]

    def run(job):
        tr, f = job
        return tr, f, score(trackers[tr](f[4]), f[5], f[6])

    results = {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for tr, f, (total, by_level) in pool.map(run, jobs):
            kind, name, condition, level = f[:4]
            for key in [(tr, condition, level, kind), (tr, condition, level, "all")]:
                entry = results.setdefault(key, [Score(), [Score() for _ in LEVEL_BINS]])
                entry[0].merge(total)
                for b in range(len(LEVEL_BINS)):
                    entry[1][b].merge(by_level[b])

    report = {}
    for level in levels:
        for condition in args.conditions.split(","):
            print("\n%s, peak %g dBFS  (RPA raw pitch %%, RCA raw chroma %%, VR voicing recall "
                  "%%, FA false alarms %%, OCT octave errors %%)" % (condition, level))
            print("| tracker | set | RPA | RCA | VR | FA | OCT |")
            print("|---|---|---|---|---|---|---|")
            for tr in trackers:
                for kind in sets + ["all"]:
                    key = (tr, condition, level, kind)
                    if key not in results:
                        continue
                    fig = results[key][0].figures()
                    report["%s|%s|%g|%s" % key] = fig
                    name = "**all**" if kind == "all" else kind
                    print("| %s | %s | %.1f | %.1f | %.1f | %.1f | %.2f |" % ((tr, name) + fig))
        print("\nby level below each file's peak, clean, peak %g dBFS: RPA (voiced rows)" % level)
        print("| tracker | set | " + " | ".join("%d..%d dB" % (lo, round(hi))
                                               for lo, hi in LEVEL_BINS) + " |")
        print("|---|---|" + "---|" * len(LEVEL_BINS))
        for tr in trackers:
            for kind in sets + ["all"]:
                key = (tr, "clean", level, kind)
                if key not in results:
                    continue
                cells = ["%.1f (%d)" % (s.figures()[0], s.voiced) for s in results[key][1]]
                report["level|%s|%g|%s" % (tr, level, kind)] = [s.figures()[0]
                                                                 for s in results[key][1]]
                print("| %s | %s | %s |" % (tr, kind, " | ".join(cells)))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(report, f, indent=1)


if __name__ == "__main__":
    main()
