"""Loading programs against boardsim with the real toolchain: load, romload and
ramload of C sources and executables, the memory-map questions, unload, S-record
files and the file command. Board memory is read back through boardsim's control
channel and every exchange through its request log."""
import os
import struct
import time

import pytest

from board_executable import Executable
from boardsim import Board
from conftest import PROMPT, run, start_vek

PROGRAM = """\
int counter = 5;
int table[4] = {1, 2, 3, 4};
char buffer[16];
struct point { int x, y; } origin = {3, 4};

int plus(int a, int b) { return a + b; }

int main(void)
{
    counter += plus(origin.x, table[2]);
    return counter;
}
"""

# The default board, with another program in RAM where programs are linked and
# the kernel's heap right after the free RAM that precedes it.
CROWDED_MAP = """
region ROM     000000 020000
region EEPROM  020000 060000
region RAM     0c0000 0c0000
region IO      fff000 001000
block vector-table ROM    000000 000400 vectors
block code         ROM    000400 01fc00 kernel
block code         EEPROM 020000 004000 bootstrap
block memory-map   EEPROM 024000 001000 memmap
block unused       EEPROM 025000 000100 free
block executable   EEPROM 025100 05af00 other
block data         RAM    0c0000 004000 kernel data
block stacks       RAM    0c4000 040000 stacks
block heap         RAM    104000 00c000 kernel heap
block heap         RAM    110000 010000 scratch
block executable   RAM    120000 000100 bar
block unused       RAM    120100 00ff00 free
block heap         RAM    130000 010000 more heap
block unused       RAM    140000 040000 free
block data         IO     fff000 001000 sim registers
scratch 110000 010000
"""


def names_in(board):
    return [line.split(":")[3] for line in board.map()]


def block_of(board, name):
    """(type, device, start, size) of the named block."""
    for line in board.map():
        fields = line.split(":")
        if fields[3] == name:
            return int(fields[1], 16), int(fields[2], 16), int(fields[4], 16), int(fields[5], 16)
    return None


def id_of(board, name):
    return next(int(line.split(":")[0], 16) for line in board.map() if line.split(":")[3] == name)


def bodies(board):
    return [e.body for e in board.requests() if e.status == "new"]


def lines(shown):
    return shown.decode("latin-1").replace("\r", "")


@pytest.fixture
def workdir(tmp_path):
    (tmp_path / "prog.c").write_text(PROGRAM)
    return tmp_path


@pytest.fixture
def board():
    with Board() as board:
        yield board


def vek_on(board, workdir, *options):
    return start_vek("-port", board.path, "-gdb_inhibit", *options, cwd=str(workdir), timeout=60)


def test_load_builds_with_the_boards_kernel_and_places_the_program_in_eeprom(board, workdir):
    vek = start_vek("-port", board.path, cwd=str(workdir), timeout=60)
    board.wait_for(lambda e: e.body == "wkn" and e.status == "new")
    run(vek, b"pwd")  # the kernel's name is in by now
    board.clear_log()
    shown = lines(run(vek, b"load prog.c"))
    assert shown.startswith("load prog.c\nRunning vekc KERNEL=simkernel prog.c\n")
    assert "Errors" not in shown
    prog = Executable(workdir / "prog")
    # The first free EEPROM block, at 0x25000: the text, then its initializers.
    assert block_of(board, "prog") == (8, 5, 0x25000, prog.text_size + prog.data_size)
    assert board.peek(0x25000, prog.text_size) == prog.text
    assert board.peek(0x25000 + prog.text_size, prog.data_size) == prog.data
    assert ("Downloading Program (0x25000-0x%x)" % (0x25000 + prog.text_size - 1)) in shown
    assert ("Downloading Global Initializers (0x%x-0x%x)."
            % (0x25000 + prog.text_size, 0x25000 + prog.text_size + prog.data_size - 1)) in shown
    vek.kill(15)


def test_ramload_exchange(board, workdir):
    vek = vek_on(board, workdir)
    assert b"Errors" not in run(vek, b"vekc prog.c")
    prog = Executable(workdir / "prog")
    assert prog.entry == 0x120000
    run(vek, b"ramload prog")
    text_end = prog.entry + prog.text_size
    bss = text_end + prog.data_size
    inits = bss + prog.bss_size
    span = inits + prog.data_size - prog.entry
    sent = bodies(board)
    assert sent[:2] == ["wmb::::prog:::", "wmb:::::120000:%x:" % prog.text_size]
    assert [b for b in sent if b.startswith("wmb:::::")] == [
        "wmb:::::120000:%x:" % prog.text_size, "wmb:::::%x:%x:" % (text_end, prog.data_size),
        "wmb:::::%x:%x:" % (bss, prog.bss_size), "wmb:::::%x:%x:" % (inits, prog.data_size)]
    download = sent[sent.index("D120000,%X:prog" % span):]
    text_writes = ["M%X,%X" % (0x120000 + at, min(300, prog.text_size - at))
                   for at in range(0, prog.text_size, 300)]
    assert [b.split(":")[0] for b in download] == \
        ["D120000,%X" % span] + text_writes + ["M%X,%X" % (inits, prog.data_size), "D"]
    assert board.peek(0x120000, prog.text_size) == prog.text
    assert board.peek(inits, prog.data_size) == prog.data
    assert block_of(board, "prog") == (8, 2, 0x120000, span)

    # Loaded again: the older copy goes first, and nothing is asked.
    board.clear_log()
    shown = lines(run(vek, b"ramload -nosyms prog"))
    assert "NOT LOADING SYMBOL TABLE.\n" in shown and "Continue?" not in shown
    assert "U::8:2:prog:120000:%x:" % span in bodies(board)
    assert names_in(board).count("prog") == 1
    ran_to_the_end(vek, prog, board)
    vek.kill(15)


