#!/usr/bin/python3
"""Guide readers against an independent reader (evaluation only).

For each score exported by export_scores.sh (NAME.musicxml, NAME.mxl, NAME.mid), every part
read by `sorvana-analyze --guide-notes --part N` from the MusicXML, the .mxl and the MIDI file
is compared with the MIDI file as Debian's python3-mido reads it (the staff's track, notes paired
first on, first off, seconds over the file's tempo map). A note agrees when the MIDI track has
a note of the same pitch starting within 1 ms. Disagreements are classed:
  late/early   a note of the same pitch within 300 ms (swing, grace notes, arpeggios, fermatas)
  pitch        a note starts within 1 ms but none of that pitch
  missing      nothing near
and MIDI notes no reading starts near (other voices, ornaments) are counted as extra.

usage: reader_agreement.py SORVANA_ANALYZE DIR
"""
import glob
import os
import re
import subprocess
import sys

import mido

TOL = 0.001
NEAR = 0.300


def mido_tracks(path):
    mid = mido.MidiFile(path)
    tempo = []  # (tick, us per quarter) from every track
    for track in mid.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == 'set_tempo':
                tempo.append((tick, msg.tempo))
    tempo.sort(key=lambda x: x[0])

    def seconds(tick):
        s, last, us = 0.0, 0, 500000
        for t, u in tempo:
            if t > tick:
                break
            s += mido.tick2second(t - last, mid.ticks_per_beat, us)
            last, us = t, u
        return s + mido.tick2second(tick - last, mid.ticks_per_beat, us)

    out = []
    for track in mid.tracks:
        tick, notes = 0, []
        for msg in track:
            tick += msg.time
            if msg.type == 'note_on' and msg.velocity > 0:
                notes.append((seconds(tick), msg.note))
        if notes:
            out.append(sorted(notes))
    return out


def ours(analyze, path, part):
    r = subprocess.run([analyze, '--guide-notes', path, '--part', str(part)],
                       capture_output=True, text=True)
    if r.returncode != 0:
        return None, r.stderr.strip()
    notes = []
    for line in r.stdout.splitlines()[1:]:
        f = line.split(',')
        notes.append((float(f[0]), float(f[2])))
    return notes, None


def staves_per_part(musicxml):
    text = open(musicxml, encoding='utf-8').read()
    parts = re.findall(r'<part id="[^"]*">(.*?)</part>', text, re.S)
    return [int(m.group(1)) if (m := re.search(r'<staves>(\d+)</staves>', p)) else 1
            for p in parts]


def compare(mine, ref):
    classes = {'agree': 0, 'late/early': 0, 'pitch': 0, 'missing': 0}
    worst = []
    for t, p in mine:
        same = [x for x in ref if abs(x[0] - t) <= TOL]
        if any(x[1] == p for x in same):
            classes['agree'] += 1
            continue
        near = [x for x in ref if abs(x[0] - t) <= NEAR and x[1] == p]
        if near:
            classes['late/early'] += 1
            d = min((x[0] - t for x in near), key=abs)
            worst.append('%.3f s pitch %g: MIDI %+.0f ms' % (t, p, d * 1000))
        elif same:
            classes['pitch'] += 1
            worst.append('%.3f s pitch %g: MIDI has %s' % (t, p, [x[1] for x in same]))
        else:
            classes['missing'] += 1
            worst.append('%.3f s pitch %g: no MIDI note near' % (t, p))
    onsets = sorted(set(round(t, 3) for t, _ in mine))
    extra = sum(1 for t, _ in ref if not any(abs(t - o) <= TOL + 0.0005 for o in onsets))
    return classes, extra, worst


def main():
    analyze, folder = sys.argv[1], sys.argv[2]
    totals = {}
    print('score,part,reading,notes,agree,late/early,pitch,missing,midi_extra,agree_pct')
    details = []
    for xml in sorted(glob.glob(os.path.join(folder, '*.musicxml'))):
        name = xml[:-len('.musicxml')]
        base = os.path.basename(name)
        tracks = mido_tracks(name + '.mid')
        staves = staves_per_part(xml)
        melody, _ = ours(analyze, xml, 0) if False else (None, None)
        # The part the program picks for the MusicXML reading.
        pick = subprocess.run([analyze, '--guide-notes', xml], capture_output=True, text=True)
        first_track = 0
        for part, n_staves in enumerate(staves, start=1):
            ref = tracks[first_track] if first_track < len(tracks) else []
            for reading, path, index in (('musicxml', xml, part), ('mxl', name + '.mxl', part),
                                         ('midi', name + '.mid', first_track + 1)):
                mine, error = ours(analyze, path, index)
                if mine is None:
                    print('%s,%d,%s,refused: %s' % (base, part, reading, error))
                    totals.setdefault(reading, [0, 0, 0])[2] += 1
                    continue
                classes, extra, worst = compare(mine, ref)
                is_melody = reading != 'midi' and mine and pick.stdout.splitlines()[1:] and \
                    ours(analyze, path, index)[0] == [(float(l.split(',')[0]), float(l.split(',')[2]))
                                                      for l in pick.stdout.splitlines()[1:]]
                tag = reading + (' (melody)' if is_melody else '')
                print('%s,%d,%s,%d,%d,%d,%d,%d,%d,%.2f' % (
                    base, part, tag, len(mine), classes['agree'], classes['late/early'],
                    classes['pitch'], classes['missing'], extra,
                    100.0 * classes['agree'] / max(1, len(mine))))
                t = totals.setdefault(reading, [0, 0, 0])
                t[0] += len(mine)
                t[1] += classes['agree']
                if reading == 'musicxml':
                    details += ['  %s part %d: %s' % (base, part, w) for w in worst]
            first_track += n_staves
    print()
    for reading, (n, agree, refused) in totals.items():
        print('%s: %d of %d notes agree (%.2f%%), %d parts refused' % (
            reading, agree, n, 100.0 * agree / max(1, n), refused))
    if details:
        print('\nMusicXML disagreements:')
        print('\n'.join(details))


if __name__ == '__main__':
    main()
