"""vek against the simulated board with the real telwin: output on board stream 5
opens its window by itself, through the start helper, and the telwin in it is
greeted, shows the output and sends its keys back to the board."""
import os
import shutil
import subprocess
import time

import pytest

from boardsim import Board
from conftest import plain_env, program, wait_until


class Tmux:
    """A tmux server of the test's own: a terminal without a display."""

    def __init__(self):
        self.name = f"vek-telwin-{os.getpid()}"
        self.env = plain_env() | {"TERM": "xterm"}

    def run(self, *words, check=True):
        return subprocess.run(["tmux", "-L", self.name, "-f", "/dev/null", *words],
                              env=self.env, capture_output=True, text=True, timeout=30,
                              check=check)

    def screen(self, window):
        result = self.run("capture-pane", "-p", "-J", "-t", f"bench:{window}", check=False)
        return result.stdout if result.returncode == 0 else ""

    def windows(self):
        result = self.run("list-windows", "-t", "bench", "-F", "#{window_index}", check=False)
        return result.stdout.split() if result.returncode == 0 else []

    def kill(self):
        self.run("kill-server", check=False)


def keys_on_stream(board, stream):
    """Every key the board received on the stream, in order."""
    return "".join(e.body for e in board.log() if e.letter == str(stream) and e.status == "keys")


@pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")
def test_output_on_stream_5_opens_a_telwin_that_shows_it_and_sends_keys_back(tmp_path):
    tmux = Tmux()
    with Board() as board:
        try:
            tmux.run("new-session", "-d", "-s", "bench", "-x", "160", "-y", "40",
                     "-c", str(tmp_path), "--", program("vek"), "-port", board.path,
                     "-gdb_inhibit")
            assert wait_until(lambda: "vek> " in tmux.screen(0))

            board.send(5, "five\r\n")
            assert wait_until(lambda: "1" in tmux.windows())
            greeting = f"Connected to <{board.path} (stream 5)>"
            assert wait_until(lambda: "five" in tmux.screen(1)), tmux.screen(1)
            lines = [line.rstrip() for line in tmux.screen(1).splitlines() if line.strip()]
            assert lines[-3:] == ["telwin  version 1.5b5", greeting, "five"]

            board.send(5, "more output\r\n")
            assert wait_until(lambda: "more output" in tmux.screen(1))
            assert tmux.windows() == ["0", "1"], "one window, opened once"

            tmux.run("send-keys", "-t", "bench:1", "-l", "keys for five")
            assert wait_until(lambda: keys_on_stream(board, 5) == "keys for five"), \
                keys_on_stream(board, 5)

            # Ctrl-] ends telwin and closes its window; vek goes on.
            tmux.run("send-keys", "-t", "bench:1", "C-]")
            assert wait_until(lambda: tmux.windows() == ["0"])
            tmux.run("send-keys", "-t", "bench:0", "-l", "pwd\r")
            assert wait_until(lambda: "Current directory is" in tmux.screen(0))
        finally:
            tmux.kill()


def my_telwins(port_word):
    """The telwin processes of this test's network namespace for that argument."""
    mine = os.readlink("/proc/self/ns/net")
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            words = open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")
            if (os.path.basename(words[0]) == b"telwin" and words[1:2] == [port_word]
                    and os.readlink(f"/proc/{pid}/ns/net") == mine):
                found.append(int(pid))
        except (OSError, IndexError):
            pass
    return found


def test_without_a_terminal_the_telwin_started_stays_the_windows_viewer(tmp_path):
    with Board() as board:
        shown = tmp_path / "vek.out"
        with open(shown, "wb") as out:
            vek = subprocess.Popen([program("vek"), "-port", board.path, "-gdb_inhibit"],
                                   cwd=tmp_path, env=plain_env(), stdin=subprocess.PIPE, stdout=out,
                                   stderr=subprocess.DEVNULL)
        telwins = []
        try:
            assert wait_until(lambda: b"vek> " in shown.read_bytes())
            board.send(5, "first\r\n")
            assert wait_until(lambda: len(my_telwins(b"8794@localhost")) == 1)
            telwins = my_telwins(b"8794@localhost")
            for _ in range(3):
                board.send(5, "again\r\n")
            time.sleep(1)
            assert my_telwins(b"8794@localhost") == telwins, "opened once, still viewing"
            # Nobody sees that telwin: the console says once how to watch the stream.
            told = (f'{board.path} (stream 5) has no window of its own here; '
                    '"telwin 8794@localhost" in another terminal shows it\n').encode()
            assert shown.read_bytes().count(told) == 1, shown.read_bytes()
        finally:
            vek.kill()
            vek.wait()
            # The connection closes with vek, which ends the telwin.
            ended = wait_until(lambda: my_telwins(b"8794@localhost") == [])
            for pid in my_telwins(b"8794@localhost"):
                os.kill(pid, 9)
            assert ended