def test_a_program_linked_for_eeprom_is_stored_to_start_in_place(board, workdir):
    vek = vek_on(board, workdir)
    shown = lines(run(vek, b"romload -addr 25000 VEK_LINK_SCRIPT=romcode.ld VEK_CODE_ADDR=0x25000 "
                           b"prog.c"))
    assert "Running vekc VEK_LINK_SCRIPT=romcode.ld VEK_CODE_ADDR=0x25000 prog.c\n" in shown
    prog = Executable(workdir / "prog")
    assert (prog.entry, prog.bss_size) == (0x25000, 0)
    data_area, initializers = struct.unpack(">I", prog.text[4:8])[0], \
        struct.unpack(">I", prog.text[24:28])[0]
    assert (data_area, initializers) == (0x25000 + prog.text_size, 0)  # nothing to copy
    assert block_of(board, "prog") == (8, 5, 0x25000, prog.text_size + prog.data_size)
    # The initial data lies in the data area, where the start code finds it.
    assert board.peek(data_area, prog.data_size) == prog.data
    assert struct.pack(">4I", 1, 2, 3, 4) in prog.data  # table, initialised
    ran_to_the_end(vek, prog, board)
    vek.kill(15)


def ran_to_the_end(vek, prog, board):
    """Runs the program on the board (the last thing a test does: board output
    comes after it): it computed with its initial data."""
    vek.send(b"run prog\r")
    vek.expect(rb"Process (\d+) finished")
    counter = prog.symbols["_counter"]
    assert board.peek(counter, 4) == struct.pack(">I", 5 + 3 + 3)
    assert board.peek(prog.symbols["_buffer"], 16) == bytes(16)


@pytest.fixture
def crowded(workdir, tmp_path):
    """vek on the crowded board, with prog built for address (a setting word)."""
    map_file = tmp_path / "crowded.map"
    map_file.write_text(CROWDED_MAP)
    with Board(map=map_file) as board:
        def start(address):
            vek = vek_on(board, workdir)
            assert b"Errors" not in run(vek, b"vekc VEK_CODE_ADDR=%s prog.c" % address)
            board.clear_log()
            return vek
        yield board, start


def test_program_too_large(crowded):
    board, start = crowded
    vek = start(b"0x140000")  # nothing in the way: only EEPROM space is lacking
    shown = lines(run(vek, b"romload -nosyms prog"))
    assert shown.endswith("Program too large, aborting download\n")
    assert not [b for b in bodies(board) if b[0] in "UDM"]
    assert "prog" not in names_in(board)
    vek.kill(15)


@pytest.mark.parametrize("address, question, table_row, key, loaded", [
    (b"0x120000", b"WARNING: Program overlaps other programs:\r\n",
     b"120000\t1200ff\t000100\tExecutable\tbar", b"y", True),
    (b"0x130000", b"ERROR: Program overlaps with system resources:\r\n",
     b"130000\t13ffff\t010000\tHeap\t\tmore heap", b"n", False),
])
def test_conflicts_are_asked_about(crowded, address, question, table_row, key, loaded):
    board, start = crowded
    vek = start(address)
    vek.send(b"ramload -nosyms prog\r")
    vek.expect_exact(b"Continue? (y/[n])  ")
    assert question in vek.before and table_row in vek.before
    vek.send(key)
    vek.expect_exact(PROMPT)
    sent = bodies(board)
    if loaded:  # the other program goes first
        assert b"Yes, Continuing with download\r\n" in vek.before
        assert "bar" not in names_in(board)
        assert block_of(board, "prog")[2] == 0x120000
        opened = next(i for i, b in enumerate(sent) if b.startswith("D"))
        assert sent.index("U::8:2:bar:120000:100:") < opened
    else:  # nothing but the walks
        assert vek.before.endswith(b"No\r\nAborting download\r\n")
        assert all(b.startswith("wmb") for b in sent)
        assert "prog" not in names_in(board) and "more heap" in names_in(board)
    vek.kill(15)


