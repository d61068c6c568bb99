"""The board's memory map from the host: walks, the printed conflict table and the
conflict classes against boardsim with prepared maps (through memmap_probe, which
drives the loader's operations as a load does), and vek's unload command."""
import os
import pathlib

import pexpect
import pytest

from boardsim import Board
from conftest import PROMPT, run, start_vek

PROBE = str(pathlib.Path(os.environ["VEK_TEST_BIN"]) / "memmap_probe")
HEADER = "Start\tEnd\tSize\tType\t\tName\t\tDevice\n"

# The default board with programs loaded: foo in RAM with its ROM backup, and
# foobar and bar beside it.
PROGRAMS_MAP = """
region ROM     000000 020000
region EEPROM  020000 060000
region RAM     0c0000 0c0000
region IO      fff000 001000
block vector-table ROM    000000 000400 vectors
block code         ROM    000400 01fc00 kernel
block code         EEPROM 020000 004000 bootstrap
block memory-map   EEPROM 024000 001000 memmap
block rom-backup   EEPROM 025000 000800 foo
block unused       EEPROM 025800 05a800 free
block data         RAM    0c0000 004000 kernel data
block stacks       RAM    0c4000 040000 stacks
block heap         RAM    104000 00c000 kernel heap
block heap         RAM    110000 010000 scratch
block executable   RAM    120000 000180 foo
block executable   RAM    120180 000100 foobar
block executable   RAM    120280 000100 bar
block unused       RAM    120380 05fc80 free
block data         IO     fff000 001000 sim registers
scratch 110000 010000
"""

ROWS = {
    "foo": "120000\t12017f\t000180\tExecutable\tfoo            \tRAM\t\n",
    "foobar": "120180\t12027f\t000100\tExecutable\tfoobar         \tRAM\t\n",
    "bar": "120280\t12037f\t000100\tExecutable\tbar            \tRAM\t\n",
    "ram free": "120380\t17ffff\t05fc80\tUnused\t\tfree           \tRAM\t\n",
    "foo backup": "025000\t0257ff\t000800\tROM Backup\tfoo            \tEEPROM\t\n",
    "eeprom free": "025800\t07ffff\t05a800\tUnused\t\tfree           \tEEPROM\t\n",
    "kernel heap": "104000\t10ffff\t00c000\tHeap\t\tkernel heap    \tRAM\t\n",
    "scratch": "110000\t11ffff\t010000\tHeap\t\tscratch        \tRAM\t\n",
}
WARNING = ("WARNING: Program overlaps other programs:\n", "Download will unload above programs.")
ERROR = ("ERROR: Program overlaps with system resources:\n", "Download could cause system crash.")


@pytest.fixture
def board(tmp_path):
    map_file = tmp_path / "programs.map"
    map_file.write_text(PROGRAMS_MAP)
    with Board(map=map_file) as board:
        yield board


def probe(board, *words, key=None):
    """Runs memmap_probe against the board: what it printed (line ends as "\\n")."""
    child = pexpect.spawn(PROBE, [board.path] + list(words), timeout=20, encoding=None)
    shown = b""
    if key is not None:
        child.expect_exact(b"Continue? (y/[n])  ")
        shown += child.before + child.after
        child.sendline(key)
    child.expect(pexpect.EOF)
    shown += child.before
    child.close()
    assert child.exitstatus == 0, shown
    return shown.decode().replace("\r\n", "\n")


def names_in(board):
    return [line.split(":")[3] for line in board.map()]


def table(*rows):
    return HEADER + "".join(ROWS[r] for r in rows) if rows else "None\n"


@pytest.mark.parametrize("words, listed", [
    (["name", "foo"], ["foo backup", "foo"]),        # any type and device, exact name only
    (["name", "foo", "8"], ["foo"]),
    (["name", "fo"], []),
    (["name", "stacks"], []),                        # system blocks are no programs
    (["free", "5", "130"], ["eeprom free"]),
    (["free", "2", "100000"], []),                   # none large enough
])
def test_walks_list_what_the_board_holds(board, words, listed):
    assert probe(board, *words) == table(*listed)


@pytest.mark.parametrize("program, ranges, overlaps, question, key, answer, unloaded", [
    # Its own older copy is no conflict; neither is free memory.
    ("foo", ["120000:180"], ["foo"], None, None, 0, []),
    ("baz", ["130000:100", "140000:10"], ["ram free"], None, None, 0, []),
    ("baz", [], [], None, None, 0, []),
    # Other programs: a warning; refused, nothing changes.
    ("baz", ["120100:200"], ["foo", "foobar", "bar"], WARNING, "n", -1, []),
    # Accepted: every block of those names goes, the ROM backup of foo too.
    ("baz", ["120100:200"], ["foo", "foobar", "bar"], WARNING, "y", 1, ["foo", "foobar", "bar"]),
    # Its own older copy is no conflict, but a program whose name only begins
    # with the program's is another program.
    ("foo", ["120100:200"], ["foo", "foobar", "bar"], WARNING, "Y", 1, ["foobar", "bar"]),
    # System resources: an error; even accepted, no system block is unloaded.
    ("baz", ["10f000:2000", "120000:10"], ["kernel heap", "scratch", "foo"], ERROR, "y", 1,
     ["foo"]),
])
def test_overlaps_are_printed_classified_and_confirmed(board, program, ranges, overlaps, question,
                                                       key, answer, unloaded):
    before = names_in(board)
    shown = probe(board, "ranges", program, *ranges, key=key)
    expected = table(*overlaps)
    if question:
        conflicts = [o for o in overlaps if o != program and "free" not in o]
        expected += question[0] + table(*conflicts) + question[1] + "  Continue? (y/[n])  "
        expected += key + "\n"  # the terminal's echo
        expected += "Yes, Continuing with download\n" if answer == 1 else "No\nAborting download\n"
    assert shown == expected + "answer %d\n" % answer
    after = names_in(board)
    for name in set(before) - {"free"}:  # freed memory joins its neighbours
        assert after.count(name) == (0 if name in unloaded else before.count(name)), name
    unloads = [e.body for e in board.requests() if e.body.startswith("U:")]
    assert all(e.split(":")[4] in unloaded for e in unloads), unloads


