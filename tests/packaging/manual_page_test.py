#!/usr/bin/env python3
"""Checks the manual page against the command it documents.

    manual_page_test.py COMMAND PAGE

PAGE (roff, or gzip-compressed roff) must render with groff -man -ww without
a single warning, and every option that the help of COMMAND shows (of the
command itself and of each command that has its own help) must appear in it.
"""
import gzip
import re
import subprocess
import sys

# The help texts to read options from: the command's, then its commands'.
HELP_INVOCATIONS = (["--help"], ["convert", "--help"], ["info", "--help"])

# An option in help text: -x or --long-name, after a blank, a bracket, a comma,
# a slash or a bar, as in "-f, --force", "-f/--force", "-h,--help", "[-q]".
OPTION = re.compile(r"(?:^|(?<=[\s\[(,/|]))(--[a-z][a-z0-9-]*|-[A-Za-z])(?![A-Za-z0-9-])")


def read_page(path):
    with open(path, "rb") as f:
        data = f.read()
    return gzip.decompress(data) if data[:2] == b"\x1f\x8b" else data


def render_warnings(roff):
    try:
        result = subprocess.run(["groff", "-man", "-ww", "-z"], input=roff, capture_output=True)
    except FileNotFoundError:
        sys.exit("groff is not installed (Debian package groff-base)")
    return result.stderr.decode(errors="replace").strip() or (
        "" if result.returncode == 0 else f"groff exited {result.returncode}")


def help_options(command):
    options = set()
    for args in HELP_INVOCATIONS:
        result = subprocess.run([command, *args], capture_output=True, text=True)
        if result.returncode != 0:
            # A command without help of its own is not an error here; the
            # top-level help must work.
            if args == ["--help"]:
                sys.exit(f"{command} --help exited {result.returncode}: {result.stderr}")
            continue
        options.update(OPTION.findall(result.stdout))
    return options


def page_text(roff):
    """The page's words: roff's minus escape as a hyphen, font changes and
    zero-width escapes dropped."""
    text = roff.decode()
    text = text.replace("\\-", "-")
    text = re.sub(r"\\f(?:\[[^]]*\]|\(..|.)", "", text)
    return text.replace("\\&", "").replace("\\%", "")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    command, page = sys.argv[1:]
    roff = read_page(page)
    failures = []
    warnings = render_warnings(roff)
    if warnings:
        failures.append(f"groff -man -ww warns on {page}:\n{warnings}")
    options = help_options(command)
    if not options:
        failures.append(f"no option found in the help of {command}")
    documented = set(OPTION.findall(page_text(roff)))
    missing = sorted(options - documented)
    if missing:
        failures.append(f"options in the help but not in {page}: {' '.join(missing)}")
    if failures:
        sys.exit("\n".join(failures))
    print(f"{page}: renders without warnings and documents {' '.join(sorted(options))}")


if __name__ == "__main__":
    main()