def test_a_program_whose_name_begins_with_the_new_ones_is_asked_about_and_replaced(workdir,
                                                                                  tmp_path):
    map_file = tmp_path / "factory.map"
    map_file.write_text(CROWDED_MAP.replace(" 000100 bar\n", " 000100 factory\n"))
    with Board(map=map_file) as board:
        vek = vek_on(board, workdir)
        assert b"Errors" not in run(vek, b"vekc VEK_CODE_ADDR=0x120000 prog.c -o fact")
        board.clear_log()
        vek.send(b"ramload -nosyms fact\r")
        vek.expect_exact(b"Continue? (y/[n])  ")
        assert b"WARNING: Program overlaps other programs:\r\n" in vek.before
        assert b"120000\t1200ff\t000100\tExecutable\tfactory        \tRAM\t\r\n" in vek.before
        vek.send(b"y")
        vek.expect_exact(PROMPT)
        assert b"refused" not in vek.before
        assert "factory" not in names_in(board)
        assert block_of(board, "fact")[2] == 0x120000
        sent = bodies(board)
        assert sent.index("U::8:2:factory:120000:100:") < sent.index(
            next(b for b in sent if b.startswith("D120000,")))
        vek.kill(15)


def test_what_is_no_regular_file_is_refused_and_the_prompt_returns(board, tmp_path):
    """A FIFO nobody writes to would hold vek in its open for good; it, a
    directory and a device are refused by name at once, before the board hears
    of them."""
    for name in ("x", "x.s19", "x.h"):
        os.mkfifo(tmp_path / name)
    (tmp_path / "d.s19").mkdir()
    vek = vek_on(board, tmp_path)
    refused = " is not a regular file\n"
    for line, said in [
            (b"load x.s19", "x.s19" + refused + "Cannot open x.s19 for input\n"),
            (b"load d.s19", "d.s19" + refused + "Cannot open d.s19 for input\n"),
            (b"ramload x", "x" + refused + "Could not open x for input, load aborted\n"),
            (b"load /dev/null", "/dev/null" + refused),
            (b"file -f x", "x" + refused + "Couldn't open x for input\n"),
            (b"file x", "x" + refused + "Couldn't open x for input, load aborted\n"),
            (b"kernelload x", "x" + refused + "Could not open x for input, load aborted\n"),
            (b'#include "x.h"', "Preprocess: Include file x.h" + refused[:-1] + ", not included\n"),
            (b'#include "."', "Preprocess: Include file ." + refused[:-1] + ", not included\n")]:
        shown = lines(run(vek, line))
        assert said in shown, (line, shown)
        assert "Do you wish" not in shown
    assert bodies(board) == [], "the board heard nothing"
    assert "Current directory is" in lines(run(vek, b"pwd"))
    vek.kill(15)


def symbol_image(entries):
    """An a.out file with no text or data: the header, the symbol entries
    (n_type, text, value) and their string table."""
    strings, table = b"", b""
    for kind, text, value in entries:
        table += struct.pack(">IB3xI", 4 + len(strings), kind, value)
        strings += text.encode() + b"\0"
    return (struct.pack(">8I", 0x107, 0, 0, 0, len(table), 0, 0, 0) + table
            + struct.pack(">I", 4 + len(strings)) + strings)


def test_a_stab_whose_type_cannot_be_made_leaves_its_name_an_int(tmp_path):
    int_stab = (0x80, "int:t1=r1;-2147483648;2147483647;", 0)
    (tmp_path / "prog").write_bytes(symbol_image([
        int_stab, (0x20, "undefined:G31", 0), (0x80, "ring:T5=s8next:5,0,64;;", 0),
        (0x20, "looped:G5", 0), (0x80, "calls:T6=s4f:7=f1,0,32;;", 0), (0x20, "holder:G6", 0),
        (0x20, "huge:G8=*" + "x" * 300000, 0),
        (7, "_undefined", 0x100), (7, "_looped", 0x104), (7, "_holder", 0x108), (7, "_huge", 0x10c)]))
    vek = start_vek("-no_serial", cwd=str(tmp_path), timeout=20)
    shown = lines(run(vek, b"file -f prog"))
    for skipped in ("type 31 is not defined\n   (stab skipped: undefined:G31)\n",
                    "member next of ring holds ring itself\n",
                    "member f of calls is a function\n",
                    "   (stab skipped: huge:G8=*" + "x" * 91 + "...)\n"):
        assert skipped in shown, shown[:2000]
    assert len(shown) < 2000, "a stab is quoted cut"
    for name, address in ((b"undefined", 0x100), (b"looped", 0x104), (b"holder", 0x108),
                          (b"huge", 0x10c)):
        assert typed(vek, b"&" + name) == "<pointer to <int> > 0x%x\n" % address
        assert typed(vek, b"sizeof(" + name + b")") == "<unsigned int> 4\n"
        assert "internal error" not in typed(vek, name)
    vek.kill(15)


def test_the_symbol_readers_error_output_never_lands_inside_its_console_lines(tmp_path):
    # Enough skipped entries to fill the console's queue, then a type that only
    # the error output names.
    entries = [(7, "_x", 0)] * 400 + [(0x80, "nt:t1=r1;-128;127;", 0)]
    image = bytearray(symbol_image(entries))
    for at in range(32, 32 + 12 * 400, 12):
        image[at:at + 4] = struct.pack(">I", 0x7fffffff)  # a name past the strings
    (tmp_path / "prog").write_bytes(bytes(image))
    vek = start_vek("-no_serial", cwd=str(tmp_path), timeout=20)
    shown = lines(run(vek, b"file -f prog"))
    skipped = "".join("   (entry %d skipped: its name lies outside the string table)\n" % i
                      for i in range(400))
    assert skipped + "couldn't find type_name nt\nwhat a silly type that must be\n" in shown, \
        shown[:3000]
    vek.kill(15)


