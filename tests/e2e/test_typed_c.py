"""Typed C at the prompt against the simulated board: each line's exact output and
the board requests it makes, a line stopped by Ctrl-C, the internal-error question
answered with keys, a line that needs the scratch heap before the board has told
vek where it is, lines that need the board when vek has no port, and where and cont
on a board process."""
import os
import re

import pexpect
import pytest

from boardsim import Board, build_code
from conftest import PROMPT, run, start_vek

PROGRAMS = os.path.join(os.path.dirname(__file__), "..", "board", "code", "programs.c")
HEAP = 0x110000  # the simulated board's scratch buffer

# Each row: a typed line, what it prints, and the bodies of the board requests it
# makes (the line's own for process 2, the memory writer's for the host).
ACCEPTANCE = [
    ("5", "<int> 5\n", []),
    ("1+2*3", "<int> 7\n", []),
    ("-7/2", "<int> -3\n", []),
    ("(unsigned char)300", "<unsigned char> 44\n", []),
    ("int x", "<void>\n", []),
    ("x = 5", "<int> 5\n", ["M110000,4:00000005"]),
    ("x", "<int> 5\n", ["m110000,4"]),
    ("x++", "<int> 5\n", ["m110000,4", "m110000,4", "M110000,4:00000006"]),
    ("x", "<int> 6\n", ["m110000,4"]),
    ("&x", "<pointer to <int> > 0x110000\n", []),
    ("char c = -1; c", "<char> -1\n", ["M110004,1:FF", "m110004,1"]),
    ("int a[] = {1,2,3}", "<void>\n",
     ["M110006,4:00000001", "M11000A,4:00000002", "M11000E,4:00000003"]),
    ("a[2]", "<int> 3\n", ["m11000E,4"]),
    ("*(&a[0] + 1)", "<int> 2\n", ["m11000A,4"]),
    ("struct pt {int a; int b;} p", "<void>\n", []),
    ("p.a = 1", "<int> 1\n", ["M110012,4:00000001"]),
    ("p.b = 2", "<int> 2\n", ["M110016,4:00000002"]),
    ("p", "{ a=1, b=2} \n", ["m110012,4", "m110016,4"]),
    ("struct flags {int on:1; unsigned int mode:3; int level:4;} f", "<void>\n", []),
    ("f.mode = 5", "<unsigned int> 5\n", ["m11001A,2", "M11001A,2:5000"]),
    ("f.level = -3", "<int> -3\n", ["m11001A,2", "M11001A,2:5D00"]),
    ("f", "{ on=0, mode=5, level=-3} \n", ["m11001A,2", "m11001A,2", "m11001A,2"]),
    ("f.mode - 10", "<int> -5\n", ["m11001A,2"]),
    ("f.mode += 1", "<unsigned int> 6\n", ["m11001A,2", "m11001A,2", "M11001A,2:6D00"]),
    ("f.mode--", "<unsigned int> 6\n",
     ["m11001A,2", "m11001A,2", "m11001A,2", "M11001A,2:5D00"]),
    ("typedef int (*fn)(); fn add = (fn)0x1000", "<void>\n", ["M11001C,4:00001000"]),
    ("add(2, 3)", "<int> 5\n", ["m11001C,4", "j1000,8:0000000200000003"]),
    ("typedef int pf(); ((pf *)0x1200)(\"hello from vek\\n\")", "hello from vek\n<int> 15\n",
     ["M110020,10:68656C6C6F2066726F6D2076656B0A00", "j1200,4:00110020"]),
    ("{int i; int s; s=0; for(i=0;i<10;i++) s+=i; s;}", "<int> 45\n", []),
    ("struct pt", "<struct pt (size 8): \n    <int> a (bits 0-31)\n    <int> b (bits 32-63)\n>\n",
     []),
    ("unsigned char", "<unsigned char>\n", []),
    ("sizeof(struct nosuch)", "Error in User Interaction around line 1:\n\t<struct nosuch> has not "
     "been declared, so its storage size is unknown\n", []),
    ("struct nosuch ns", "Error in User Interaction around line 1:\n\t<struct nosuch> has not "
     "been declared, so its storage size is unknown\n", []),
    ("#define F(x) ((x))", "<void>\n", []),
    ("F(F(F(2)))", "<int> 2\n", []),
    ("--1", "error: -- needs something that can be assigned\n", []),
    ("y", "error: y undefined\n", []),
    ("int x", "error: x is already defined\n", []),
    ("{int i; i = ; }",
     "Error in User Interaction around line 1:\n\tError: syntax error before token \";\"\n", []),
    ("x", "<int> 6\n", ["m110000,4"]),
    ("float r", "<void>\n", []),
    ("*(int *)&r = 0x3fa00000", "<int> 1067450368\n", ["M110030,4:3FA00000"]),
    ("r", "<float> 1.25\n", ["m110030,4"]),
    ("r = r", "<float> 1.25\n", ["m110030,4", "M110030,4:3FA00000"]),
    ("r == r", "error: comparing floats is not supported\n", []),
    ("r * r", "error: multiplying floats is not supported\n", []),
    ("-r", "error: negating a float is not supported\n", []),
    ("!r", "error: comparing a float with 0 is not supported\n", []),
    ("r++", "error: incrementing a float is not supported\n", []),
    ("_Bool bb = 5", "<void>\n", ["M110034,1:01"]),
    ("bb", "<_Bool> 1\n", ["m110034,1"]),
    ("enum E {A = -1, B = 1 + 2} e = B", "<void>\n", ["M110036,4:00000003"]),
    ("e - 10", "<int> -7\n", ["m110036,4"]),
    ("010", "<int> 8\n", []),
    ("sizeof(int) - 5", "<unsigned int> 4294967295\n", []),
    ("0x80000000", "<unsigned int> 2147483648\n", []),
    ("0xffffffff > 0", "<int> 1\n", []),
    ("037777777777 / 3", "<unsigned int> 1431655765\n", []),
    ("4294967295", "error: the constant 4294967295 is a long long, which is not supported\n", []),
    ("-2147483648", "error: the constant 2147483648 is a long long, which is not supported\n", []),
    ("0x100000000 >> 1",
     "error: the constant 0x100000000 is a long long, which is not supported\n", []),
    ("0xffffffffffffffff",
     "error: the constant 0xffffffffffffffff is an unsigned long long, which is not supported\n",
     []),
    ("5u - 10", "<unsigned int> 4294967291\n", []),
    ("0xFFu > -1", "<int> 0\n", []),
    ("4294967296u",
     "error: the constant 4294967296u is an unsigned long long, which is not supported\n", []),
    ("5ul", "error: a long constant is not supported\n", []),
    ("unsigned int big = 4294967295", "<void>\n", ["M11003A,4:FFFFFFFF"]),
    ("big / 0x10", "<unsigned int> 268435455\n", ["m11003A,4"]),
    ("{", "Error in User Interaction around line 1:\n\tError: syntax error before token "
     "\"end of input\"\n", []),
]


