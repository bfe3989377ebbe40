#!/usr/bin/env python3
"""Counts and explains the differences between the two builds' outputs that compare.sh wrote.

    bench/default_parity/summarize.py WORK

Per kind of output (cli: sorvana-analyze's CSV; live: the live loop per rate; offline: the
offline pass over an opened file): the files, the rows, the rows that differ, per column with
the largest difference. A differing live row of a stereo file is explained when a frame whose
left + right sum leaves the 16-bit range lies in its hop (level) or its window (pitch): one build
saturates that sum, an older one wrapped it round.
"""
import array
import math
import os
import subprocess
import sys
from collections import defaultdict


def rows(path):
    with open(path) as f:
        return [line.rstrip("\n").split(",") for line in f]


def number(text):
    try:
        return float.fromhex(text) if text.startswith(("0x", "-0x")) else float(text)
    except ValueError:
        return None


def difference(x, y):
    """The size of a change of value; a change to or from no number or NaN counts as infinite."""
    if x is None or y is None or math.isnan(x) or math.isnan(y):
        return math.inf
    return abs(x - y)


def overflow_prefix(path):
    """Prefix counts of the frames whose two channels' sum leaves the 16-bit range."""
    raw = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-f", "s16le",
                          "-acodec", "pcm_s16le", "-"], check=True, capture_output=True).stdout
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=sample_rate,channels", "-of", "csv=p=0", path],
                         check=True, capture_output=True, text=True).stdout.split(",")
    rate, channels = int(out[0]), int(out[1])
    data = array.array("h", raw)
    prefix = [0]
    if channels == 2:
        for k in range(0, len(data) - 1, 2):
            s = data[k] + data[k + 1]
            prefix.append(prefix[-1] + (s > 32767 or s < -32768))
    return rate, prefix


def corpus_file(corpus, output):
    """The corpus file an output is named after: its name with the output's suffixes removed."""
    base = output
    while base and not os.path.isfile(os.path.join(corpus, base)):
        base = base.rsplit(".", 1)[0] if "." in base else ""
    return os.path.join(corpus, base)


def fft_size(rate):
    return 1 << int(math.log(rate * 0.19) / math.log(2.0))


def main():
    work = sys.argv[1]
    for kind, columns in [("cli", {2: "level", 3: "pitch", 4: "note"}),
                          ("live", {1: "level", 2: "pitch"}),
                          ("offline", {1: "level", 2: "pitch"})]:
        old_dir, new_dir = os.path.join(work, "old", kind), os.path.join(work, "new", kind)
        if not os.path.isdir(old_dir):
            continue
        files = rows_total = differing_files = differing_rows = unexplained = 0
        per_column = defaultdict(lambda: [0, 0.0])  # rows, largest difference
        missing = 0
        status_differs = 0
        for name in sorted(os.listdir(old_dir)):
            if name.endswith(".rc"):
                other = os.path.join(new_dir, name)
                if os.path.isfile(other) and rows(os.path.join(old_dir, name)) != rows(other):
                    status_differs += 1
                    print("%s/%s: exit status differs" % (kind, name[:-3]))
                continue
            if not os.path.isfile(os.path.join(new_dir, name)):
                missing += 1  # a run still going, or cut short
                continue
            a, b = rows(os.path.join(old_dir, name)), rows(os.path.join(new_dir, name))
            files += 1
            rows_total += len(a) - 1
            if a == b:
                continue
            differing_files += 1
            if len(a) != len(b):
                print("%s/%s: %d rows against %d" % (kind, name, len(a), len(b)))
                unexplained += 1
                continue
            prefix = None
            if kind == "live":
                source = corpus_file(os.path.join(work, "corpus"), name)
                rate, prefix = overflow_prefix(source)
                hop, n = rate // 100, fft_size(rate)
            for ra, rb in zip(a, b):
                if ra == rb:
                    continue
                differing_rows += 1
                for col, label in columns.items():
                    if col < len(ra) and ra[col] != rb[col]:
                        size = difference(number(ra[col]), number(rb[col]))
                        per_column[label][0] += 1
                        per_column[label][1] = max(per_column[label][1], size)
                        explained = False
                        if prefix is not None and ra[0].isdigit():
                            end = (int(ra[0]) + 1) * hop
                            start = end - (hop if label == "level" else n)
                            at = lambda i: prefix[max(0, min(i, len(prefix) - 1))]
                            explained = at(end) > at(start)
                        if not explained:
                            unexplained += 1
                            if unexplained <= 20:
                                print("%s/%s row %s: %s %s -> %s" %
                                      (kind, name, ra[0], label, ra[col], rb[col]))
        print("%s: %d outputs, %d rows, %d outputs and %d rows differ, %d not explained by an "
              "overflowing stereo sum%s" % (kind, files, rows_total, differing_files,
                                             differing_rows, unexplained,
                                             ", %d not run by the new build" % missing
                                             if missing else ""))
        for label, (count, size) in sorted(per_column.items()):
            print("    %s: %d rows, largest difference %g" % (label, count, size))
        if status_differs:
            print("    exit status: %d runs" % status_differs)


if __name__ == "__main__":
    main()