def test_unload_removes_the_loaded_program(board, workdir):
    vek = vek_on(board, workdir)
    run(vek, b"ramload -nosyms prog.c")
    assert "prog" in names_in(board)
    assert b"Unloading 1 files\r\n" in run(vek, b"unload prog")
    assert "prog" not in names_in(board)
    assert b"No matching files loaded\r\n" in run(vek, b"unload prog")
    vek.kill(15)


NAMED = "int aval = 3; int afun(int x) { return x; } int main(void) { return afun(aval); }\n"
REBUILT = "int anew = 4; int afun(int x) { return x + 1; } int main(void) { return afun(anew); }\n"


def test_a_program_that_goes_takes_its_names_with_it(board, workdir):
    (workdir / "a.c").write_text(NAMED)
    vek = vek_on(board, workdir)
    run(vek, b"ramload a.c")
    assert typed(vek, b"afun(1)") == "<int> 1\n"
    # A new build in place of the old: the names it dropped go, its own stay.
    (workdir / "a.c").write_text(REBUILT)
    run(vek, b"ramload a.c")
    assert b"aval undefined" in run(vek, b"aval")
    assert typed(vek, b"afun(1)") == "<int> 2\n"
    assert b"Unloading 1 files\r\n" in run(vek, b"unload a")
    assert b"afun undefined" in run(vek, b"afun(1)")
    assert b"anew undefined" in run(vek, b"anew")
    vek.kill(15)


def test_an_srecord_file_is_written_where_its_records_say(board, workdir):
    data = bytes(range(256)) * 2
    records = []
    for offset in range(0, len(data), 32):
        chunk = data[offset:offset + 32]
        body = struct.pack(">BH", len(chunk) + 3, 0x2000 + offset) + chunk
        records.append("S1" + body.hex().upper() + "%02X" % (~sum(body) & 0xFF))
    (workdir / "image.s19").write_text("\n".join(records) + "\nS9030000FC\n")
    vek = vek_on(board, workdir)
    shown = lines(run(vek, b"load image.s19 -addr 130000"))
    assert shown == ("load image.s19 -addr 130000\n"
                     "Download image.s19 (s19 file, gdb protocol) starting at addr 0x130000\n"
                     "Downloading addresses 0x130000-0x1301ff\n..\n")
    assert board.peek(0x130000, len(data)) == data
    walks = [b for b in bodies(board) if b.startswith("wmb")]
    assert walks[0] == "wmb:::::130000:200:", "the programs it overlaps looked for first"
    assert [b.split(":")[0] for b in bodies(board)[len(walks):]] == ["M130000,12C", "M13012C,D4"]
    vek.kill(15)


def test_file_compares_the_boards_copy_with_the_executable(board, workdir):
    vek = vek_on(board, workdir)
    run(vek, b"ramload -nosyms prog.c")
    checksum = Executable(workdir / "prog").checksum
    board.clear_log()
    shown = lines(run(vek, b"file prog"))
    assert "Reading symbol data from prog ... " in shown
    assert bodies(board) == ["wmb::8::prog:::", "wmb:%x:8::prog:::" % id_of(board, "prog"),
                             "m120008,4"]

    # Built again with a change: the board holds another version.
    (workdir / "prog.c").write_text(PROGRAM.replace("counter = 5", "counter = 6"))
    assert b"Errors" not in run(vek, b"vekc prog.c")
    rebuilt = Executable(workdir / "prog").checksum
    assert rebuilt != checksum
    shown = lines(run(vek, b"file prog"))
    assert shown.endswith("Checksum mismatch indicates version skew, aborting (use load instead)\n"
                          "\t(host %x, target %x)\n" % (rebuilt, checksum))
    assert "Reading symbol data" not in shown
    assert "Reading symbol data from prog ... " in lines(run(vek, b"file -f prog"))
    vek.kill(15)


LOOPING = """\
struct point { int x, y; } origin = {3, 4};
int counter = 5;
volatile int stop;

int inner(int n)
{
    while (!stop)
        n++;
    return n;
}

int outer(int n) { return inner(n) + counter; }

int main(void) { return outer(origin.x); }
"""


def typed(vek, line):
    """What a typed C line printed, after its echo, with plain line ends."""
    return lines(run(vek, line)).split("\n", 1)[1]


