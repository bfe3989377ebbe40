#!/usr/bin/python3
"""Onset detection evaluation of sorvana-analyze --onsets beside aubioonset (hfc, complex,
specflux) on the same files, scored with mir_eval.onset at +-50 ms.

Material, all with exact truth:
  - the rendered MIDI melodies of bench/pitch_eval (voice, winds, strings, piano, plucked guitar,
    bass: legato and detached notes, runs, vibrato), truth the note-ons;
  - drum patterns built from the samples of Debian's hydrogen-drumkits (kick, snare, toms,
    hi-hats, cymbals of several kits), truth where each sample starts;
  - click tracks (short decaying tones and noise bursts, several tempi and levels);
  - synthetic percussive onsets at random sample positions (clicks, noise bursts, plucked tones
    at -30 to -6 dBFS), for the timing figures: mean and s.d. of the matched errors.
Each file clean and with white noise at 20 dB SNR.

Run by hand (a measurement, not a test):
    bench/onset_eval/run_onset_eval.py [--build build] [--seeds 1,2]
It installs fluidsynth, fluid-soundfont-gm, aubio-tools, hydrogen-drumkits and python3-mir-eval
with apt-get when missing. The audio goes into build/onset_eval (never committed).
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pitch_eval"))
import run_eval  # noqa: E402

RATE = 44100
KITS = "/usr/share/hydrogen/data/drumkits"
WINDOW = 0.05
AUBIO = ("hfc", "complex", "specflux")


def install_packages():
    missing = [p for t, p in {"fluidsynth": "fluidsynth", "aubioonset": "aubio-tools"}.items()
               if shutil.which(t) is None]
    if not os.path.exists(run_eval.SOUND_FONT):
        missing.append("fluid-soundfont-gm")
    if not os.path.isdir(KITS):
        missing.append("hydrogen-drumkits")
    try:
        import mir_eval  # noqa: F401
    except ImportError:
        missing.append("python3-mir-eval")
    if missing:
        if os.geteuid() != 0:
            sys.exit("run: sudo apt-get install -y " + " ".join(missing))
        subprocess.run(["apt-get", "install", "-y", "-q"] + missing, check=True)


def read_wav(path):
    with wave.open(path, "rb") as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(np.float64)
        if w.getnchannels() == 2:
            data = 0.5 * (data[0::2] + data[1::2])
    return data


def write_wav(path, s):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.clip(np.round(s), -32768, 32767).astype(np.int16).tobytes())


def with_noise(s, active, snr_db, rng):
    power = np.mean(s[active] ** 2) if active.any() else 1.0
    return s + rng.normal(0, np.sqrt(power / 10 ** (snr_db / 10.0)), len(s))


def decode_sample(path):
    """A drum sample at RATE, mono, its leading silence cut: it starts at its first sample above
    2% of its peak."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-ac", "1", "-ar", str(RATE),
                          "-f", "s16le", "-"], check=True, capture_output=True).stdout
    s = np.frombuffer(out, dtype=np.int16).astype(np.float64)
    if len(s) == 0:
        return None
    start = int(np.argmax(np.abs(s) > 0.02 * np.max(np.abs(s))))
    return s[start:start + int(1.5 * RATE)]


def drum_samples():
    kinds = {"kick": ["*kick*", "*bass*drum*", "*Kick*", "*BD*"],
             "snare": ["*snare*", "*Snare*", "*SD*"],
             "hat": ["*hat*", "*Hat*", "*HH*"],
             "tom": ["*tom*", "*Tom*"],
             "cymbal": ["*crash*", "*ride*", "*Crash*", "*Ride*"]}
    found = {k: [] for k in kinds}
    for kit in sorted(glob.glob(os.path.join(KITS, "*"))):
        for kind, patterns in kinds.items():
            files = sorted({f for p in patterns for f in glob.glob(os.path.join(kit, p))
                            if f.lower().endswith((".flac", ".wav"))})
            found[kind].extend(files[:2])
    return found