def test_the_unload_requests_name_each_block_whole(board):
    probe(board, "ranges", "baz", "120280:10", key="y")
    bodies = [e.body for e in board.requests() if e.status == "new"]
    assert bodies == ["wmb:::::120280:10:", "wmb:c::::120280:10:",
                      "wmb::::bar:::", "wmb:c:::bar:::", "U::8:2:bar:120280:100:"]


# --- The unload command ---

def test_unload_by_name_removes_the_program_and_its_rom_backup_only(board):
    vek = start_vek("-port", board.path, "-gdb_inhibit")  # no start-up queries to wait behind
    assert b"Unloading 2 files\r\n" in run(vek, b"unload foo")
    assert sorted(names_in(board)) == sorted(
        ["vectors", "kernel", "bootstrap", "memmap", "free", "kernel data", "stacks",
         "kernel heap", "scratch", "free", "foobar", "bar", "free", "sim registers"])
    unloads = [e.body for e in board.requests() if e.body.startswith("U:") and e.status == "new"]
    assert unloads == ["U::8:2:foo:120000:180:", "U::a:5:foo:25000:800:"]
    assert b"No matching files loaded\r\n" in run(vek, b"unload foo")
    assert b"Must provide one argument to unload\r\n" in run(vek, b"unload foobar bar")
    assert "foobar" in names_in(board)
    vek.kill(15)


def test_unload_all_asks_first(board):
    vek = start_vek("-port", board.path, "-gdb_inhibit")  # no start-up queries to wait behind
    vek.send(b"unload all\r")
    vek.expect_exact(b"Do you wish to unload all programs? (y/n) ")
    vek.send(b"xn")
    vek.expect_exact(PROMPT)
    assert vek.before.endswith(b"No\r\nUnload aborted\r\n")
    assert not [e for e in board.requests() if e.body.startswith("wmb")]

    vek.send(b"UNLOAD\r")
    vek.expect_exact(b"(y/n) ")
    vek.send(b"y")
    vek.expect_exact(PROMPT)
    assert b"Yes\r\nUnloading 4 files\r\n" in vek.before
    assert not {"foo", "foobar", "bar"} & set(names_in(board))
    vek.kill(15)


def test_unload_without_a_port_is_refused():
    vek = start_vek("-no_serial")
    assert run(vek, b"unload foo").endswith(b"No serial port: unload needs the board\r\n")
    vek.kill(15)


# --- Downloads ---

def pattern(n):
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


@pytest.mark.parametrize("blocks, shown, writes", [
    # The Part's RAM load: text, data reserved, bss reserved, the initializers.
    (["1:130000:100", "2:130100:20", "3:130120:40", "4:130160:20"],
     "Downloading Program (0x130000-0x1300ff).\n"
     "Downloading Global Initializers (0x130160-0x13017f).\n",
     ["M130000,100", "M130160,20"]),
    # One "M" of at most 300 bytes, one dot each.
    (["1:130000:300"], "Downloading Program (0x130000-0x1302ff)...\n",
     ["M130000,12C", "M13012C,12C", "M130258,A8"]),
])
def test_a_download_opens_a_block_writes_its_bytes_and_closes(board, blocks, shown, writes):
    assert probe(board, "download", "baz", *blocks) == shown
    first, last = None, 0
    for word in blocks:
        kind, start, size = (int(x, 16) for x in word.split(":"))
        first = start if first is None else first
        last = start + size
        if kind in (1, 4):
            assert board.peek(start, size) == pattern(size)
    assert "%x:8:2:baz:%x:%x:" % (names_in(board).index("baz"), first, last - first) in board.map()
    bodies = [e.body for e in board.requests() if e.status == "new"]
    assert bodies[0] == "D%X,%X:baz" % (first, last - first)
    assert [b.split(":")[0] for b in bodies[1:-1]] == writes
    assert bodies[-1] == "D"


def test_a_download_over_another_program_is_refused_and_nothing_is_written(board):
    assert probe(board, "download", "baz", "1:120100:100") == \
        "\nThe board refused the download of baz (E03)\nstopped\n"
    assert [e.body for e in board.requests()] == ["D120100,100:baz"]
    assert "baz" not in names_in(board)