def test_typed_c_works_on_a_loaded_programs_globals_types_and_functions(board, workdir):
    (workdir / "loop.c").write_text(LOOPING)
    vek = start_vek("-port", board.path, cwd=str(workdir), timeout=60)
    board.wait_for(lambda e: e.body == "wkn" and e.status == "new")  # the scratch heap is known
    assert "Reading symbol data from loop ... " in lines(run(vek, b"ramload loop.c"))
    prog = Executable(workdir / "loop")
    counter, origin = prog.symbols["_counter"], prog.symbols["_origin"]
    inner, outer = prog.symbols["_inner"], prog.symbols["_outer"]
    # Started, the program has its data area initialised and spins in inner,
    # called by outer, called by main.
    pid = board.run(prog.entry, "loop")
    deadline = time.monotonic() + 10
    while not inner <= board.ps()[0]["pc"] < outer:
        assert time.monotonic() < deadline, board.ps()

    assert typed(vek, b"counter") == "<int> 5\n"
    assert typed(vek, b"counter = 7") == "<int> 7\n"
    assert board.peek(counter, 4) == struct.pack(">i", 7)
    assert typed(vek, b"&counter") == "<pointer to <int> > 0x%x\n" % counter
    assert typed(vek, b"origin") == "{ x=3, y=4} \n"
    assert typed(vek, b"origin.y = -2") == "<int> -2\n"
    assert board.peek(origin, 8) == struct.pack(">ii", 3, -2)
    assert typed(vek, b"struct point") == \
        "<struct point (size 8): \n    <int> x (bits 0-31)\n    <int> y (bits 32-63)\n>\n"
    assert typed(vek, b"inner") == "<func returning <int>> at 0x%x\n" % inner

    # Halted there, where names each frame's function from its pc in the text.
    vek.send(b"\x03")
    vek.expect_exact(b"Process %d halted due to interrupt\r\n" % pid)
    vek.expect_exact(PROMPT)
    frames = typed(vek, b"where %d" % pid).splitlines()
    named = [frame.split(" ", 4)[4] for frame in frames]
    assert named[:3] == ["(inner)", "(outer)", "(main)"], frames
    vek.kill(15)


# The programs of a load placed over one of two others.
LOOP = ("int ticks; void inner(void) { ticks++; } "
        "int main(void) { int i; for (i = 0; i < 10; i++) inner(); return 0; }\n")
PADDED = ("int counter = 3; int square(int x) { return x * x; } int pad[100]; "
          "int main(void) { return square(counter); }\n")
ROM_LINKED = b"VEK_LINK_SCRIPT=romcode.ld VEK_CODE_ADDR=0x25000"

# The crowded board's EEPROM holding, instead of "other", a gap of size at a
# between programs that touch it at either end, and one at b that the programs
# on either side overlap by a byte.
NEIGHBOURS_EEPROM = """\
block unused       EEPROM 025000 {a_free:06x} free
block executable   EEPROM {below:06x} 000100 below
block unused       EEPROM {a:06x} {size:06x} free
block executable   EEPROM {above:06x} 000100 above
block unused       EEPROM {a_end:06x} {b_free:06x} free
block executable   EEPROM {under:06x} 000100 under
block unused       EEPROM {b_inside:06x} {b_inside_size:06x} free
block executable   EEPROM {over:06x} 000100 over
block unused       EEPROM {b_end:06x} {rest:06x} free
"""


def neighbours_map(a, b, size):
    eeprom = NEIGHBOURS_EEPROM.format(
        a_free=a - 0x100 - 0x25000, below=a - 0x100, a=a, size=size, above=a + size,
        a_end=a + size + 0x100, b_free=b - 0xFF - (a + size + 0x100), under=b - 0xFF,
        b_inside=b + 1, b_inside_size=size - 2, over=b + size - 1, b_end=b + size + 0xFF,
        rest=0x80000 - (b + size + 0xFF))
    crowded_eeprom = ("block unused       EEPROM 025000 000100 free\n"
                      "block executable   EEPROM 025100 05af00 other\n")
    assert crowded_eeprom in CROWDED_MAP
    return CROWDED_MAP.replace(crowded_eeprom, eeprom)


def romload_asking(vek, line):
    """The question the load asks and what it showed up to its prompt after "y"."""
    vek.send(line + b"\r")
    vek.expect_exact(b"Continue? (y/[n])  ")
    question = lines(vek.before)
    vek.send(b"y")
    vek.expect_exact(PROMPT)
    return question, lines(vek.before)


