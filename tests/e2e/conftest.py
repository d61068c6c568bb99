"""Shared fixtures of the end-to-end suite: the installation root under test,
helpers that start its programs, and the test's ends of their terminals, serial
lines and sockets."""
import contextlib
import os
import pathlib
import re
import select
import socket
import termios
import time

import pexpect
import pytest

ROOT = pathlib.Path(os.environ.get("VEK_ROOT", pathlib.Path(__file__).parents[2] / "build" / "root"))
BIN = ROOT / "bin"
PROMPT = b"vek> "
# Local flags and input flags that raw keys clear and an exit must bring back.
LFLAGS = termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN
IFLAGS = termios.IXON | termios.ICRNL


@pytest.fixture
def root():
    return ROOT


def program(name):
    return str(BIN / name)


def plain_env():
    """The environment without a terminal multiplexer or a display."""
    return {k: v for k, v in os.environ.items() if k not in ("TMUX", "DISPLAY", "WAYLAND_DISPLAY")}


def wait_until(condition, timeout=30):
    """Polls until the condition holds (a fault fails instead of hanging); whether it did."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def spawn(name, *args, cwd=None, env=None, timeout=10):
    """Starts one of the root's programs (or the program at a path) on a
    pseudo-terminal."""
    path = str(name) if isinstance(name, pathlib.Path) else program(name)
    child = pexpect.spawn(path, list(args), cwd=cwd, env=env, timeout=timeout,
                          encoding=None, dimensions=(24, 200))
    return child


def start_vek(*args, vek="vek", cwd=None, timeout=10):
    """vek (the root's, or the one at a path) on a pseudo-terminal, at its first prompt."""
    child = spawn(vek, *args, cwd=cwd, timeout=timeout)
    child.expect_exact(PROMPT)
    return child


@contextlib.contextmanager
def vek_sessions(vek="vek"):
    """Yields start(*args), which starts vek as start_vek does; every vek started
    is ended with the block."""
    children = []

    def start(*args):
        child = start_vek(*args, vek=vek)
        children.append(child)
        return child

    try:
        yield start
    finally:
        for child in children:
            child.terminate(force=True)
            child.close()


def run(child, line):
    """Types a line and returns what the console showed before the next prompt."""
    child.send(line + b"\r")
    child.expect_exact(PROMPT)
    return child.before


def where_frames(text):
    """The frames that where printed, each (frame pointer, program counter, the
    function it is named after or None)."""
    frames = []
    for line in text.splitlines():
        match = re.fullmatch(r"FP= ([0-9a-f]{8}), PC= ([0-9a-f]{8}) (?:\((\w+)\))?", line)
        assert match, line
        frames.append((int(match.group(1), 16), int(match.group(2), 16), match.group(3)))
    return frames


def console_flags(child):
    """The input and local flags of the child's terminal (read on the master)."""
    attributes = termios.tcgetattr(child.child_fd)
    return attributes[0] & IFLAGS, attributes[3] & LFLAGS


def wait_for_raw(child):
    return wait_until(lambda: console_flags(child) == (0, 0))


@pytest.fixture
def serial_line():
    """The board's end of vek's serial line, a pseudo-terminal whose master the
    test holds: (master, the port's name)."""
    master, slave = os.openpty()
    name = os.ttyname(slave)
    os.close(slave)
    yield master, name
    os.close(master)


def board_reads(master, n, timeout=5):
    """What the board reads from the master: n bytes, or fewer after the timeout."""
    got = b""
    deadline = time.monotonic() + timeout
    while len(got) < n and time.monotonic() < deadline:
        if select.select([master], [], [], 0.1)[0]:
            got += os.read(master, 4096)
    return got


def connect(port):
    return socket.create_connection(("127.0.0.1", port), timeout=10)


def receive(client, n):
    """n bytes from a connection, or fewer when it closes first."""
    got = b""
    while len(got) < n:
        chunk = client.recv(n - len(got))
        if not chunk:
            break
        got += chunk
    return got
