#!/usr/bin/env python3
"""Writes the status tables of the three bindings from MP3WAVE_STATUS_LIST.

    bindings/status_table.py           rewrite the tables in place
    bindings/status_table.py --check   exit 1 (and name the file) when a table
                                       differs from include/mp3wave.h

Each binding holds its table between two marker lines, "status-table begin
NAME" and "status-table end", so that the rest of the file stays hand-written.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HEADER = ROOT / "include" / "mp3wave.h"

C_ESCAPES = {'"': '"', "\\": "\\", "n": "\n", "t": "\t"}


def read_statuses(header=HEADER):
    """(name, value, text) for each X(...) row of MP3WAVE_STATUS_LIST."""
    lines = header.read_text(encoding="utf-8").splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("#define MP3WAVE_STATUS_LIST("))
    body = []
    for line in lines[start:]:
        body.append(line.rstrip().rstrip("\\"))
        if not line.rstrip().endswith("\\"):
            break
    rows = re.findall(r'X\(\s*(\w+)\s*,\s*(\d+)\s*,\s*"((?:[^"\\]|\\.)*)"\s*\)', "\n".join(body))
    if not rows:
        sys.exit(f"{header}: no rows in MP3WAVE_STATUS_LIST")
    return [(name, int(value), re.sub(r"\\(.)", lambda m: C_ESCAPES[m.group(1)], text)) for name, value, text in rows]


def short_words(name):
    """MP3WAVE_E_FORMAT_SIZE -> ["FORMAT", "SIZE"]; MP3WAVE_OK -> ["OK"]."""
    words = name.split("_")[1:]
    return words[1:] if words[0] == "E" else words


def quoted(text):
    """A double-quoted literal for C#, Python (and C)."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def pascal_quoted(text):
    return "'" + text.replace("'", "''") + "'"


def csharp_table(rows):
    out = ["    /// <summary>The status numbers of the two converters (MP3WAVE_STATUS_LIST in mp3wave.h).</summary>",
           "    public enum Status : ushort", "    {"]
    for name, value, text in rows:
        out.append(f"        /// <summary>{text.replace('&', '&amp;').replace('<', '&lt;')}</summary>")
        out.append(f"        {''.join(w.capitalize() for w in short_words(name))} = {value},")
    out += ["    }", "", "    static class StatusText", "    {", "        internal static string Of(Status status)",
            "        {", "            switch (status)", "            {"]
    for name, value, text in rows:
        out.append(f"                case Status.{''.join(w.capitalize() for w in short_words(name))}: return {quoted(text)};")
    out += ['                default: return "unknown status " + (ushort)status;', "            }", "        }", "    }"]
    return out


def pascal_constants(rows):
    out = ["const"]
    width = max(len(name) for name, _, _ in rows)
    for name, value, text in rows:
        out.append(f"  {name.ljust(width)} = {value}; {{ {text} }}")
    return out


def pascal_texts(rows):
    out = ["function Mp3WaveStatusText(Status: Word): string;", "begin", "  case Status of"]
    for name, value, text in rows:
        out.append(f"    {name}: Result := {pascal_quoted(text)};")
    out += ["  else", "    Result := 'unknown status ' + IntToStr(Status);", "  end;", "end;"]
    return out


def python_table(rows):
    out = ["class Status(enum.IntEnum):",
           '    """The status numbers of the two converters (MP3WAVE_STATUS_LIST in mp3wave.h)."""', ""]
    for name, value, text in rows:
        out.append(f"    {'_'.join(short_words(name))} = {value}")
    out += ["", "", "_MESSAGES = {"]
    for name, value, text in rows:
        out.append(f"    {value}: {quoted(text)},")
    out.append("}")
    return out


TABLES = {
    "bindings/dotnet/Mp3Wave.cs": {"status": csharp_table},
    "bindings/pascal/mp3wave.pas": {"constants": pascal_constants, "texts": pascal_texts},
    "bindings/python/mp3wave.py": {"status": python_table},
}


def rewrite(text, makers, rows, path):
    """The file's text with each marked region replaced by its generated table."""
    lines = text.splitlines()
    out, i, seen = [], 0, set()
    while i < len(lines):
        line = lines[i]
        out.append(line)
        begin = re.search(r"status-table begin (\w+)", line)
        i += 1
        if not begin:
            continue
        region = begin.group(1)
        if region not in makers:
            sys.exit(f"{path}: unknown status-table region {region}")
        seen.add(region)
        while i < len(lines) and "status-table end" not in lines[i]:
            i += 1
        if i == len(lines):
            sys.exit(f"{path}: status-table region {region} has no end marker")
        out += makers[region](rows)
    if seen != set(makers):
        sys.exit(f"{path}: missing status-table regions {sorted(set(makers) - seen)}")
    return "\n".join(out) + "\n"


def main(argv):
    check = argv[1:] == ["--check"]
    if argv[1:] and not check:
        sys.exit(__doc__)
    rows = read_statuses()
    stale = []
    for relative, makers in TABLES.items():
        path = ROOT / relative
        text = path.read_text(encoding="utf-8")
        new = rewrite(text, makers, rows, path)
        if new != text:
            stale.append(relative)
            if not check:
                path.write_text(new, encoding="utf-8")
    if check and stale:
        for relative in stale:
            print(f"{relative}: its status table differs from MP3WAVE_STATUS_LIST; run bindings/status_table.py",
                  file=sys.stderr)
        return 1
    if check:
        print(f"status tables: {len(rows)} statuses, {len(TABLES)} bindings in step with mp3wave.h")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