def shown(vek, line):
    """What vek printed for a typed line, after its echo, with plain line ends."""
    out = run(vek, line.encode("latin-1"))
    return out.split(b"\n", 1)[1].replace(b"\r\n", b"\n").decode("latin-1")


@pytest.fixture
def board():
    with Board() as b:
        yield b


@pytest.fixture
def vek(board):
    child = start_vek("-port", board.path, timeout=15)
    board.wait_for(lambda e: e.body == "wkn")  # the scratch heap is known by now
    yield child
    child.terminate(force=True)
    child.close()


def line_requests(board, before):
    return [(e.letter, e.pid, e.body) for e in board.requests()[before:] if e.status == "new"]


def test_typed_lines_print_their_values_and_make_their_board_requests(board, vek):
    for line, output, bodies in ACCEPTANCE:
        before = len(board.requests())
        assert shown(vek, line) == output, line
        made = line_requests(board, before)
        assert [body for _, _, body in made] == bodies, line
        for letter, pid, body in made:
            writer = body.startswith("M110020")
            assert (letter, pid) == (("H", "0") if writer else ("S", "2")), (line, body)
    assert board.peek(HEAP + 0x1A, 2) == b"\x5d\x00", "the bit-fields' word on the board"


def test_disasm_shows_the_code_and_runs_nothing(board, vek):
    before = len(board.requests())
    listing = shown(vek, "disasm 1+2")
    assert re.fullmatch(
        r"00000000: 17 00 00 00 00 00 link4 0x0000 \(0\)\n"
        r"00000006: 02 00 01 00 00 00 push4 0x0001 \(1\)\n"
        r"0000000C: 02 00 02 00 00 00 push4 0x0002 \(2\)\n"
        r"00000012: 22 00             add4 \n"
        r"00000014: 02 00 (..) (..) 00 f0 push4 0xf000\2\1 \(-?\d+\)\n"
        r"0000001A: 2f 00             printf \n"
        r"0000001C: 06 00 08 00 00 00 popn4 0x0008 \(8\)\n"
        r"00000022: 02 00 01 00 00 00 push4 0x0001 \(1\)\n"
        r"00000028: 44 00             unlink4 \n", listing), listing
    assert line_requests(board, before) == []