def test_a_load_unloads_only_the_programs_its_block_overlaps(workdir, tmp_path):
    for name, source in (("loop.c", LOOP), ("prog.c", PADDED), ("rloop.c", LOOP)):
        (workdir / name).write_text(source)
    with Board() as board:
        vek = start_vek("-port", board.path, cwd=str(workdir), timeout=60)
        board.wait_for(lambda e: e.body == "wkn" and e.status == "new")
        shown = lines(run(vek, b"load loop.c"))
        kernel = "Reading symbol data from %s/332lib/simkernel ... " % os.environ["VEK_ROOT"]
        assert kernel in shown and shown.index(kernel) < shown.index("from loop ... ")
        # After a load, the kernel's functions are known with their types.
        assert typed(vek, b"add(1, 2)") == "<int> 3\n"
        run(vek, b"load prog.c")
        (_, _, loop_at, loop_size), (_, _, prog_at, prog_size) = \
            block_of(board, "loop"), block_of(board, "prog")
        assert loop_at == 0x25000 and loop_at + loop_size <= prog_at

        board.clear_log()
        question, shown = romload_asking(vek, b"romload -addr 25000 " + ROM_LINKED + b" rloop.c")
        rloop = Executable(workdir / "rloop")
        size = rloop.text_size + rloop.data_size
        assert 0x25000 + size == prog_at, "rloop's block ends where prog begins"
        table = question[question.index("WARNING: Program overlaps other programs:\n"):]
        assert table == ("WARNING: Program overlaps other programs:\n"
                         "Start\tEnd\tSize\tType\t\tName\t\tDevice\n"
                         "025000\t%06x\t%06x\tExecutable\tloop           \tEEPROM\t\n"
                         "Download will unload above programs.  " % (loop_size - 1 + 0x25000,
                                                                    loop_size))
        assert "Continue?" not in shown, "asked once"
        assert block_of(board, "rloop") == (8, 5, 0x25000, size)
        assert block_of(board, "prog") == (8, 5, prog_at, prog_size)
        assert "loop" not in names_in(board)
        assert [b for b in bodies(board) if b.startswith("U:")] == \
            ["U::8:5:loop:25000:%x:" % loop_size]
        # The program's untyped copies of the kernel's symbols leave them typed.
        assert typed(vek, b"add(1, 2)") == "<int> 3\n"
        assert typed(vek, b"print") == "<func returning <int>> at 0x1200\n"
        vek.kill(15)

    a, b = 0x30000, 0x40000
    map_file = tmp_path / "neighbours.map"
    map_file.write_text(neighbours_map(a, b, size))
    with Board(map=map_file) as board:
        vek = vek_on(board, workdir)  # the board's kernel unknown: VEK_KERNEL's symbols
        shown = lines(run(vek, b"romload -addr %x rloop" % a))
        assert "Continue?" not in shown and "Errors" not in shown
        assert "/332lib/simkernel ... " in shown
        assert typed(vek, b"add(1, 2)") == "<int> 3\n"
        assert block_of(board, "rloop") == (8, 5, a, size)
        assert {"below", "above"} <= set(names_in(board))

        question, shown = romload_asking(vek, b"romload -nosyms -addr %x rloop" % b)
        assert ("%06x\t%06x\t000100\tExecutable\tunder" % (b - 0xFF, b)) in question
        assert ("%06x\t%06x\t000100\tExecutable\tover" % (b + size - 1, b + size + 0xFE)) \
            in question
        assert "\tbelow" not in question and "\tabove" not in question
        assert "Continue?" not in shown, "asked once"
        assert block_of(board, "rloop") == (8, 5, b, size)
        names = names_in(board)
        assert "under" not in names and "over" not in names and names.count("rloop") == 1
        assert {"below", "above"} <= set(names)
        vek.kill(15)


def srecord3(address, data):
    """An S2 record: data at a 24-bit address."""
    body = bytes([len(data) + 4]) + address.to_bytes(3, "big") + data
    return "S2" + body.hex().upper() + "%02X\n" % (~sum(body) & 0xFF)


def test_an_srecord_file_over_a_program_asks_first_and_unloads_nothing(board, workdir):
    (workdir / "loop.c").write_text(LOOP)
    (workdir / "t.c").write_text(LOOP)
    vek = vek_on(board, workdir)
    run(vek, b"load -nosyms -addr 26000 loop.c")
    _, _, loop_at, loop_size = block_of(board, "loop")
    last = loop_at + loop_size - 1
    (workdir / "one253.s19").write_text(srecord3(last, b"\xfd") + "S9030000FC\n")
    kept = board.peek(last, 1)
    row = "%06x\t%06x\t%06x\tExecutable\tloop           \tEEPROM\t\n" % (loop_at, last, loop_size)
    for key, written in ((b"n", False), (b"y", True)):
        board.clear_log()
        vek.send(b"load one253.s19\r")
        vek.expect_exact(b"Continue? (y/[n])  ")
        assert lines(vek.before).endswith(
            "WARNING: Program overlaps other programs:\n"
            "Start\tEnd\tSize\tType\t\tName\t\tDevice\n" + row +
            "Download will write over above programs.  ")
        vek.send(key)
        vek.expect_exact(PROMPT)
        assert board.peek(last, 1) == (b"\xfd" if written else kept)
        assert not [b for b in bodies(board) if b[0] in "UD"], "nothing unloaded"
        assert [b for b in bodies(board) if b[0] == "M"] == (["M%X,1:FD" % last] if written
                                                             else [])
        assert block_of(board, "loop") == (8, 5, loop_at, loop_size)

    # In RAM, over the code of a program loaded there; the question comes once.
    run(vek, b"ramload -nosyms t.c")
    (workdir / "ram.s19").write_text(srecord3(0x120010, bytes(8)) + "S9030000FC\n")
    vek.send(b"ramload ram.s19\r")
    vek.expect_exact(b"Continue? (y/[n])  ")
    assert "\tExecutable\tt              \tRAM\t\n" in lines(vek.before)
    assert "loop" not in lines(vek.before)
    vek.send(b"n")
    vek.expect_exact(PROMPT)
    assert b"No\r\nAborting download\r\n" in vek.before
    assert board.peek(0x120010, 8) == Executable(workdir / "t").text[0x10:0x18]

    # Records over no program are written without a word, as before.
    shown = lines(run(vek, b"load -addr 130000 ram.s19"))
    assert "Continue?" not in shown and "Downloading addresses 0x130000-0x130007" in shown
    vek.kill(15)


