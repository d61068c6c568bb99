"""The README's first session, typed into vek on boardsim as the README has it:
its program, every line after "vek> " with what vek prints for it, the host
commands after "$ " with their output, and the edit before the reload. The steps
are read from the README itself, so the two cannot part.

The README shows the paths of a clone in /home/you/vek and a session directory
/tmp/first: the test types its own in their place and reads vek's output back
with the README's. A build's checksum holds its time, so that one number may
differ; everything else is compared as it stands, line by line."""
import os
import pathlib
import re
import shlex
import subprocess
import time

import pexpect

from boardsim import Board
from conftest import PROMPT, ROOT, spawn

README = pathlib.Path(__file__).parents[2] / "README.md"
README_ROOT = "/home/you/vek/build/root"
README_DIR = "/tmp/first"
PROGRAM = "first.c"
STAMP = re.compile(r"(checksum changed from 0 to )[0-9a-f]+")
EDIT = re.compile(r"change `([^`]+)` to\s+`([^`]+)`")


def session_steps():
    """The numbered steps of the README's first session: (number, prose, blocks),
    each block (language, its lines without the fence's indentation)."""
    text = README.read_text()
    start = text.index("\n## A first session\n")
    section = text[start:text.index("\n## ", start + 1)]
    steps = []
    for number, body in re.findall(r"^(\d+)\. (.*?)(?=^\d+\. |\Z)", section, re.M | re.S):
        prose, blocks, block, indent = [], [], None, ""
        for line in body.splitlines():
            fence = re.fullmatch(r"( *)```(\w*)", line)
            if fence and block is None:
                indent, block = fence.group(1), (fence.group(2), [])
            elif fence:
                blocks.append(block)
                block = None
            elif block is not None:
                block[1].append(line[len(indent):])
            else:
                prose.append(line)
        steps.append((int(number), " ".join(prose), blocks))
    return steps


def transcript(lines):
    """A vek block as (the line typed, what vek prints for it)."""
    assert lines[0].startswith(PROMPT.decode()), lines[0]
    typed = []
    for line in lines:
        if line.startswith(PROMPT.decode()):
            typed.append((line[len(PROMPT):], []))
        else:
            typed[-1][1].append(line)
    return typed


class Places:
    """The README's paths and the test's own, each way round."""

    def __init__(self, directory):
        self.pairs = [(README_ROOT, os.path.abspath(str(ROOT))), (README_DIR, directory)]

    def real(self, text):
        for shown, real in self.pairs:
            text = text.replace(shown, real)
        return text

    def shown(self, text):
        for shown, real in self.pairs:
            text = text.replace(real, shown)
        return STAMP.sub(r"\1<stamp>", text)


def console_text(raw):
    """vek's console bytes as the screen shows them, for one typed line. A board
    report that comes just after the prompt writes below it and draws the prompt
    again, so such an empty prompt line is passed over."""
    text = raw.decode("latin-1").replace("\r", "").expandtabs(8)
    return text.replace(PROMPT.decode() + "\n", "")


def type_line(vek, line, expected, places, timeout=60):
    """Types one line and reads vek's answer until it is the one expected and the
    prompt is back (or the time is up); what vek printed, with the README's paths."""
    want = STAMP.sub(r"\1<stamp>", "\n".join([line] + expected) + "\n" + PROMPT.decode())
    vek.send(places.real(line).encode("latin-1") + b"\r")
    raw = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            raw += vek.read_nonblocking(65536, timeout=0.1)
        except pexpect.TIMEOUT:
            pass
        got = places.shown(console_text(raw))
        if got == want:
            break
    return want, got


def test_the_readmes_first_session(tmp_path):
    directory = tmp_path / "first"
    directory.mkdir()
    places = Places(os.path.realpath(str(directory)))
    steps = session_steps()
    assert [number for number, _, _ in steps] == list(range(1, len(steps) + 1))
    with Board() as board:
        vek = spawn("vek", "-port", board.path, cwd=str(tmp_path), timeout=60)
        vek.expect_exact(PROMPT)
        for number, prose, blocks in steps:
            assert blocks, "step %d shows nothing to check" % number
            for old, new in EDIT.findall(prose):
                source = (directory / PROGRAM).read_text()
                assert source.count(old) == 1, "step %d: %s" % (number, old)
                (directory / PROGRAM).write_text(source.replace(old, new))
            for language, lines in blocks:
                if language == "c":
                    (directory / PROGRAM).write_text("\n".join(lines) + "\n")
                elif lines[0].startswith("$ "):
                    done = subprocess.run(shlex.split(places.real(lines[0][2:])),
                                          capture_output=True, text=True, check=True)
                    assert places.shown(done.stdout).splitlines() == lines[1:], \
                        "step %d: %s" % (number, lines[0])
                else:
                    for line, expected in transcript(lines):
                        want, got = type_line(vek, line, expected, places)
                        assert got == want, "step %d: %s" % (number, line)
        vek.terminate(force=True)
        vek.close()