def make_drums(seed, samples):
    """A 16-second pattern at a random tempo: kick and snare on beats, hi-hats on eighths or
    sixteenths, fills of toms, a cymbal at phrase starts; a little humanised, velocities vary.
    A stroke closer than 60 ms to the one before is not played (so no two onsets of the truth
    are closer)."""
    rng = np.random.default_rng(seed)
    bpm = rng.uniform(80, 160)
    beat = 60.0 / bpm
    length = 16.0
    s = np.zeros(int(length * RATE) + RATE)
    truth = []
    cache = {}

    def hit(kind, t, gain):
        files = samples[kind]
        if not files or t >= length - 0.5:
            return
        if truth and t - truth[-1] < 0.06:
            return
        f = files[rng.integers(len(files))]
        if f not in cache:
            cache[f] = decode_sample(f)
        x = cache[f]
        if x is None:
            return
        a = int(round(t * RATE))
        s[a:a + len(x)] += gain * x[:len(s) - a]
        truth.append(a / RATE)

    step = beat / (2 if rng.random() < 0.5 else 4)
    t = 0.3
    while t < length - 0.5:
        k = int(round((t - 0.3) / step))
        per_beat = int(round(beat / step))
        jitter = rng.normal(0, 0.004)
        on_beat = k % per_beat == 0
        beat_no = k // per_beat
        if on_beat and beat_no % 16 == 0:
            hit("cymbal", t + jitter, rng.uniform(0.5, 0.9))
        elif on_beat and beat_no % 2 == 0:
            hit("kick", t + jitter, rng.uniform(0.6, 1.0))
        elif on_beat:
            hit("snare", t + jitter, rng.uniform(0.6, 1.0))
        elif beat_no % 8 == 7 and rng.random() < 0.7:
            hit("tom", t + jitter, rng.uniform(0.5, 0.9))
        elif rng.random() < 0.8:
            hit("hat", t + jitter, rng.uniform(0.2, 0.6))
        t += step
    peak = max(1.0, np.max(np.abs(s)))
    return s * (16384.0 / peak), truth


def percussive_sound(rng, kind):
    n = int(0.25 * RATE)
    t = np.arange(n) / RATE
    if kind == "click":
        f = rng.uniform(800, 4000)
        x = np.sin(2 * np.pi * f * t) * np.exp(-t / rng.uniform(0.003, 0.02))
    elif kind == "noise":
        x = rng.normal(0, 0.4, n) * np.exp(-t / rng.uniform(0.01, 0.06))
    else:  # plucked: decaying harmonics
        f0 = 440.0 * 2 ** ((rng.integers(40, 80) - 69) / 12.0)
        x = sum(np.sin(2 * np.pi * h * f0 * t) / h * np.exp(-t * h / rng.uniform(0.1, 0.4))
                for h in range(1, 8) if h * f0 < 18000)
    return x / max(1e-9, np.max(np.abs(x)))


def make_percussive(seed, kinds, spacing):
    """Onsets at random sample positions spaced spacing (a range in s), levels -30 to -6 dBFS."""
    rng = np.random.default_rng(seed)
    length = 14.0
    s = np.zeros(int(length * RATE) + RATE)
    truth = []
    t = 0.3 + rng.uniform(0, 0.1)
    while t < length - 0.5:
        a = int(t * RATE)
        x = percussive_sound(rng, kinds[rng.integers(len(kinds))])
        s[a:a + len(x)] += 32767 * 10 ** (rng.uniform(-30, -6) / 20.0) * x
        truth.append(a / RATE)
        t += rng.uniform(*spacing)
    return s, truth


def make_clicks(seed):
    """A click track at a random tempo with accented first beats, as a metronome plays."""
    rng = np.random.default_rng(seed)
    bpm = rng.uniform(60, 200)
    s = np.zeros(int(14.0 * RATE) + RATE)
    truth = []
    t0 = 0.2 + rng.uniform(0, 0.3)
    f = rng.uniform(1000, 3000)
    k = 0
    while t0 + k * 60.0 / bpm < 13.5:
        a = int(round((t0 + k * 60.0 / bpm) * RATE))
        n = int(0.03 * RATE)
        tt = np.arange(n) / RATE
        freq = f * (1.5 if k % 4 == 0 else 1.0)
        s[a:a + n] += 12000 * np.sin(2 * np.pi * freq * tt) * np.exp(-tt / 0.006)
        truth.append(a / RATE)
        k += 1
    return s, truth


def sorvana_onsets(analyze, path):
    out = subprocess.run([analyze, "--onsets", "--threshold", "0", path], check=True,
                         capture_output=True, text=True).stdout.splitlines()
    return [float(line.split(",")[0]) for line in out[1:]]