def test_an_eeprom_address_off_16_bytes_is_raised_and_said(board, workdir):
    (workdir / "rloop.c").write_text(LOOP)
    vek = vek_on(board, workdir)
    shown = lines(run(vek, b"romload -nosyms -addr 25008 " + ROM_LINKED.replace(b"25000", b"25008")
                      + b" rloop.c"))
    assert "rloop placed at 25010, the next multiple of 16\n" in shown
    assert block_of(board, "rloop")[2] == 0x25010
    shown = lines(run(vek, b"romload -nosyms -addr 26000 rloop"))
    assert "placed at" not in shown and block_of(board, "rloop")[2] == 0x26000
    vek.kill(15)


@pytest.mark.parametrize("word", [b"zz", b"25000g", b"100000000", b"-10"])
def test_an_address_that_is_no_number_is_refused_by_its_word(board, workdir, word):
    vek = vek_on(board, workdir)
    board.clear_log()
    shown = lines(run(vek, b"load -addr " + word + b" prog.c"))
    assert shown == ("load -addr %s prog.c\n-addr %s is not an address from 0 to ffffffff, "
                     "load aborted\n" % (word.decode(), word.decode()))
    assert bodies(board) == [] and not (workdir / "prog").exists(), "nothing built or sent"
    vek.kill(15)


SLEEPING = ("int delay(int ms); int ticks; "
            "int main(void) { for (;;) { ticks++; delay(20); } return 0; }\n")


def test_unload_ends_the_processes_that_run_the_program_first(board, workdir):
    (workdir / "loop.c").write_text(LOOPING)
    (workdir / "sleeper.c").write_text(SLEEPING)
    vek = vek_on(board, workdir)
    run(vek, b"ramload -nosyms loop.c")
    assert b"Errors" not in run(vek, b"vekc VEK_CODE_ADDR=0x130000 sleeper.c")
    run(vek, b"ramload -nosyms sleeper")
    loop, sleeper = Executable(workdir / "loop"), Executable(workdir / "sleeper")
    spinning = board.run(loop.entry, "loop")
    sleeping = board.run(sleeper.entry, "sleeper")
    deadline = time.monotonic() + 10
    while not any(0x1000 <= p["pc"] < 0x2000 for p in board.ps() if p["pid"] == sleeping):
        assert time.monotonic() < deadline, board.ps()  # asleep in delay, in the kernel

    for name, pid, other in ((b"sleeper", sleeping, spinning), (b"loop", spinning, None)):
        board.clear_log()
        vek.send(b"unload " + name + b"\r")
        vek.expect_exact(b"Process %d halted due to the kill command\r\n" % pid)
        assert ("Unloading 1 files\nEnding process %d, which runs %s's code\n"
                % (pid, name.decode())) in lines(vek.before)
        # The report leaves the prompt to the unload, which goes on to its end.
        vek.expect_exact(PROMPT)
        assert [p["pid"] for p in board.ps()] == ([other] if other else [])
        assert name.decode() not in names_in(board)
        sent = bodies(board)
        assert sent.index(next(b for b in sent if b.startswith("U:"))) > sent.index("wpc")
    vek.kill(15)


def test_a_load_over_a_running_program_ends_its_process_first(board, workdir):
    (workdir / "loop.c").write_text(LOOPING)
    vek = vek_on(board, workdir)
    run(vek, b"ramload -nosyms loop.c")
    spinning = board.run(Executable(workdir / "loop").entry, "loop")
    (workdir / "loop.c").write_text(LOOPING.replace("n++", "n += 2"))
    board.clear_log()
    vek.send(b"ramload -nosyms loop.c\r")  # a new build of it, over itself
    vek.expect_exact(b"Process %d halted due to the kill command\r\n" % spinning)
    assert "Ending process %d, which runs loop's code\n" % spinning in lines(vek.before)
    assert PROMPT not in vek.before
    # Then the download, and one prompt at its end.
    vek.expect_exact(PROMPT)
    shown = lines(vek.before)
    assert "Downloading Program" in shown and "Continue?" not in shown, shown
    assert board.ps() == []
    sent = bodies(board)
    first_unload = sent.index(next(b for b in sent if b.startswith("U:")))
    assert sent.index("wpc") < first_unload < sent.index(next(b for b in sent if b.startswith("D")))
    new = Executable(workdir / "loop")
    assert board.peek(new.entry, new.text_size) == new.text, "the new build"
    vek.kill(15)


def test_a_load_that_unloads_a_running_program_in_its_way_ends_its_process(board, workdir):
    (workdir / "loop.c").write_text(LOOPING)
    (workdir / "spin.c").write_text(LOOPING)  # another program at loop's addresses
    vek = vek_on(board, workdir)
    run(vek, b"ramload -nosyms loop.c")
    spinning = board.run(Executable(workdir / "loop").entry, "loop")
    vek.send(b"ramload -nosyms spin.c\r")
    vek.expect_exact(b"Continue? (y/[n])  ")
    vek.send(b"y")  # the one question: no second one about the process
    vek.expect_exact(b"Process %d halted due to the kill command\r\n" % spinning)
    assert "Ending process %d, which runs loop's code\n" % spinning in lines(vek.before)
    vek.expect_exact(PROMPT)
    assert "Downloading Program" in lines(vek.before)
    assert board.ps() == [] and "loop" not in names_in(board) and "spin" in names_in(board)
    vek.kill(15)


