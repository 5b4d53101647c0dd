#!/usr/bin/env python3
"""Writes the manual page e00view.1 from e00view's own --help and --version.

The usage text is the one description of the command line; the page is made
from it at build time so that the two cannot drift apart.

Usage: usage_to_man.py E00VIEW OUT.1   (or: usage_to_man.py - OUT.1 < usage, for a test)
"""
import re
import subprocess
import sys


def roff(text):
    """Text as roff prints it: backslashes and hyphens kept, no line taken for a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def option_term(spelled):
    """'-o, --output OUT' with the options bold and the value italic."""
    parts = []
    for word in spelled.split(", "):
        name, _, value = word.partition(" ")
        parts.append("\\fB" + roff(name) + "\\fR" + (" \\fI" + roff(value) + "\\fR" if value else ""))
    return ", ".join(parts)


def page(usage, version):
    lines = usage.rstrip("\n").split("\n")
    synopsis = []
    while lines and (lines[0].startswith("Usage: ") or lines[0].startswith("       ")):
        synopsis.append(lines.pop(0)[7:])
    paragraphs, current = [], []
    for line in lines:
        if line.strip():
            current.append(line)
        elif current:
            paragraphs.append(current)
            current = []
    if current:
        paragraphs.append(current)

    first = " ".join(paragraphs[0]).split(";")[0].split(". ")[0].rstrip(".")
    out = ['.\\" Made from "e00view --help" by usage_to_man.py; edit the usage text, not this.',
           '.TH E00VIEW 1 "" "%s" "User Commands"' % roff(version),
           ".SH NAME", "e00view \\- " + roff(first[0].lower() + first[1:]),
           ".SH SYNOPSIS", ".nf"]
    for s in synopsis:
        words = s.split(" ", 1)
        out.append("\\fB" + words[0] + "\\fR " + roff(words[1] if len(words) > 1 else ""))
    out += [".fi", ".SH DESCRIPTION"]

    for para in paragraphs:
        head = para[0]
        if head == "Options:":
            out.append(".SH OPTIONS")
            for line in para[1:]:
                match = re.match(r"  (\S.*?)\s{2,}(\S.*)$", line)
                if match:
                    out += [".TP", option_term(match.group(1)), roff(match.group(2))]
                else:
                    out.append(roff(line.strip()))
            continue
        if head.startswith("Exit status:"):
            out += [".SH EXIT STATUS", roff(" ".join(l.strip() for l in para)[len("Exit status:"):].strip())]
            continue
        # A list of terms: "  info     what it does", its further lines under it.
        if re.match(r"  \S+\s{2,}\S", head):
            for line in para:
                term = re.match(r"  (\S+)\s{2,}(\S.*)$", line)
                if term:
                    out += [".TP", "\\fB" + roff(term.group(1)) + "\\fR", roff(term.group(2))]
                elif line.startswith("   "):
                    out.append(roff(line.strip()))
                else:
                    out += [".PP", roff(line.strip())]
            continue
        out += [".PP", roff(" ".join(l.strip() for l in para))]
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, target = sys.argv[1], sys.argv[2]
    if program == "-":
        usage, version = sys.stdin.read(), "e00view"
    else:
        usage = subprocess.run([program, "--help"], check=True, capture_output=True, text=True).stdout
        version = subprocess.run([program, "--version"], check=True, capture_output=True,
                                 text=True).stdout.split("\n")[0]
    with open(target, "w", encoding="utf-8") as f:
        f.write(page(usage, version))


if __name__ == "__main__":
    main()
