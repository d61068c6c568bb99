"""The simulated board running 68k code, spoken to on its line: a program that
never ends leaves the line answered, a long call is interrupted, walked through
its frames and continued, code prints on board streams, and a fault ends only
its own process. The code is the board tests' tests/board/code/programs.c."""
import os

import pytest

from boardsim import Board, HostLine, build_code, call

PROGRAMS = os.path.join(os.path.dirname(__file__), "..", "board", "code", "programs.c")
CHAIN = ["innermost", "middle", "outer", "spin"]


@pytest.fixture(scope="module")
def code(tmp_path_factory):
    return build_code(PROGRAMS, tmp_path_factory.mktemp("code"))


@pytest.fixture
def board(code):
    with Board() as b:
        b.load(code)
        yield b


@pytest.fixture
def line(board):
    with HostLine(board.path) as host:
        yield host


def function_at(code, pc):
    """The function that holds pc: the nearest symbol at or below it."""
    return max((address, name) for name, address in code.symbols.items() if address <= pc)[1]


def read_word(line, address):
    return int(line.ask("m%X,4" % address), 16)


def report_of(line, pid):
    frame = line.next_frame()
    assert frame.seq % 2 == 1 and frame.pid == pid, frame
    return frame.body


def test_a_program_that_never_ends_leaves_the_line_answered(board, line, code):
    pid = board.run(code.symbols["spin"], "spin")
    counter = code.symbols["counter"]
    counts = []
    for _ in range(4):
        assert line.ask("wkn") == "simkernel"
        counts.append(read_word(line, counter))
    assert counts == sorted(counts) and counts[-1] > counts[0], "it runs between the requests"
    assert line.ask("p", -pid) == "OK"
    pc, reason = report_of(line, pid).split(";X")
    assert reason == "interrupt" and function_at(code, int(pc, 16)) in CHAIN
    halted = read_word(line, counter)
    assert line.ask("wkn") == "simkernel"
    assert read_word(line, counter) == halted
    assert line.ask("c", -pid) == "OK"
    board.exit(pid, 0)
    assert report_of(line, pid) == "0;K"
    assert board.ps() == []


def test_a_long_call_is_interrupted_walked_continued_and_completed(board, line, code):
    assert line.ask(call(code.symbols["spin"]), -2) == "W"
    call_seq = line.seq
    assert line.ask("p", -2) == "OK"
    pc = int(report_of(line, 2).split(";")[0], 16)
    names = [function_at(code, pc) for pc in line.walk(2)]
    assert names == CHAIN[CHAIN.index(function_at(code, pc)):] + ["kernel_call"]
    assert line.ask("c", -2) == "OK"
    assert line.ask("M%X,4:00000001" % code.symbols["stop"]) == "OK"
    done = line.next_frame()
    ended = report_of(line, 2)
    count = read_word(line, code.symbols["counter"])
    assert (done.seq, done.pid, done.body) == (call_seq, 2, "%08X" % count)
    assert ended == "%X;K" % count


def test_code_prints_on_board_streams_and_a_fault_ends_only_its_process(board, line, code):
    assert line.ask(call(code.symbols["say"], 6), -2) == "00000002"
    assert line.text(0, b"console\n") == b"on the console\n"
    assert line.text(6, b"stream\n") == b"on its stream\n"
    assert line.ask(call(code.symbols["illegal"]), -2) == "W"
    faulting = code.symbols["illegal_faults"]
    assert report_of(line, 2) == "%X;Xillegal instruction at %08x" % (faulting, faulting)
    assert line.ask(call(code.symbols["fib"], 10)) == "00000037"
    assert board.ps() == []
