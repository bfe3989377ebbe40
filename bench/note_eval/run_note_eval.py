#!/usr/bin/python3
"""Note transcription evaluation of sorvana-analyze --notes against aubionotes.

Takes the rendered MIDI melodies of bench/pitch_eval (voices, winds, strings, piano, plucked
guitar, bass: legato and detached notes, runs, vibrato; truth from the MIDI), adds copies with
white noise at 20 dB SNR, and scores each method's notes with mir_eval.transcription at its
defaults: onsets within 50 ms, pitch within 50 cents, offsets within 20% of the note (or 50 ms).
Prints per family and overall the F-measure on onset and pitch (COnP), on onset, pitch and
offset (COnPOff), and the median onset error of the matched notes.

Run by hand (a measurement, not a test):
    bench/note_eval/run_note_eval.py [--build build] [--seeds 1,2]
It installs fluidsynth, fluid-soundfont-gm, aubio-tools and python3-mir-eval with apt-get when
missing. The audio goes into build/pitch_eval (never committed).
"""
import argparse
import math
import os
import random
import shutil
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pitch_eval"))
import run_eval  # noqa: E402

PACKAGES = {"fluidsynth": "fluidsynth", "aubionotes": "aubio-tools"}


def install_packages():
    missing = [p for t, p in PACKAGES.items() if shutil.which(t) is None]
    if not os.path.exists(run_eval.SOUND_FONT):
        missing.append("fluid-soundfont-gm")
    try:
        import mir_eval  # noqa: F401
    except ImportError:
        missing.append("python3-mir-eval")
    if missing:
        if os.geteuid() != 0:
            sys.exit("run: sudo apt-get install -y " + " ".join(missing))
        subprocess.run(["apt-get", "install", "-y", "-q"] + missing, check=True)


def add_noise(clean, noisy, notes, snr_db, seed):
    s = run_eval.read_mono(clean)
    sounding = bytearray(len(s))
    for n in notes:
        a, b = int(n.start * run_eval.RATE), min(len(s), int((n.start + n.dur) * run_eval.RATE))
        sounding[a:b] = b"\x01" * max(0, b - a)
    active = [x for x, on in zip(s, sounding) if on]
    power = sum(x * x for x in active) / max(1, len(active))
    sigma = math.sqrt(power / 10 ** (snr_db / 10.0))
    rng = random.Random(seed)
    run_eval.write_mono(noisy, [x + rng.gauss(0, sigma) for x in s])


def sorvana_notes(analyze, path):
    out = subprocess.run([analyze, "--notes", "--threshold", "0", path], check=True,
                         capture_output=True, text=True).stdout.splitlines()
    notes = []
    for line in out[1:]:
        on, off, midi, cents = line.split(",")
        notes.append((float(on), float(off), int(midi) + float(cents) / 100.0))
    return notes


def aubio_notes(path):
    out = subprocess.run(["aubionotes", "-i", path], check=True, capture_output=True,
                         text=True).stdout.splitlines()
    notes = []
    for line in out:
        f = line.split()
        if len(f) == 3:
            notes.append((float(f[1]), float(f[2]), float(f[0])))
    return notes


def hz(midi):
    return 440.0 * 2 ** ((midi - 69) / 12.0)


def score(truth, est):
    import numpy as np
    import mir_eval
    ref_i = np.array([[n.start, n.start + n.dur] for n in truth])
    ref_p = np.array([hz(n.pitch) for n in truth])
    est = [e for e in est if e[1] > e[0]]
    if not est:
        return 0.0, 0.0, [], len(truth), 0
    est_i = np.array([[e[0], e[1]] for e in est])
    est_p = np.array([hz(e[2]) for e in est])
    conp = mir_eval.transcription.precision_recall_f1_overlap(
        ref_i, ref_p, est_i, est_p, offset_ratio=None)[2]
    conpoff = mir_eval.transcription.precision_recall_f1_overlap(ref_i, ref_p, est_i, est_p)[2]
    pairs = mir_eval.transcription.match_notes(ref_i, ref_p, est_i, est_p, offset_ratio=None)
    errors = [est_i[j][0] - ref_i[i][0] for i, j in pairs]
    return conp, conpoff, errors, len(truth), len(est)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--seeds", default="1,2")
    parser.add_argument("--methods", default="sorvana,aubionotes")
    args = parser.parse_args()
    install_packages()
    analyze = os.path.join(args.build, "tools", "sorvana-analyze")
    methods = args.methods.split(",")
    families = list(run_eval.FAMILIES)
    # totals[condition][method][family] = (sum F conp weighted by notes, ..., errors, notes)
    for seed in [int(s) for s in args.seeds.split(",")]:
        work = os.path.join(args.build, "pitch_eval", "seed%d" % seed)
        os.makedirs(work, exist_ok=True)
        pieces = run_eval.make_corpus(work, seed, True)
        for condition in ("clean", "snr20"):
            rows = {m: {f: [] for f in families} for m in methods}
            for family, name, notes in pieces:
                path = os.path.join(work, name + ".wav")
                if condition == "snr20":
                    noisy = os.path.join(work, name + ".snr20.wav")
                    if not os.path.exists(noisy):
                        add_noise(path, noisy, notes, 20.0, seed * 1000 + len(name))
                    path = noisy
                for m in methods:
                    est = sorvana_notes(analyze, path) if m == "sorvana" else aubio_notes(path)
                    rows[m][family].append(score(notes, est))
            print("\nseed %d, %s: COnP F / COnPOff F / median onset error ms (notes)" %
                  (seed, condition))
            print("%-8s" % "family" + "".join("  %-28s" % m for m in methods))
            overall = {m: [] for m in methods}
            for f in families + ["all"]:
                line = "%-8s" % f
                for m in methods:
                    results = overall[m] if f == "all" else rows[m][f]
                    if f != "all":
                        overall[m].extend(results)
                    n = sum(r[3] for r in results)
                    conp = sum(r[0] * r[3] for r in results) / max(1, n)
                    conpoff = sum(r[1] * r[3] for r in results) / max(1, n)
                    errors = [e for r in results for e in r[2]]
                    med = 1000 * statistics.median(errors) if errors else float("nan")
                    line += "  %5.3f / %5.3f / %+6.1f (%3d)    " % (conp, conpoff, med, n)
                print(line)


if __name__ == "__main__":
    main()
