#!/usr/bin/env python3
"""Makes the seed corpora of the fuzz targets from the test fixtures.

corpus/mp3: short pieces of the fixtures (a few frames each) and a few
non-MP3 inputs, for the three targets that take the input as an MP3 file.
corpus/concat_stream_fuzzer: files, list texts and operations in the layout
that concat_stream_fuzzer.cpp reads. The seeds are committed; run this again
only to change them. Inputs that a fuzzer found are added by hand, each under
a name that says what it showed.
"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
data = os.path.join(here, '..', 'tests', 'data')


def fixture(name):
    with open(os.path.join(data, name), 'rb') as f:
        return f.read()


def write(folder, name, content):
    os.makedirs(os.path.join(here, 'corpus', folder), exist_ok=True)
    with open(os.path.join(here, 'corpus', folder, name), 'wb') as f:
        f.write(content)


plain = fixture('cbr128_plain.mp3')
tagged = fixture('cbr128_tagged.mp3')
mp3 = {
    'tagged_head': tagged[:136 + 3 * 418],     # ID3v2 tag, LAME tag frame, two frames
    'plain_head': plain[:3 * 418],
    'vbr_mpeg2_mono_head': fixture('vbr_mpeg2_mono.mp3')[:900],
    'mpeg25_mono_head': fixture('mpeg25_mono.mp3')[:500],
    'layer2_head': fixture('layer2_48k.mp2')[:1200],
    'rate_change_seam': fixture('rate_change.mp3')[len(plain) - 2 * 418:len(plain) + 2 * 418],
    'noise_between_frames': plain[:418] + bytes((i * 37 + 11) % 256 for i in range(300)) + plain[418:2 * 418],
    'tag_longer_than_file': b'ID3\x04\x00\x00\x7f\x7f\x7f\x7f' + b'\x00' * 20,
    'text': b'not an MP3 file\r\n',
    'empty': b'',
}
for name, content in mp3.items():
    write('mp3', name, content)


def concat(files, text, ops, single=False):
    out = bytes([(len(files) - 1) | (0x80 if single else 0)])
    for content in files:
        out += bytes([len(content)]) + content
    out += struct.pack('<H', len(text)) + text
    for code, arg in ops:
        out += bytes([code]) + struct.pack('<I', arg & 0xFFFFFFFF)
    return out


READ, READ_NO_COUNT, SEEK, STAT, QUERY = 0, 1, 2, 3, 4
SET, CUR, END, BAD = 0 << 3, 1 << 3, 2 << 3, 3 << 3
a = bytes(range(100))
b = a + bytes(range(100, 150))
c = a + bytes(range(150, 180))
write('concat_stream_fuzzer', 'three_files', concat(
    [a, b, c], b'a\nb\nc\n', [(READ, 180), (SEEK | SET, 99), (READ, 2), (SEEK | END, -10), (READ, 20), (STAT, 0)]))
write('concat_stream_fuzzer', 'crlf_and_seeks', concat(
    [a, a + b'xy'], b'a\r\nb', [(SEEK | END, 0), (READ, 10), (READ, 10), (SEEK | CUR, -1), (SEEK | BAD, 3),
                                (SEEK | SET, 500), (READ_NO_COUNT, 5), (QUERY, 0)]))
write('concat_stream_fuzzer', 'same_length_later_file', concat(
    [a, a, b], b'a\nb\nc\n', [(SEEK | SET, 99), (READ, 5), (STAT, 0)]))
write('concat_stream_fuzzer', 'missing_and_blank_lines', concat(
    [a, b], b'a\n\nb\n', [(READ, 200), (STAT, 0)]))
write('concat_stream_fuzzer', 'shorter_later_file', concat(
    [b, a], b'a\nb\n', [(READ, 300)]))
write('concat_stream_fuzzer', 'long_line', concat(
    [a], b'a' * 259 + b'\n', [(READ, 10)]))
write('concat_stream_fuzzer', 'empty_list', concat(
    [a], b'', [(READ, 10), (SEEK | END, 0), (STAT, 0)]))
write('concat_stream_fuzzer', 'single_path', concat(
    [b], b'a', [(READ, 40), (SEEK | CUR, 1000), (READ, 4)], single=True))
write('concat_stream_fuzzer', 'single_path_naming_a_list', concat(
    [a, b], b'@list', [(READ, 10)], single=True))