def test_ctrl_c_stops_a_line_that_runs_for_ever(board, vek):
    vek.send(b"while(1);\r")
    vek.send(b"\x03")
    vek.expect_exact(PROMPT)
    assert vek.before.endswith(b"[BREAK]\r\n")
    assert shown(vek, "7") == "<int> 7\n"


def test_a_line_that_ends_after_ctrl_x_brought_the_prompt_back_shows_it_again(board, vek):
    # The board holds the line's read; Ctrl-X brings the prompt back meanwhile.
    board.park()
    vek.send(b"*(int *)0x120000\r")
    board.wait_for(lambda e: e.status == "parked")
    vek.send(b"\x18")
    vek.expect_exact(PROMPT)
    vek.send(b"2*")
    vek.expect_exact(b"2*")
    # The value gets a line of its own and the prompt comes back with the text.
    assert board.release() == 1
    vek.expect(rb"\r\n<int> -?\d+\r\nvek> 2\*")
    assert shown(vek, "3") == "<int> 6\n", "the half-typed text is still being edited"


def test_lines_that_macros_and_files_make_long_and_deep(tmp_path):
    sum_file = tmp_path / "sum.h"
    sum_file.write_text("".join("1+" * 100 + "\n" for _ in range(2000)) + "0;\n")
    vek = start_vek("-no_serial", timeout=120)
    # A sum doubled by sixteen macros, and one of 200,000 terms from a file.
    for line in ["#define E0 1"] + ["#define E%d E%d+E%d" % (i, i - 1, i - 1) for i in range(1, 17)]:
        assert shown(vek, line) == "<void>\n"
    assert shown(vek, "E16") == "<int> 65536\n"
    assert shown(vek, '#include "%s"' % sum_file) == "<int> 200000\n"
    # Macros that double what they make at every level: the line is dropped.
    for line in ["#define P0 1"] + ["#define P%d (P%d+P%d)" % (i, i - 1, i - 1) for i in range(1, 25)]:
        assert shown(vek, line) == "<void>\n"
    assert shown(vek, "P24") == "Macro P24 makes more than 1000000 tokens in line 1: line dropped\n"
    # Nesting that no stack holds is a compile error.
    deep = tmp_path / "deep.h"
    deep.write_text("a" + "[0]" * 5000 + ";\n")
    assert shown(vek, '#include "%s"' % deep) == "error: the line nests more than 1000 levels deep\n"
    # 1000 levels of parentheses, casts or ?: are taken, one more is refused.
    for before, after in [("(", ")"), ("(char)", ""), ("1 ? ", " : 0")]:
        for levels, output in [(1000, "7\n"), (1001, "error: the line nests more than 1000 levels deep\n")]:
            deep.write_text(before * levels + "7" + after * levels + ";\n")
            assert shown(vek, '#include "%s"' % deep).endswith(output), (before, levels)
    # Op-assignments nested in their own targets, typed: each target compiles once.
    line = "{int a[2]; a[0] = 0; " + "a[0 * (" * 59 + "a[0] += 1" + ")] += 1" * 59 + ";}"
    assert shown(vek, line) == "<int> 60\n"
    assert shown(vek, "7 * 6") == "<int> 42\n"
    vek.terminate(force=True)