SPINNING = "int counter; int main(void) { for (;;) counter++; }\n"


def test_an_eeprom_programs_ram_copy_is_its_own_while_it_is_there(board, workdir):
    (workdir / "spin.c").write_text(SPINNING)
    (workdir / "t.c").write_text(SPINNING)  # linked where spin's copy runs
    (workdir / "ram.s19").write_text(srecord3(0x120010, bytes(8)) + "S9030000FC\n")
    vek = vek_on(board, workdir)
    run(vek, b"load -nosyms spin.c")
    assert b"Errors" not in run(vek, b"vekc t.c")
    spin = Executable(workdir / "spin")
    copy_size = spin.text_size + spin.data_size + spin.bss_size
    pid = int(lines(run(vek, b"run spin")).split("Process ")[1].split()[0])
    # The copy is a block of spin's in RAM, in place of the free RAM it took.
    assert [line for line in board.map() if line.split(":")[3] == "spin"] == [
        "4:8:5:spin:25000:%x:" % (spin.text_size + spin.data_size),
        "a:a:2:spin:120000:%x:" % copy_size]
    assert "%06x  ROM Backup    RAM     spin" % copy_size in lines(run(vek, b"memmap"))
    row = "120000\t%06x\t%06x\tROM Backup\tspin           \tRAM\t\n" % (0x120000 + copy_size - 1,
                                                                        copy_size)

    # A load and an S-record file over the copy ask first; "n" keeps it running.
    for command, heading in ((b"ramload -nosyms t", "Download will unload above programs.  "),
                             (b"load ram.s19", "Download will write over above programs.  ")):
        board.clear_log()
        vek.send(command + b"\r")
        vek.expect_exact(b"Continue? (y/[n])  ")
        assert lines(vek.before).endswith("Start\tEnd\tSize\tType\t\tName\t\tDevice\n" + row +
                                          heading), lines(vek.before)
        vek.send(b"n")
        vek.expect_exact(PROMPT)
        assert not [b for b in bodies(board) if b[0] in "UDM"], command
        assert [p["pid"] for p in board.ps()] == [pid]
    assert board.peek(0x120000, spin.text_size) == spin.text

    # Unloaded, both its blocks go, and the process that ran the copy ends first.
    vek.send(b"unload spin\r")
    vek.expect_exact(b"Process %d halted due to the kill command\r\n" % pid)
    assert ("Unloading 2 files\nEnding process %d, which runs spin's code\n" % pid) \
        in lines(vek.before)
    vek.expect_exact(PROMPT)
    assert board.ps() == [] and "spin" not in names_in(board)

    # Run again, a load over the copy that is let go on unloads it whole.
    run(vek, b"load -nosyms spin.c")
    pid = int(lines(run(vek, b"run spin")).split("Process ")[1].split()[0])
    vek.send(b"ramload -nosyms t\r")
    vek.expect_exact(b"Continue? (y/[n])  ")
    vek.send(b"y")
    vek.expect_exact(b"Process %d halted due to the kill command\r\n" % pid)
    vek.expect_exact(PROMPT)
    assert "spin" not in names_in(board) and block_of(board, "t")[:3] == (8, 2, 0x120000)
    vek.kill(15)


def damaged(record, damage):
    """The S2 record (16 data bytes, its line end kept) damaged, and what vek says is wrong."""
    digit = record[12]
    other = "0" if digit != "0" else "1"
    if damage == "checksum":
        bad = record[:-3] + "00\n"
    else:
        bad = {"digit": record[:12] + other + record[13:],       # a data digit changed
               "missing": record[:12] + record[13:],             # one digit left out
               "unprintable": record[:12] + "\x01" + record[13:]}[damage]
    if damage in ("checksum", "digit"):
        body = bytes.fromhex(bad[2:-3])
        return bad, "has the checksum %s, but its bytes give %02X" % (bad[-3:-1],
                                                                     ~sum(body) & 0xFF)
    return bad, {"missing": "is shorter than its count of 20 bytes",
                 "unprintable": "has an illegal hex digit >\\x01<"}[damage]


@pytest.mark.parametrize("damage", ["checksum", "digit", "missing", "unprintable"])
def test_an_srecord_file_with_a_damaged_record_writes_nothing(board, workdir, damage):
    sound = [srecord3(0x130000 + 16 * i, bytes(range(16 * i, 16 * i + 16))) for i in range(3)]
    bad, why = damaged(sound[1], damage)
    (workdir / "bad.s19").write_text(sound[0] + bad + sound[2] + "S9030000FC\n")
    vek = vek_on(board, workdir)
    kept = board.peek(0x130000, 48)
    board.clear_log()
    shown = lines(run(vek, b"load bad.s19"))
    # One message, naming the record's own line and what is wrong with it.
    assert shown == ("load bad.s19\nDownload bad.s19 (s19 file, gdb protocol) \n"
                     "Nothing of bad.s19 is written: its record at line 2 %s\n" % why), shown
    assert bodies(board) == [], "nothing asked or written"
    assert board.peek(0x130000, 48) == kept
    vek.kill(15)
