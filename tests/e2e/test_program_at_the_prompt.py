"""A C program built with vekc and loaded onto boardsim, used from the prompt as a
developer at the bench uses it: a recursive function called by name, globals and a
struct member read and written by name, a function that prints on the console,
then main started from the prompt, stopped with Ctrl-C, walked with where and let
go on with cont until it reports its end."""
import re

import pytest

from boardsim import Board
from conftest import PROMPT, run, start_vek, wait_until, where_frames

PROGRAM = """\
int print(const char *text);
int delay(int ms);

int counter;
struct point { int x, y; } origin;
volatile int stop;

int fact(int n)
{
    return n <= 1 ? 1 : n * fact(n - 1);
}

int say(const char *text)
{
    print(text);
    return counter;
}

__attribute__((noinline)) void innermost(void)
{
    while (!stop)
        delay(5);
    counter++;
}

__attribute__((noinline)) void middle(void)
{
    innermost();
}

__attribute__((noinline)) void outer(void)
{
    middle();
}

int main(void)
{
    outer();
    return counter;
}
"""

CHAIN = ["innermost", "middle", "outer", "main"]


def shown(vek, line):
    """What vek printed for a typed line, after its echo, with plain line ends."""
    out = run(vek, line.encode("latin-1"))
    return out.split(b"\n", 1)[1].replace(b"\r\n", b"\n").decode("latin-1")


def address_of(vek, name):
    match = re.fullmatch(r"<pointer to .*> 0x([0-9a-f]+)\n", shown(vek, "&" + name))
    assert match, name
    return int(match.group(1), 16)


def line_bodies(board, before):
    return [e.body for e in board.requests()[before:] if e.status == "new" and e.pid == "2"]


@pytest.fixture
def board():
    with Board() as b:
        yield b


@pytest.fixture
def vek(board, tmp_path):
    (tmp_path / "prog.c").write_text(PROGRAM)
    child = start_vek("-port", board.path, cwd=str(tmp_path), timeout=60)
    board.wait_for(lambda e: e.body == "wkn" and e.status == "new")
    loaded = shown(child, "ramload prog.c")
    assert "Errors" not in loaded and "Read " in loaded, loaded
    yield child
    child.terminate(force=True)
    child.close()


def test_a_loaded_program_is_called_read_written_stopped_walked_and_continued(board, vek):
    # A recursive function by name: one "j" with its argument, its result printed.
    fact = re.fullmatch(r"<func returning <int>> at 0x([0-9a-f]+)\n", shown(vek, "fact"))
    assert fact
    before = len(board.requests())
    assert shown(vek, "fact(6)") == "<int> 720\n"
    assert line_bodies(board, before) == ["j%X,4:00000006" % int(fact.group(1), 16)]

    # Globals and a struct member by name, on the board itself.
    counter, origin = address_of(vek, "counter"), address_of(vek, "origin")
    assert shown(vek, "counter = 12") == "<int> 12\n"
    assert shown(vek, "origin.y = counter * 2") == "<int> 24\n"
    assert board.peek(counter, 4) == (12).to_bytes(4, "big")
    assert board.peek(origin + 4, 4) == (24).to_bytes(4, "big")
    assert shown(vek, "origin") == "{ x=0, y=24} \n"
    assert shown(vek, "counter + origin.y") == "<int> 36\n"

    # A function that prints: its text comes on the console before the value.
    assert shown(vek, 'say("from the board\\n")') == "from the board\n<int> 12\n"

    # main from the prompt runs as process 2 until Ctrl-C interrupts it.
    before = len(board.requests())
    vek.send(b"main()\r")
    assert wait_until(lambda: line_bodies(board, before) != [])
    vek.send(b"\x03")
    vek.expect_exact(b"[BREAK]\r\n" + PROMPT)
    vek.expect_exact(b"Process 2 halted due to interrupt\r\n")
    vek.expect_exact(PROMPT)

    # The kernel's delay it waits in on top, then the program's chain; below main
    # the kernel's routine that started the call, which has no function of its
    # own, and the walk ends at a frame pointer of 0.
    frames = where_frames(shown(vek, "where 2"))
    assert [name for _, _, name in frames] == ["delay"] + CHAIN + [None, None], frames
    assert address_of(vek, "kernel_call") < frames[5][1] < address_of(vek, "process_start"), frames
    assert frames[-1][0] == 0, frames

    # cont lets it go on with the prompt away; Ctrl-X brings the prompt back, and
    # a write of its global lets it finish, which it reports.
    vek.send(b"cont\r")
    board.wait_for(lambda e: e.body == "c" and e.status == "new")
    vek.send(b"\x18")
    vek.expect_exact(PROMPT)
    assert shown(vek, "stop = 1") == "<int> 1\n"
    vek.expect_exact(b"Process 2 finished\r\n")
    vek.expect_exact(PROMPT)
    assert shown(vek, "counter") == "<int> 13\n"
    assert board.ps() == []
    # With no program to go on, the board's refusal and the prompt.
    assert shown(vek, "cont") == "Error from board on cont: >E06<\n"