def test_the_internal_error_question_takes_its_keys(board, vek):
    vek.send(b"typedef int fn(); sizeof(fn)\r")
    vek.expect_exact(b"internal error: type_sizeof called with type 21\r\n\r\n"
                     b"Abort (and dump core)? (y/n/N) ")
    vek.send(b"qn")
    vek.expect_exact(b"qn\r\nAttempting to continue...\r\n")
    vek.expect_exact(PROMPT)
    assert shown(vek, "2") == "<int> 2\n"
    vek.send(b"sizeof(fn)\r")
    vek.expect_exact(b"Abort (and dump core)? (y/n/N) ")
    vek.send(b"N")
    vek.expect_exact(b"N\r\nAttempting to continue...\r\n")
    vek.expect_exact(PROMPT)
    assert shown(vek, "sizeof(fn)") == "internal error: type_sizeof called with type 21\n\n"
    vek.send(b"debug die_on_internal_error\r")
    vek.expect_exact(PROMPT)
    vek.send(b"sizeof(fn)\r")
    vek.expect_exact(b"Fatal internal error:\r\ninternal error\r\n")
    vek.expect(pexpect.EOF)
    vek.close()
    assert vek.exitstatus == 255


def test_yes_to_the_internal_error_question_ends_vek(board, vek):
    vek.send(b"typedef int fn(); sizeof(fn)\r")
    vek.expect_exact(b"Abort (and dump core)? (y/n/N) ")
    vek.send(b"y")
    vek.expect_exact(b"Fatal internal error:\r\naborted\r\n")
    vek.expect(pexpect.EOF)
    vek.close()
    assert vek.exitstatus == 255


def test_without_the_scratch_heap_a_line_that_needs_it_is_refused():
    with Board() as board:
        vek = start_vek("-port", board.path, "-gdb_inhibit", timeout=15)
        assert shown(vek, "int g") == \
            "error: g needs the board's scratch heap, which is not known yet\n"
        assert shown(vek, "g") == "error: g undefined\n"
        assert shown(vek, "\"text\"") == \
            "error: a string constant needs the board's scratch heap, which is not known yet\n"
        assert shown(vek, "5") == "<int> 5\n"
        assert board.requests() == []
        vek.terminate(force=True)


def test_without_a_port_a_line_that_needs_the_board_stops_at_once():
    vek = start_vek("-no_serial")
    assert shown(vek, "*(int *)4096") == "Runtime error: no serial port to read the board\n"
    assert shown(vek, "*(int *)4096 = 1") == "Runtime error: no serial port to write the board\n"
    # Op-assignments nested in their own targets, typed: each target compiles once.
    line = "{int a[2]; a[0] = 0; " + "a[0 * (" * 59 + "a[0] += 1" + ")] += 1" * 59 + ";}"
    assert shown(vek, line) == "<int> 60\n"
    assert shown(vek, "7 * 6") == "<int> 42\n"
    vek.terminate(force=True)


@pytest.fixture(scope="module")
def code(tmp_path_factory):
    return build_code(PROGRAMS, tmp_path_factory.mktemp("code"))


def test_where_walks_a_halted_process_and_cont_lets_it_finish(board, vek, code):
    board.load(code)
    assert board.run(code.symbols["spin"], "spin") == 2
    vek.send(b"\x03")
    vek.expect_exact(b"Process 2 halted due to interrupt\r\n")
    vek.expect_exact(PROMPT)
    halted = board.ps()[0]
    frames = shown(vek, "where 2").splitlines()
    first = "FP= %08x, PC= %08x " % (halted["fp"], halted["pc"])
    assert frames[0] == first
    pcs, fps = [], []
    for frame in frames:
        match = re.fullmatch(r"FP= ([0-9a-f]{8}), PC= ([0-9a-f]{8}) ", frame)
        assert match, frame
        fps.append(int(match.group(1), 16))
        pcs.append(int(match.group(2), 16))
    assert fps[-1] == 0 and all(fps[:-1])
    for fp, caller_fp, return_pc in zip(fps, fps[1:], pcs[1:]):
        assert board.peek(fp, 8) == caller_fp.to_bytes(4, "big") + return_pc.to_bytes(4, "big")
    spin = code.symbols["spin"]
    assert any(spin <= pc < code.address + len(code.image) for pc in pcs)
    walk = [(e.letter, e.pid, e.body) for e in board.requests() if e.body in ("wpc", "wfp")]
    assert walk == [("S", "2", "wpc"), ("S", "2", "wfp")]

    vek.send(b"cont\r")
    board.wait_for(lambda e: e.body == "c")
    board.poke(code.symbols["stop"], b"\x00\x00\x00\x01")
    vek.expect_exact(b"Process 2 finished\r\n")
    vek.expect_exact(PROMPT)
    assert board.ps() == []