def aubio_onsets(method, path):
    out = subprocess.run(["aubioonset", "-O", method, "-i", path], check=True,
                         capture_output=True, text=True).stdout.split()
    return [float(x) for x in out]


def score(ref, est):
    import mir_eval
    ref, est = np.array(ref), np.array(sorted(est))
    f, p, r = mir_eval.onset.f_measure(ref, est, window=WINDOW)
    pairs = mir_eval.util.match_events(ref, est, WINDOW)
    errors = [est[j] - ref[i] for i, j in pairs]
    return f, p, r, errors, len(ref)


def corpus(work, seed):
    """(family, path, truth) for every file of one seed, clean and noisy."""
    rng = np.random.default_rng(seed * 7919)
    items = []
    for family, name, notes in run_eval.make_corpus(work, seed, True):
        path = os.path.join(work, name + ".wav")
        truth = sorted(n.start for n in notes)
        items.append((family, path, truth, notes))
    samples = drum_samples()
    for k in range(3):
        items.append(("drums",) + generated(work, "drums%d" % k, *make_drums(seed * 10 + k,
                                                                               samples)))
    for k in range(3):
        items.append(("clicks",) + generated(work, "clicks%d" % k, *make_clicks(seed * 10 + k)))
    kinds = (["click"], ["noise"], ["pluck"], ["click", "noise", "pluck"])
    for k, ks in enumerate(kinds):
        items.append(("synth",) + generated(work, "synth%d" % k,
                                            *make_percussive(seed * 10 + k, ks, (0.12, 0.5))))
    out = []
    for family, path, truth, notes in items:
        out.append((family, "clean", path, truth))
        noisy = path[:-4] + ".snr20.wav"
        if not os.path.exists(noisy):
            s = read_wav(path)
            active = np.zeros(len(s), dtype=bool)
            if notes:
                for n in notes:
                    active[int(n.start * RATE):int((n.start + n.dur) * RATE)] = True
            else:
                active = np.abs(s) > 0.01 * np.max(np.abs(s))
            write_wav(noisy, with_noise(s, active, 20.0, rng))
        out.append((family, "snr20", noisy, truth))
    return out


def generated(work, name, s, truth):
    path = os.path.join(work, name + ".wav")
    if not os.path.exists(path):
        write_wav(path, s)
    return path, truth, None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--seeds", default="1,2")
    parser.add_argument("--methods", default="sorvana," + ",".join(AUBIO))
    args = parser.parse_args()
    install_packages()
    analyze = os.path.join(args.build, "tools", "sorvana-analyze")
    methods = args.methods.split(",")
    families = list(run_eval.FAMILIES) + ["drums", "clicks", "synth"]
    rows = {}  # (condition, method, family) -> [score]
    for seed in [int(s) for s in args.seeds.split(",")]:
        work = os.path.join(args.build, "onset_eval", "seed%d" % seed)
        os.makedirs(work, exist_ok=True)
        for family, condition, path, truth in corpus(work, seed):
            for m in methods:
                est = sorvana_onsets(analyze, path) if m == "sorvana" else aubio_onsets(m, path)
                rows.setdefault((condition, m, family), []).append(score(truth, est))
    for condition in ("clean", "snr20"):
        print("\n%s: F at +-%d ms (precision/recall), onsets; timing of matched onsets, ms"
              % (condition, WINDOW * 1000))
        print("%-8s" % "family" + "".join("  %-19s" % m for m in methods) + "  mean   s.d.")
        for f in families + ["all"]:
            line = "%-8s" % f
            for m in methods:
                rs = [r for fam in (families if f == "all" else [f])
                      for r in rows.get((condition, m, fam), [])]
                n = sum(r[4] for r in rs)
                fw = sum(r[0] * r[4] for r in rs) / max(1, n)
                pw = sum(r[1] * r[4] for r in rs) / max(1, n)
                rw = sum(r[2] * r[4] for r in rs) / max(1, n)
                line += "  %.3f (%.2f/%.2f)  " % (fw, pw, rw)
                if m == methods[0]:
                    errors = [1000 * e for r in rs for e in r[3]]
            if errors:
                line += "  %+5.1f  %5.1f" % (statistics.mean(errors),
                                            statistics.pstdev(errors))
            print(line + "   (%d)" % n)


if __name__ == "__main__":
    main()
