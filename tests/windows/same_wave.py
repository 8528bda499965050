#!/usr/bin/env python3
"""The codec engine's WAVE files from the DLL against the Linux build's.

  same_wave.py LABEL INPUTS LINUX_DIR WINDOWS_DIR

INPUTS names one input a line. Each of LINUX_DIR and WINDOWS_DIR holds
status.txt, the answers of tests/windows/batch_convert.c ("codec found N",
then "status N" for each input in order), and N.wav for each input N that
converted. The two agree when every input has the same status on both sides
and, where it converted, the same chunks, the same PCM format, the same
"fact" and the same "data" bytes, and when a failed conversion left no file
on either side. The "fmt " chunk holds the PCM format, then zeros up to the
codec manager's largest format size, which is the system's (the drivers
installed): that length alone may differ. Prints each difference and a
summary line; exits 1 on any difference.
"""
import os
import struct
import sys


def chunks(path):
    """The chunks of a RIFF WAVE file as (id, bytes) pairs; None if it is not one."""
    data = open(path, 'rb').read()
    if len(data) < 12 or data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        return None
    if struct.unpack('<I', data[4:8])[0] != len(data) - 8:
        return None
    found, pos = [], 12
    while pos + 8 <= len(data):
        size = struct.unpack('<I', data[pos + 4:pos + 8])[0]
        if pos + 8 + size > len(data):
            return None
        found.append((data[pos:pos + 4], data[pos + 8:pos + 8 + size]))
        pos += 8 + size + (size & 1)
    return found if pos == len(data) else None


def differences(linux, windows):
    """What differs between two codec-engine WAVE files, as text; empty when
    nothing."""
    a, b = chunks(linux), chunks(windows)
    if a is None or b is None:
        return ['not a whole RIFF WAVE file: ' + (linux if a is None else windows)]
    if [c[0] for c in a] != [c[0] for c in b]:
        return ['chunks %s, not %s' % ([c[0] for c in b], [c[0] for c in a])]
    found = []
    for (name, x), (_, y) in zip(a, b):
        if name == b'fmt ':
            if x[:16] != y[:16]:
                found.append('PCM format %s, not %s' % (y[:16].hex(), x[:16].hex()))
            if any(x[16:]) or any(y[16:]):
                found.append('"fmt " holds more than zeros after the PCM format')
        elif x != y:
            at = next((i for i in range(min(len(x), len(y))) if x[i] != y[i]), min(len(x), len(y)))
            found.append('"%s" of %d bytes, not %d, first difference at byte %d' %
                         (name.decode('latin-1'), len(y), len(x), at))
    return found


def answers(folder):
    lines = open(os.path.join(folder, 'status.txt')).read().split('\n')
    return [line.strip() for line in lines if line.strip()]


def main():
    label, inputs, linux, windows = sys.argv[1:5]
    names = [line for line in open(inputs).read().split('\n') if line]
    a, b = answers(linux), answers(windows)
    problems, converted, pcm = [], 0, 0
    if len(a) != len(names) + 1 or len(b) != len(names) + 1:
        problems.append('%d and %d answers for %d inputs' % (len(a), len(b), len(names)))
    elif a[0] != b[0]:
        problems.append('"%s", not "%s"' % (b[0], a[0]))
    for index, name in enumerate(names):
        if index + 1 >= min(len(a), len(b)):
            break
        linux_wav = os.path.join(linux, '%d.wav' % index)
        windows_wav = os.path.join(windows, '%d.wav' % index)
        if a[index + 1] != b[index + 1]:
            problems.append('%s: %s, not %s' % (name, b[index + 1], a[index + 1]))
        elif a[index + 1] != 'status 0':
            for path in (linux_wav, windows_wav):
                if os.path.exists(path):
                    problems.append('%s: %s, and %s was left' % (name, a[index + 1], path))
        else:
            problems += ['%s: %s' % (name, d) for d in differences(linux_wav, windows_wav)]
            converted += 1
            pcm += os.path.getsize(windows_wav)
    for problem in problems:
        print('%s: %s' % (label, problem), file=sys.stderr)
    verdict = 'FAILED' if problems else 'the Linux build\'s bytes'
    print('%s: %s: %d inputs, %d converted (%d bytes), %s' %
          (label, verdict, len(names), converted, pcm,
           '%d differences' % len(problems) if problems else 'the same statuses'), file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
