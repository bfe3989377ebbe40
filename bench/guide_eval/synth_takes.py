#!/usr/bin/python3
"""Scoring on synthetic takes whose truth is known (evaluation only).

A guide melody is written as a MIDI file; takes are rendered from it with Debian's fluidsynth
and fluid-soundfont-gm (reverb and chorus off) through voice and wind patches, perfect and with
one known fault each: a note detuned +30 cents (pitch bend), a note 80 ms late, a note an
octave low, a note missed, a note with a 5.5 Hz +-50-cent vibrato (pitch bends every 5 ms),
and the whole take an octave low. Each take is judged with `sorvana-analyze --guide` and the
figures of the faulted note (and of the others) are set beside the truth.

usage: synth_takes.py SORVANA_ANALYZE OUT_DIR [--method M]
"""
import csv
import io
import math
import os
import subprocess
import sys

import mido

SF2 = '/usr/share/sounds/sf2/FluidR3_GM.sf2'
TPQ = 480
BPM = 100
# (midi, quarters): a singable line with steps and leaps, long enough notes for vibrato.
MELODY = [(60, 1), (62, 1), (64, 2), (65, 1), (67, 1), (69, 2), (67, 1), (65, 1), (64, 2),
          (62, 1), (64, 1), (60, 3)]
PATCHES = {'choir_aahs': 52, 'voice_oohs': 53, 'flute': 73, 'clarinet': 71}
FAULT_NOTE = {'detune30': 2, 'late80': 4, 'note_octave_low': 6, 'missed': 8, 'vibrato': 11}
BEND_RANGE_CENTS = 200  # the General MIDI default of +-2 semitones


def sec(ticks):
    return ticks * 60.0 / BPM / TPQ


def write_midi(path, program=None, fault=None):
    mid = mido.MidiFile(ticks_per_beat=TPQ)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    track.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(BPM), time=0))
    events = []  # (tick, order, message)
    if program is not None:
        events.append((0, 0, mido.Message('program_change', program=program)))
    tick = TPQ  # one beat of silence first
    for i, (pitch, quarters) in enumerate(MELODY):
        length = quarters * TPQ
        on, off = tick, tick + length - TPQ // 16  # a short gap between notes
        p = pitch
        if fault == 'whole_octave_low' or (fault == 'note_octave_low' and i == FAULT_NOTE[fault]):
            p -= 12
        faulted = fault in FAULT_NOTE and i == FAULT_NOTE[fault]
        if faulted and fault == 'late80':
            on += round(0.080 * BPM / 60 * TPQ)
        if not (faulted and fault == 'missed'):
            if faulted and fault == 'detune30':
                events.append((on - 1, 1, mido.Message('pitchwheel', pitch=round(8192 * 30 / BEND_RANGE_CENTS))))
                events.append((off + 1, 1, mido.Message('pitchwheel', pitch=0)))
            if faulted and fault == 'vibrato':
                step = max(1, round(0.005 * BPM / 60 * TPQ))
                for t in range(on, off, step):
                    cents = 50 * math.sin(2 * math.pi * 5.5 * (sec(t) - sec(on)))
                    events.append((t, 1, mido.Message('pitchwheel', pitch=round(8191 * cents / BEND_RANGE_CENTS))))
                events.append((off + 1, 1, mido.Message('pitchwheel', pitch=0)))
            events.append((on, 2, mido.Message('note_on', note=p, velocity=100)))
            events.append((off, 0, mido.Message('note_off', note=p, velocity=0)))
        tick += length
    events.sort(key=lambda e: (e[0], e[1]))
    last = 0
    for t, _, msg in events:
        track.append(msg.copy(time=t - last))
        last = t
    mid.save(path)


def render(midi, wav):
    subprocess.run(['fluidsynth', '-ni', '-q', '-R', '0', '-C', '0', '-g', '2', '-r', '44100',
                    '-F', wav, SF2, midi], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def judge(analyze, guide, wav, extra):
    r = subprocess.run([analyze, '--guide', guide, *extra, wav], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(r.stderr)
    return list(csv.DictReader(io.StringIO(r.stdout))), r.stderr.strip()


def usdx(analyze, guide, wav, extra):
    r = subprocess.run([analyze, '--guide', guide, '--usdx', 'hard', *extra, wav],
                       capture_output=True, text=True)
    return r.stdout.strip().split('\t')[-1]


def num(v):
    return float(v) if v not in ('', None) else float('nan')


def main():
    analyze, out = sys.argv[1], sys.argv[2]
    extra = sys.argv[3:]
    os.makedirs(out, exist_ok=True)
    guide = os.path.join(out, 'guide.mid')
    write_midi(guide)
    print('patch,take,note,truth,median_cents,median_vs_perfect,onset_ms,onset_vs_perfect,'
          'within_25c_pct,held_pct,vibrato_hz,vibrato_cents,score,others_median_abs_max,'
          'others_onset_abs_max,overall,usdx_hard,usdx_hard_octave_free')
    for patch, program in PATCHES.items():
        perfect = None
        for fault in ['perfect', 'detune30', 'late80', 'note_octave_low', 'missed', 'vibrato',
                      'whole_octave_low']:
            mid = os.path.join(out, '%s_%s.mid' % (patch, fault))
            wav = mid[:-4] + '.wav'
            write_midi(mid, program, fault)
            render(mid, wav)
            rows, summary = judge(analyze, guide, wav, extra)
            if fault == 'perfect':
                perfect = rows
            overall = summary.split(':')[0].split()[-1]
            k = FAULT_NOTE.get(fault, 0)
            r = rows[k]
            others = [x for i, x in enumerate(rows) if i != k or fault == 'perfect']
            med = max((abs(num(x['median_cents'])) for x in others
                       if not math.isnan(num(x['median_cents']))), default=float('nan'))
            ons = max((abs(num(x['onset_ms'])) for x in others
                       if not math.isnan(num(x['onset_ms']))), default=float('nan'))
            truth = {'perfect': '0 c and 0 ms', 'detune30': '+30 c', 'late80': '+80 ms',
                     'note_octave_low': '-1200 c', 'missed': 'no pitch',
                     'vibrato': '5.5 Hz +-50 c', 'whole_octave_low': '-1200 c'}[fault]
            print(','.join(str(v) for v in [
                patch, fault, k + 1, truth, r['median_cents'],
                '%.1f' % (num(r['median_cents']) - num(perfect[k]['median_cents'])),
                r['onset_ms'], '%.0f' % (num(r['onset_ms']) - num(perfect[k]['onset_ms'])),
                r['within_25c_pct'], r['held_pct'], r['vibrato_hz'], r['vibrato_cents'],
                r['score'], '%.1f' % med, '%.0f' % ons, overall,
                usdx(analyze, guide, wav, extra),
                usdx(analyze, guide, wav, extra + ['--octave-free'])]))
            sys.stdout.flush()


if __name__ == '__main__':
    main()
