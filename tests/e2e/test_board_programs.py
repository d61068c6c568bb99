"""Board programs as a new user writes them, built by vekc with the real toolchain and
run on boardsim from vek: a program kept in EEPROM, which copies itself to the RAM it
was linked for each time it starts; one linked to run in place, stored elsewhere;
floating point; a library and a program built against it; the kernel's own functions
by name; and the report of every fault that ends a program."""
import math
import re
import shutil
import struct
import subprocess

import pytest

from fractions import Fraction

from board_executable import Executable
from boardsim import Board
from conftest import PROMPT, run, start_vek, wait_until, where_frames
from floating_point_tables import encode_ieee

PROGRAM = """\
#include "kernel.h"

int counter = 5;
int table[3] = {1, 2, 3};
char buffer[8];
volatile int stop;
double ratio = 1.5;

int fact(int n)
{
    return n <= 1 ? 1 : n * fact(n - 1);
}

int scaled(int k)
{
    return (int)(ratio * k * 100.0);
}

__attribute__((noinline)) void inner(void)
{
    while (!stop)
        delay(5);
    counter++;
}

__attribute__((noinline)) void outer(void)
{
    inner();
}

int main(void)
{
    print("hello from the board\\n");
    outer();
    counter += table[2];
    return counter;
}
"""

LIBRARY = """\
#include "defaults.h"

int lib_base = 40;

int lib_add(int x)
{
    return lib_base + x;
}

int lib_say(const char *text)
{
    return puts(text);
}
"""

USER = """\
#include "kernel.h"

int lib_add(int x);
int lib_say(const char *text);

int twice(int x)
{
    return 2 * lib_add(x);
}

int main(void)
{
    lib_say("the library speaks");
    return twice(1);
}
"""

# A function per fault that ends a program, and the name boardsim reports for it. The
# odd address is one the compiler cannot know to be odd (one it knows it reads a word
# from byte by byte).
FAULTS = [
    ("bus_error", "return *(volatile int *)0x800000;", "bus error"),
    ("address_error", "char *volatile odd = (char *)&word + 1; return *(volatile short *)odd;",
     "address error"),
    ("illegal", '__asm__ volatile("illegal"); return 0;', "illegal instruction"),
    ("line_a", '__asm__ volatile(".short 0xa000"); return 0;', "line 1010 emulator"),
    ("line_f", '__asm__ volatile(".short 0xf000"); return 0;', "line 1111 emulator"),
    ("zero_divide", 'int r; __asm__ volatile("moveq #1,%0\\n\\tdivs.w #0,%0" : "=d"(r)); return r;',
     "zero divide"),
    # long long divisions by 0, of a dividend above 32 bits and of one below.
    ("wide_zero_divide", "volatile long long n = 1LL << 40, d = 0; return (int)(n / d);",
     "zero divide"),
    ("wide_zero_modulo", "volatile unsigned long long n = 5, d = 0; return (int)(n % d);",
     "zero divide"),
    ("chk", '__asm__ volatile("moveq #5,%%d0\\n\\tchk.w #2,%%d0" ::: "d0"); return 0;',
     "CHK instruction"),
    ("trap", '__asm__ volatile("trap #15"); return 0;', "trap 15"),
    # The trace bits: T1 traces the nop, T0 the branch.
    ("trace", '__asm__ volatile("move.w #0xA000,%%sr\\n\\tnop" ::: "cc"); return 0;', "trace"),
    ("trace_flow", '__asm__ volatile("move.w #0x6000,%%sr\\n\\tmoveq #0,%%d0\\n\\tbra.s 1f\\n\\t'
     'nop\\n1:" ::: "d0", "cc"); return 0;', "trace"),
    # T0 on a beq and a dbf taken to the next instruction, which the trace ends
    # before it runs.
    ("trace_to_next", '__asm__ volatile("move.w #0x6000,%%sr\\n\\tmoveq #0,%%d0\\n\\tbeq.w 1f\\n'
     '1:\\tillegal" ::: "d0", "cc"); return 0;', "trace"),
    ("trace_dbf_to_next", '__asm__ volatile("move.w #0x6000,%%sr\\n\\tmoveq #1,%%d0\\n\\t'
     'dbf %%d0,1f\\n1:\\tillegal" ::: "d0", "cc"); return 0;', "trace"),
    # Two of the 68020's that the CPU32 lacks: bfffo and fmove.s #1.0,fp0.
    ("bit_field", '__asm__ volatile(".short 0xedc0,0x1000" ::: "d1"); return 0;',
     "illegal instruction"),
    ("coprocessor", '__asm__ volatile(".short 0xf23c,0x4400,0x3f80,0x0000"); return 0;',
     "line 1111 emulator"),
]

# Faults inside the kernel's functions, by the function that calls one, the line that
# calls it, and what the report says the kernel function could not reach.
KERNEL_FAULTS = [
    ("print_nowhere", "print_nowhere()", "nothing mapped at 00800000"),
    ("length_past_ram", "length_past_ram((char *)0x17fff0)",
     "the string at 0017fff0 runs past mapped memory at 00180000"),
]
KERNEL_FAULT_SOURCE = """\
int print_nowhere(void)
{
    return print((const char *)0x800000) + 1;
}

int length_past_ram(char *text)
{
    int i;
    for (i = 0; i < 16; i++)
        text[i] = 'x';
    return strlen(text) + 1;
}

"""

EEPROM_FREE = 0x25000
RAM_LINKED = 0x120000

# A program that counts for ever, under its own name and step.
COUNTER = """\
#include "kernel.h"

int %(name)s_count;

int main(void)
{
    for (;;) {
        %(name)s_count += %(step)d;
        delay(5);
    }
}
"""

# Ordinary C that needs a few KiB of stack (a local array of 1500 ints, a recursion
# 60 deep), and then a recursion without end.
DEEP = """\
int big_local(void)
{
    volatile int a[1500];
    int i, sum = 0;
    for (i = 0; i < 1500; i++)
        a[i] = i;
    for (i = 0; i < 1500; i++)
        sum += a[i];
    return sum;
}

int sum_down(int n)
{
    volatile int pad[16];
    pad[0] = n;
    return n == 0 ? 0 : pad[0] + sum_down(n - 1);
}

int bottomless(int n)
{
    volatile int room[32];
    room[0] = n;
    return n < 0 ? 0 : bottomless(n + 1) + room[0];
}

int main(void)
{
    if (big_local() != 1124250 || sum_down(60) != 1830)
        return 1;
    return bottomless(0);
}
"""

# A store of a word at an odd address, four instructions into its function.
PROBE = """\
short word[2];

int probe(char *p)
{
    int k = p[0];
    k += 3;
    *(volatile short *)(p + 1) = (short)k;
    return k;
}

int main(void)
{
    return 0;
}
"""


def shown(vek, line):
    """What vek printed for a typed line, after its echo, with plain line ends."""
    out = run(vek, line.encode("latin-1"))
    return out.split(b"\n", 1)[1].replace(b"\r\n", b"\n").decode("latin-1")


def built(vek, command):
    out = shown(vek, command)
    assert "Errors" not in out and "Read " in out, out
    return out


def started(vek, name):
    """Runs a program with the board's run until its report: the report, and what
    came before it."""
    vek.send(b"run %s\r" % name.encode())
    vek.expect(rb"Process 2 (finished|halted due to [^\r]*)\r\n")
    report, before = vek.match.group(1).decode(), vek.before.decode("latin-1")
    vek.expect_exact(PROMPT)
    return report, before


@pytest.fixture
def board():
    with Board() as b:
        yield b


@pytest.fixture
def start(board, tmp_path):
    """start(files) writes the sources and starts vek among them, once the board has
    told its kernel."""
    children = []

    def starter(files):
        for name, text in files.items():
            (tmp_path / name).write_text(text)
        child = start_vek("-port", board.path, cwd=str(tmp_path), timeout=60)
        board.wait_for(lambda e: e.body == "wkn" and e.status == "new")
        children.append(child)
        return child

    yield starter
    for child in children:
        child.terminate(force=True)
        child.close()


def test_a_program_kept_in_eeprom_runs_from_the_ram_it_was_linked_for(board, start, tmp_path):
    vek = start({"prog.c": PROGRAM})
    loaded = built(vek, "load prog.c")
    assert "not classified" not in loaded
    prog = Executable(tmp_path / "prog")
    assert prog.entry == RAM_LINKED
    stored = prog.text + prog.data
    assert board.peek(EEPROM_FREE, len(stored)) == stored

    for start_count in (1, 2):
        vek.send(b"run prog\r")
        vek.expect_exact(b"hello from the board\r\n")
        # Halted, its frames are those of the copy in RAM, named by the symbols load
        # read, below the kernel's delay it waits in; the start-up code that called
        # main is no function of the program or the kernel, and the walk ends at a
        # frame pointer of 0.
        vek.send(b"\x03")
        vek.expect_exact(b"Process 2 halted due to interrupt\r\n")
        vek.expect_exact(PROMPT)
        frames = where_frames(shown(vek, "where 2"))
        assert [name for _, _, name in frames] == \
            ["delay", "inner", "outer", "main", None, None], frames
        assert prog.symbols["__start"] < frames[4][1] < prog.symbols["___crt0_exit"], frames
        assert frames[5] == (0, 0, None), frames
        # Each start begins afresh: initialised data from EEPROM, the bss cleared.
        assert shown(vek, "counter") == "<int> 5\n"
        assert shown(vek, "stop = 1") == "<int> 1\n"
        vek.send(b"cont\r")
        vek.expect_exact(b"Process 2 finished\r\n")
        vek.expect_exact(PROMPT)
        assert shown(vek, "counter") == "<int> 9\n"
        assert shown(vek, "counter = 77") == "<int> 77\n"

    assert shown(vek, "fact(6)") == "<int> 720\n"
    assert shown(vek, "table[1] + buffer[0]") == "<int> 2\n"
    assert shown(vek, "scaled(3)") == "<int> 450\n"
    assert board.peek(RAM_LINKED, prog.text_size) == prog.text
    assert board.peek(EEPROM_FREE, len(stored)) == stored, "the program never writes EEPROM"
    assert board.ps() == []


def test_a_program_kept_in_eeprom_ends_the_one_running_in_its_ram_before_it_starts(
        board, start, tmp_path):
    vek = start({"%s.c" % name: COUNTER % dict(name=name, step=step)
                 for name, step in (("counter", 1), ("other", 2), ("apart", 3))})
    for command in ("load counter.c", "load other.c", "load VEK_CODE_ADDR=0x130000 apart.c"):
        built(vek, command)
    other = Executable(tmp_path / "other")
    assert Executable(tmp_path / "counter").entry == other.entry == RAM_LINKED

    def run_board(name, pid, ends=None):
        """The board's run; the report of the process it ends comes before or after
        the prompt of the command's end, and a prompt follows it."""
        vek.send(b"run %s\r" % name.encode())
        vek.expect_exact(b"Process %d started: %s at " % (pid, name.encode()))
        if ends is not None:
            vek.expect_exact(b"Process %d halted due to process %d (%s) starting over its RAM\r\n"
                             % (ends, pid, name.encode()))
        vek.expect_exact(PROMPT)

    run_board("counter", 2)
    run_board("apart", 3)
    assert [p["name"] for p in board.ps()] == ["counter", "apart"], "apart has RAM of its own"
    run_board("other", 4, ends=2)
    assert [(p["pid"], p["name"]) for p in board.ps()] == [(3, "apart"), (4, "other")]
    assert wait_until(lambda: board.peek(RAM_LINKED, other.text_size) == other.text)
    assert wait_until(lambda: shown(vek, "other_count") != "<int> 0\n")
    # Started again, a program ends its own earlier run the same way.
    run_board("other", 2, ends=4)
    assert [(p["pid"], p["name"]) for p in board.ps()] == [(2, "other"), (3, "apart")]


def test_ordinary_c_fits_a_process_stack_and_an_overflow_ends_only_its_process(
        board, start, tmp_path):
    vek = start({"counter.c": COUNTER % dict(name="counter", step=1), "deep.c": DEEP})
    built(vek, "load counter.c")
    built(vek, "load VEK_CODE_ADDR=0x130000 deep.c")
    count_at = Executable(tmp_path / "counter").symbols["_counter_count"]
    deep = Executable(tmp_path / "deep").symbols
    vek.send(b"run counter\r")
    vek.expect_exact(b"Process 2 started: counter at ")
    vek.expect_exact(PROMPT)
    # Process 3's stack lies right above process 2's, which it overflows into.
    vek.send(b"run deep\r")
    vek.expect_exact(b"Process 3 started: deep at ")
    vek.expect(rb"Process 3 halted due to stack overflow at ([0-9a-f]{8})\r\n")
    faulting = int(vek.match.group(1), 16)
    assert deep["_bottomless"] <= faulting < deep["_main"]
    vek.expect_exact(PROMPT)
    assert [(p["pid"], p["name"]) for p in board.ps()] == [(2, "counter")]
    count = board.peek(count_at, 4)
    assert wait_until(lambda: board.peek(count_at, 4) != count), "process 2 counts on"
    assert "Read " in shown(vek, "file -f counter")
    frames = shown(vek, "where 2").splitlines()
    assert any("(main)" in f for f in frames) and frames[-1].startswith("FP= 00000000"), \
        "its frames are whole, down to the outermost: %r" % frames


# A parent that shares a buffer on its stack with the processes it spawns, whose
# stacks lie one slot above its own, and children that write below their stacks'
# bottoms or take their stack pointers there.
SHARING = """\
#include "kernel.h"

volatile unsigned *shared;
unsigned child_bottom;
volatile unsigned parent_rounds, child_sp;

/* Its stack pointer a few bytes above its bottom, as deep recursion leaves it, the
   child stores through a pointer into its parent's buffer, just below. */
void share(void)
{
    __asm__ volatile("move.l %%sp,%%a1\\n\\tmove.l %0,%%sp\\n\\tmove.l %1,(%2)\\n\\t"
                     "move.l %%a1,%%sp"
                     : : "a"(child_bottom + 8), "d"(0x5EA5EA5E), "a"(shared) : "a1", "memory");
}

/* Far below the stack, at offsets from a stack pointer that stays on it. */
void indexed(void)
{
    __asm__ volatile("move.l %%sp,%0\\n\\tmove.l #0xBAD0BAD0,(0,%%sp,%1.l)"
                     : "=m"(child_sp) : "d"(-8256) : "memory");
}

void displaced(void)
{
    __asm__ volatile("move.l %%sp,%0\\n\\tmove.l #0xBAD0BAD0,(-8300,%%sp)"
                     : "=m"(child_sp) : : "memory");
}

/* A frame linked across the bottom, then the same indexed store. */
void linked(void)
{
    __asm__ volatile("move.l %0,%%sp\\n\\t.globl linked_link\\nlinked_link:\\t"
                     "link.w %%a6,#-16\\n\\tmove.l #0xBAD0BAD0,(0,%%sp,%1.l)"
                     : : "a"(child_bottom + 8), "d"(-8256) : "memory");
}

int main(void)
{
    volatile unsigned buffer[256];
    shared = &buffer[255];
    for (;;) {
        parent_rounds++;
        delay(5);
    }
}
"""

# The default board's Stacks block, a 32nd of it for each process.
STACKS, SLOT = 0x0C4000, 0x2000


def running_parent(vek, board, tmp_path, name):
    """The program name.c built and run as process 2: its symbols, a reader of a board word
    and of the rounds it counts in parent_rounds."""
    built(vek, "load %s.c" % name)
    symbols = Executable(tmp_path / name).symbols
    word = lambda address: struct.unpack(">I", board.peek(address, 4))[0]
    rounds = lambda: word(symbols["_parent_rounds"])
    vek.send(b"run %s\r" % name.encode())
    vek.expect_exact(b"Process 2 started: %s at " % name.encode())
    vek.expect_exact(PROMPT)
    return symbols, word, rounds


def spawned(vek, board, rounds, function, report):
    """The function spawned at the prompt as process 3, beside process 2, which counts
    its rounds: it ends with the report, and process 2 runs on."""
    count = rounds()
    vek.send(b"spawn(%s)\r" % function.encode())
    vek.expect_exact(b"<int> 3\r\n")
    vek.expect(rb"Process 3 (finished|halted due to [^\r]*)\r\n")
    assert vek.match.group(1).decode() == report, function
    vek.expect_exact(PROMPT)
    assert [p["pid"] for p in board.ps()] == [2]
    assert wait_until(lambda: rounds() != count), "process 2 runs on"


def test_a_stack_overflows_when_its_pointer_leaves_it_and_a_write_below_it_is_the_codes_own(
        board, start, tmp_path):
    vek = start({"sharing.c": SHARING})
    symbols, word, rounds = running_parent(vek, board, tmp_path, "sharing")
    bottom = STACKS + 3 * SLOT
    assert shown(vek, "child_bottom = 0x%x" % bottom) == "<unsigned int> %d\n" % bottom
    assert wait_until(lambda: word(symbols["_shared"]) != 0)
    shared = word(symbols["_shared"])
    assert bottom - 64 < shared < bottom, "the parent's buffer lies just below process 3's stack"

    def child(function, report):
        spawned(vek, board, rounds, function, report)

    # Through a pointer from a stack pointer near the bottom: the code's own write.
    child("share", "finished")
    assert word(shared) == 0x5EA5EA5E
    # At offsets from a stack pointer on its stack: wild writes, made as on the CPU32,
    # here into the parent's buffer.
    for function, offset in (("indexed", -8256), ("displaced", -8300)):
        child(function, "finished")
        written = word(symbols["_child_sp"]) + offset
        assert shared - 1020 <= written <= shared, "within the buffer"
        assert word(written) == 0xBAD0BAD0, function
    # The frame linked across the bottom overflows at the link, which leaves nothing
    # of its write, and the store after it is never made.
    board.poke(bottom + 4, b"\x11\x22\x33\x44")
    far = bottom + 8 - 4 - 16 - 8256
    before = board.peek(far, 4)
    child("linked", "halted due to stack overflow at %08x" % symbols["_linked_link"])
    assert board.peek(bottom + 4, 4) == b"\x11\x22\x33\x44"
    assert board.peek(far, 4) == before


# A parent whose stack holds a buffer of canaries, and children whose stack
# pointers dip 9000 bytes down, below their 8 KiB stacks into the parent's buffer,
# over instructions that the board runs itself (trapv, writes of the status
# register, chk2): some come back touching nothing, others push a word there.
DIPS = """\
#include "kernel.h"

volatile unsigned *buffer_at;
volatile unsigned parent_rounds, child_sp;
const int bounds[2] = {-1, 1};

#define DIP(name, between, after)                                                   \\
    void name(void)                                                                 \\
    {                                                                               \\
        __asm__ volatile("move.l %%sp,%%a1\\n\\tmove.l %%sp,%0\\n\\t"                    \\
                         ".globl " #name "_dip\\n" #name "_dip:\\t"                    \\
                         "lea -9000(%%sp),%%sp\\n\\t" between "\\n\\t" after            \\
                         "\\n\\tmove.l %%a1,%%sp"                                        \\
                         : "=m"(child_sp) : : "a1", "d0", "cc", "memory");           \\
    }

#define NEW_BLOCK "bra.s 1f\\n\\tnop\\n1:\\t"
#define CHK2 "moveq #0,%%d0\\n\\tchk2.l bounds,%%d0"
#define PUSH "move.l #0xBAD0BAD0,-(%%sp)"
#define BACK "lea 9000(%%sp),%%sp"

DIP(overflow_after_trapv, NEW_BLOCK "trapv", PUSH)
DIP(overflow_after_ori, NEW_BLOCK "ori.w #0x0700,%%sr", PUSH)
DIP(overflow_after_chk2, CHK2, PUSH)
DIP(dip_over_trapv, "trapv", BACK)
DIP(dip_over_ori_andi, "ori.w #0x0700,%%sr\\n\\tandi.w #0xF8FF,%%sr", BACK)
DIP(dip_over_chk2, CHK2, BACK)

int main(void)
{
    volatile unsigned buffer[512];
    int i;
    for (i = 0; i < 512; i++)
        buffer[i] = 0xCA11AB1E;
    buffer_at = buffer;
    for (;;) {
        parent_rounds++;
        delay(5);
    }
}
"""


def test_a_stack_pointer_below_its_stack_over_what_the_board_runs_itself_overflows_once_it_touches(
        board, start, tmp_path):
    vek = start({"dips.c": DIPS})
    symbols, word, rounds = running_parent(vek, board, tmp_path, "dips")
    assert wait_until(lambda: word(symbols["_buffer_at"]) != 0)
    buffer = word(symbols["_buffer_at"])
    canaries = lambda: board.peek(buffer, 2048) == b"\xCA\x11\xAB\x1E" * 512
    assert canaries()
    # Back before anything below is touched: no harm done.
    for function in ("dip_over_trapv", "dip_over_ori_andi", "dip_over_chk2"):
        spawned(vek, board, rounds, function, "finished")
        assert canaries(), function
    # A push down there overflows at the lea that went there, and nothing is written.
    for function in ("overflow_after_trapv", "overflow_after_ori", "overflow_after_chk2"):
        spawned(vek, board, rounds, function,
                "halted due to stack overflow at %08x" % symbols["_%s_dip" % function])
        pushed = word(symbols["_child_sp"]) - 9000 - 4
        assert buffer <= pushed < buffer + 2048, "the push would land in the parent's buffer"
        assert canaries(), function


def test_ctrl_c_ends_the_call_typed_beside_a_running_program_and_leaves_the_program(
        board, start, tmp_path):
    vek = start({"counter.c": COUNTER % dict(name="counter", step=1)})
    built(vek, "load counter.c")
    count_at = Executable(tmp_path / "counter").symbols["_counter_count"]
    vek.send(b"run counter\r")
    vek.expect_exact(b"Process 2 started: counter at ")
    vek.expect_exact(PROMPT)
    # Process 2 is busy, so the call runs in the kernel's slot 0.
    vek.send(b"delay(6000)\r")
    assert wait_until(lambda: [(p["pid"], p["kind"], p["name"]) for p in board.ps()] ==
                      [(0, "call", "delay"), (2, "program", "counter")])
    vek.send(b"\x03")
    vek.expect_exact(b"[BREAK]")
    vek.expect_exact(b"Process 0 halted due to interrupt\r\n")
    vek.expect_exact(PROMPT)
    processes = shown(vek, "ps").splitlines()
    assert len(processes) == 2 and processes[1].split()[:2] == ["2", "running"], processes
    assert processes[1].endswith("counter"), processes
    count = board.peek(count_at, 4)
    assert wait_until(lambda: board.peek(count_at, 4) != count), "process 2 counts on"
    # With no call of the prompt's running, Ctrl-C halts process 2, as before.
    vek.send(b"\x03")
    vek.expect_exact(b"Process 2 halted due to interrupt\r\n")
    vek.expect_exact(PROMPT)
    assert [(p["pid"], p["state"]) for p in board.ps()] == [(2, "stopped")]


def test_a_program_linked_to_run_in_place_does_not_run_elsewhere(board, start, tmp_path):
    vek = start({"prog.c": PROGRAM})
    built(vek, "romload -addr 26000 VEK_LINK_SCRIPT=romcode.ld VEK_CODE_ADDR=0x25000 prog.c")
    prog = Executable(tmp_path / "prog")
    assert prog.entry == EEPROM_FREE
    linked_place = board.peek(EEPROM_FREE, prog.text_size + prog.data_size)
    ram = board.peek(RAM_LINKED, 0x100)
    report, output = started(vek, "prog")
    assert report == "finished" and "hello from the board" not in output
    assert board.peek(EEPROM_FREE, prog.text_size + prog.data_size) == linked_place
    assert board.peek(RAM_LINKED, 0x100) == ram


def disassembly(prog, tmp_path):
    """The program's text as the cross binutils read it: (address, instruction) pairs."""
    objdump = shutil.which("m68k-linux-gnu-objdump")
    assert objdump, "the cross binutils are part of the toolchain"
    text = tmp_path / "text.bin"
    text.write_bytes(prog.text)
    listing = subprocess.run([objdump, "-D", "-b", "binary", "-m", "m68k:cpu32",
                              "--adjust-vma=0x%x" % prog.entry, str(text)],
                             check=True, capture_output=True, text=True).stdout
    return [(int(address, 16), instruction) for address, instruction in
            re.findall(r"^\s*([0-9a-f]+):\s+(?:[0-9a-f]{4} )+\s*(\S.*)$", listing, re.M)]


def test_a_fault_is_reported_at_the_instruction_that_faulted(board, start, tmp_path):
    vek = start({"probe.c": PROBE})
    built(vek, "ramload probe.c")
    prog = Executable(tmp_path / "probe")
    begin, end = prog.symbols["_probe"], prog.symbols["_main"]
    stores = [address for address, instruction in disassembly(prog, tmp_path)
              if begin <= address < end and re.match(r"movew %d\d,%a\d@", instruction)]
    assert len(stores) == 1 and stores[0] > begin, stores
    vek.send(b"probe((char *)word)\r")
    vek.expect_exact(b"Process 2 halted due to address error at %08x\r\n" % stores[0])
    # The reported address read as the README has it, in the ELF kept beside.
    elf, address = str(tmp_path / "probe.elf"), "%x" % stores[0]
    listing = subprocess.run(["m68k-linux-gnu-objdump", "-d", "--start-address=0x" + address, elf],
                             check=True, capture_output=True, text=True).stdout
    assert re.search(r"^\s*%x:\s+(?:[0-9a-f]{4} )+\s*movew %%d\d,%%a\d@" % stores[0], listing,
                     re.M), listing
    place = subprocess.run(["m68k-linux-gnu-addr2line", "-f", "-e", elf, "0x" + address],
                           check=True, capture_output=True, text=True).stdout
    assert place == "probe\nprobe.c:7\n", "the store's function and line"
    vek.expect_exact(PROMPT)
    assert [shown(vek, "word[%d]" % i) for i in (0, 1)] == ["<short int> 0\n"] * 2, \
        "the faulting store wrote nothing"


# A bfffo, which the CPU32 lacks (the assembler refuses it for the CPU32, so its
# words are written out), a few instructions into its function.
BFFFO = b"\xed\xc0\x10\x00"
LOWEST = """\
__attribute__((noinline)) int lowest(int x)
{
    int first;
    x |= 1;
    __asm__ volatile("move.l %1,%%d0\\n\\t.short 0xedc0,0x1000\\n\\tmove.l %%d1,%0"
                     : "=d"(first) : "d"(x) : "d0", "d1");
    return first;
}

int main(void)
{
    return lowest(8);
}
"""


def test_an_instruction_the_cpu32_lacks_halts_the_program_at_it(board, start, tmp_path):
    vek = start({"lowest.c": LOWEST})
    built(vek, "ramload lowest.c")
    prog = Executable(tmp_path / "lowest")
    offset = prog.text.find(BFFFO)
    assert offset > 0 and prog.text.find(BFFFO, offset + 1) < 0
    assert prog.entry + offset > prog.symbols["_lowest"]
    for typed in (b"lowest(12)\r", b"run lowest\r"):
        vek.send(typed)
        vek.expect_exact(b"Process 2 halted due to illegal instruction at %08x\r\n"
                         % (prog.entry + offset))
        vek.expect_exact(PROMPT)
    assert shown(vek, "1 + 1") == "<int> 2\n"


def double_bits(x):
    return struct.unpack(">Q", struct.pack(">d", x))[0]


def float_bits(x):
    """The float nearest to x; infinity beyond the largest."""
    try:
        return struct.unpack(">I", struct.pack(">f", x))[0]
    except OverflowError:
        return 0xFF800000 if x < 0 else 0x7F800000


def of_float(bits):
    return struct.unpack(">f", struct.pack(">I", bits))[0]


def truncated(x, low, high):
    """x towards zero as an integer, out of range saturated to the nearer end."""
    if math.isinf(x):
        return high if x > 0 else low
    return min(max(math.trunc(x), low), high)


# Integers at the edges of a float's 24 bits and a double's 53, and of 2^31, 2^32,
# 2^63 and 2^64: ties to either side, a tie broken by a 1 further down (in a 64-bit
# one's low word too), and the largest that round up to the next power of two.
EDGE_INTEGERS = [
    2 ** 24 - 1, 2 ** 24, 2 ** 24 + 1, 2 ** 24 + 2, 2 ** 24 + 3, 2 ** 25 + 2, 2 ** 25 + 6,
    2 ** 31 - 1, 2 ** 31 - 64, 2 ** 31 - 65, 2 ** 31, 2 ** 31 + 128, 2 ** 31 + 384,
    2 ** 32 - 1, 2 ** 32 - 128, 2 ** 32 - 129, 2 ** 40 + 2 ** 16, 2 ** 40 + 2 ** 16 + 1,
    2 ** 40 + 3 * 2 ** 16, 2 ** 53 - 1, 2 ** 53, 2 ** 53 + 1, 2 ** 53 + 3, 2 ** 54 + 2,
    2 ** 54 + 6, 2 ** 62 + 2 ** 9 + 1, 2 ** 63 - 1, 2 ** 63 - 2 ** 10, 2 ** 63 - 2 ** 10 - 1,
    2 ** 63, 2 ** 63 + 2 ** 10, 2 ** 63 + 2 ** 10 + 1, 2 ** 63 + 3 * 2 ** 10, 2 ** 64 - 2 ** 11,
    2 ** 64 - 2 ** 10 - 1, 2 ** 64 - 2 ** 10, 2 ** 64 - 1]

# Float and double conversions of NaNs, signaling and quiet, as the 68881 makes them
# (m68k-linux-gnu-gcc-12's code run by qemu-m68k): quiet, with their sign and the top
# of their payload.
FLOAT_NANS_WIDENED = [(0x7FA6A23E, 0x7FFCD447C0000000), (0xFFA00001, 0xFFFC000020000000),
                      (0x7F800001, 0x7FF8000020000000), (0x7FC00001, 0x7FF8000020000000),
                      (0xFF912345, 0xFFFA2468A0000000)]
DOUBLE_NANS_NARROWED = [(0x7FF4D447C0000000, 0x7FE6A23E), (0xFFF0000000000001, 0xFFC00000),
                        (0x7FF0000080000000, 0x7FC00004), (0x7FF8000000000005, 0x7FC00000),
                        (0xFFF123456789ABCD, 0xFFC91A2B)]


def edge_checks():
    """The edge integers as floats and doubles of every integer type that holds
    them, rounded from exact fractions, and values at the edges of each integer's
    range as floats and doubles made integers."""
    ranges = [(0, 4, -(1 << 31), (1 << 31) - 1), (1, 5, 0, (1 << 32) - 1),
              (2, 6, -(1 << 63), (1 << 63) - 1), (3, 7, 0, (1 << 64) - 1)]
    checks = []
    for to_double, to_float, low, high in ranges:
        bits = 32 if high < 1 << 32 else 64
        for v in EDGE_INTEGERS + [-v for v in EDGE_INTEGERS]:
            if low <= v <= high:
                value = Fraction(v)
                checks += [(to_double, v & ((1 << bits) - 1), encode_ieee(value, 52, 11)),
                           (to_float, v & ((1 << bits) - 1), encode_ieee(value, 23, 8))]
    edges = [2.0 ** 31 - 0.5, 2.0 ** 31, -(2.0 ** 31) - 0.5, -(2.0 ** 31) - 1, 2.0 ** 32 - 0.5,
             2.0 ** 32, 2.0 ** 63 - 1024, 2.0 ** 63, -(2.0 ** 63) - 2048, 2.0 ** 64 - 2048,
             2.0 ** 64, 2.0 ** 53 + 2, -(2.0 ** 53) - 2, 0.99999, -0.99999]
    float_edges = [of_float(float_bits(x)) for x in
                   (2.0 ** 31 - 128, 2.0 ** 32 - 256, 2.0 ** 63 - 2 ** 39, 2.0 ** 64 - 2 ** 40,
                    2.0 ** 24 + 2, -(2.0 ** 24) - 2, -0.0, 2.0 ** -149)]
    for kinds, values in (((8, 9, 10, 11), edges), ((12, 13, 14, 15), float_edges)):
        for x in values:
            bits = double_bits(x) if kinds[0] == 8 else float_bits(x)
            checks += [(kinds[0], bits, truncated(x, -(1 << 31), (1 << 31) - 1) & ((1 << 32) - 1)),
                       (kinds[1], bits, truncated(x, 0, (1 << 32) - 1)),
                       (kinds[2], bits, truncated(x, -(1 << 63), (1 << 63) - 1) & ((1 << 64) - 1)),
                       (kinds[3], bits, truncated(x, 0, (1 << 64) - 1))]
    checks += [(16, f, d) for f, d in FLOAT_NANS_WIDENED]
    checks += [(17, d, f) for d, f in DOUBLE_NANS_NARROWED]
    return checks


def conversion_checks():
    """(kind, input bits, expected bits) for the board's conversions; the kinds are
    the cases of convert() in CONVERSIONS."""
    s32 = [0, 1, -1, 3, -7, 100, 123456789, -123456789, 16777217, -16777219, 2147483647,
           -2147483648]
    u32 = [0, 1, 0x80000000, 0xFFFFFFFF, 4000000001]
    s64 = [0, -1, 1 << 53, (1 << 53) + 1, -(1 << 62), (1 << 63) - 1, -(1 << 63), 0x1234567800000]
    u64 = [0, 1 << 63, (1 << 64) - 1, 12345678901234567000]
    doubles = [0.0, -0.0, 0.5, -0.5, 1.9999, -1.9999, 2147483647.9, -2147483648.9, 3e9, -3e9,
               1e300, -1e300, math.inf, -math.inf, 4294967295.5, 5e9, 9.2e18, -9.2e18, 1.8e19,
               2.0 ** 63, -(2.0 ** 63), 1e-310]
    floats = [of_float(float_bits(x)) for x in
              (0.0, 0.75, -0.75, 123.5, -123.5, 3e9, -3e9, 1e20, 16777216.0, 2.0 ** 31,
               -(2.0 ** 31), math.inf, 0.1, 1e-40, 1.4e-45)]
    narrowed = [0.1, -2.5, 1e-40, 1.401298464324817e-45, 7e-46, 2.0 ** -150,
                2.0 ** -150 * 1.0000001, 1 + 2.0 ** -24, 1 + 3 * 2.0 ** -24,
                3.4028234663852886e38, 1e39, -1e39, math.inf, 1e-320]
    m32, m64 = (1 << 32) - 1, (1 << 64) - 1
    checks = []
    for i in s32:
        checks += [(0, i & m32, double_bits(float(i))), (4, i & m32, float_bits(float(i)))]
    for u in u32:
        checks += [(1, u, double_bits(float(u))), (5, u, float_bits(float(u)))]
    for i in s64:
        checks += [(2, i & m64, double_bits(float(i))), (6, i & m64, float_bits(float(i)))]
    for u in u64:
        checks += [(3, u, double_bits(float(u))), (7, u, float_bits(float(u)))]
    for x in doubles:
        bits = double_bits(x)
        checks += [(8, bits, truncated(x, -(1 << 31), (1 << 31) - 1) & m32),
                   (9, bits, truncated(x, 0, m32)),
                   (10, bits, truncated(x, -(1 << 63), (1 << 63) - 1) & m64),
                   (11, bits, truncated(x, 0, m64))]
    for x in floats:
        bits = float_bits(x)
        checks += [(12, bits, truncated(x, -(1 << 31), (1 << 31) - 1) & m32),
                   (13, bits, truncated(x, 0, m32)),
                   (14, bits, truncated(x, -(1 << 63), (1 << 63) - 1) & m64),
                   (15, bits, truncated(x, 0, m64)),
                   (16, bits, double_bits(x))]
    for x in narrowed:
        checks.append((17, double_bits(x), float_bits(x)))
    for x, cubed in ((1.5, 3.375), (-2.0, -8.0)):
        checks.append((18, double_bits(x), double_bits(cubed)))
    for x, inverse_square in ((2.0, 0.25), (0.5, 4.0)):
        checks.append((19, double_bits(x), double_bits(inverse_square)))
    return checks + edge_checks()


CONVERSIONS = """\
typedef unsigned long long u64;

struct check {
    int kind;
    u64 in, out;
};

static const struct check checks[] = {
%s
};

int first_bad; /* the first failing check's index + 1 */

static u64 convert(int kind, u64 in)
{
    union { double d; u64 u; } d;
    union { float f; unsigned u; } f;
    d.u = in;
    f.u = (unsigned)in;
    switch (kind) {
    case 0: d.d = (int)in; return d.u;
    case 1: d.d = (unsigned)in; return d.u;
    case 2: d.d = (long long)in; return d.u;
    case 3: d.d = in; return d.u;
    case 4: f.f = (int)in; return f.u;
    case 5: f.f = (unsigned)in; return f.u;
    case 6: f.f = (long long)in; return f.u;
    case 7: f.f = in; return f.u;
    case 8: return (unsigned)(int)d.d;
    case 9: return (unsigned)d.d;
    case 10: return (u64)(long long)d.d;
    case 11: return (u64)d.d;
    case 12: return (unsigned)(int)f.f;
    case 13: return (unsigned)f.f;
    case 14: return (u64)(long long)f.f;
    case 15: return (u64)f.f;
    case 16: d.d = f.f; return d.u;
    case 17: f.f = (float)d.d; return f.u;
    case 18: d.d = __builtin_powi(d.d, 3); return d.u;
    case 19: d.d = __builtin_powi(d.d, -2); return d.u;
    }
    return 0;
}

int failures(void)
{
    int i, bad = 0;
    for (i = 0; i < (int)(sizeof checks / sizeof checks[0]); i++)
        if (convert(checks[i].kind, checks[i].in) != checks[i].out) {
            if (!first_bad)
                first_bad = i + 1;
            bad++;
        }
    return bad;
}

int main(void)
{
    return failures();
}
"""


def test_floating_point_builds_and_converts_as_the_host_does(board, start):
    checks = conversion_checks()
    rows = ",\n".join("    {%d, 0x%XULL, 0x%XULL}" % check for check in checks)
    vek = start({"conv.c": CONVERSIONS % rows})
    built(vek, "load conv.c")
    assert started(vek, "conv")[0] == "finished"
    failed = shown(vek, "failures()")
    if failed != "<int> 0\n":
        index = int(shown(vek, "first_bad").split()[1]) - 1
        pytest.fail("%s checks failed, the first: %r" % (failed.strip(), checks[index]))


def test_a_library_and_a_program_built_against_it(board, start, tmp_path):
    vek = start({"mylib.c": LIBRARY, "user.c": USER})
    built(vek, "load CRT0=libcrt0_332.o CODE_ADDR=0x140000 mylib.c")
    library = Executable(tmp_path / "mylib")
    assert not {"__start", "_main", "___crt0_exit"} & set(library.symbols)
    # Its start sets it up, here by copying it from EEPROM to its RAM.
    assert started(vek, "mylib")[0] == "finished"
    assert shown(vek, "lib_add(2)") == "<int> 42\n"

    # The library named bare in the current directory, as a build against it takes it.
    loaded = built(vek, "load LIB=mylib user.c")
    assert "(kernel= simkernel, lib= mylib, addr 0x120000)" in loaded
    assert "Adding dependencies: user 0, mylib %x, simkernel" % library.checksum in loaded
    report, output = started(vek, "user")
    assert report == "finished" and "the library speaks\r\n" in output
    assert shown(vek, "twice(3)") == "<int> 86\n"
    assert shown(vek, "lib_base = 100") == "<int> 100\n"
    assert shown(vek, "twice(1)") == "<int> 202\n"


def test_the_kernels_functions_are_called_by_name(board, start, root):
    vek = start({})
    read = shown(vek, "file -f simkernel")
    assert "Read " in read and "not classified" not in read, read
    assert shown(vek, "add(2, 3)") == "<int> 5\n"
    assert shown(vek, 'print("hi\\n")') == "hi\n<int> 3\n"
    # The types kernel.h gives board programs, the C library's for strlen.
    assert "\nunsigned int strlen(const char *s);\n" in (root / "332lib" / "kernel.h").read_text()
    assert shown(vek, "strlen") == "<func returning <unsigned int>> at 0x10c0\n"
    assert shown(vek, 'strlen("four")') == "<unsigned int> 4\n"


def placed(elf, address):
    """The function and file that addr2line and objdump -l name for the address in
    the ELF kept beside a program, as the README has them."""
    where = subprocess.run(["m68k-linux-gnu-addr2line", "-f", "-e", elf, "0x%x" % address],
                           check=True, capture_output=True, text=True).stdout.split("\n")
    listing = subprocess.run(["m68k-linux-gnu-objdump", "-d", "-l",
                              "--start-address=0x%x" % address,
                              "--stop-address=0x%x" % (address + 2), elf],
                             check=True, capture_output=True, text=True).stdout
    headed = re.findall(r"^(\S+)\(\):$", listing, re.M)
    assert headed == [where[0]], listing
    return where[0], where[1].split(":")[0]


def test_every_fault_that_ends_a_program_is_reported_at_the_prompt_where_it_faulted(
        board, start, tmp_path):
    # main first: the last function of the source, right before the board's libgcc in
    # the code, is one that faults.
    source = '#include "kernel.h"\n\nshort word;\n\nint main(void)\n{\n    return 0;\n}\n\n' + \
        KERNEL_FAULT_SOURCE + "".join(
            "int %s(void)\n{\n    %s\n}\n\n" % (name, body) for name, body, _ in FAULTS)
    vek = start({"faults.c": source})
    built(vek, "ramload faults.c")
    symbols = Executable(tmp_path / "faults").symbols
    own = ["_" + name for name, _, _ in FAULTS + KERNEL_FAULTS] + ["_main"]
    assert max(own, key=symbols.get) == "_" + FAULTS[-1][0]

    def holder(address):
        """The function whose code holds the address: the nearest symbol below it."""
        return max((a, name) for name, a in symbols.items() if a <= address)[1]

    def inside(name, address):
        """Whether the address lies in the function's code; a long long division
        by 0 faults in the board's libgcc."""
        held = holder(address)
        return held == "_" + name or (name.startswith("wide_") and held.startswith("___"))

    for name, _, reason in FAULTS:
        vek.send(b"%s()\r" % name.encode())
        vek.expect(rb"\r\nProcess 2 halted due to ([^\r]*) at ([0-9a-f]{8})\r\n")
        assert vek.match.group(1).decode() == reason, name
        address = int(vek.match.group(2), 16)
        assert inside(name, address), name
        # binutils name the routine of the board's libgcc that a long long division
        # faults in, not the source's last function, and know no file of it.
        held = holder(address)
        assert placed(str(tmp_path / "faults.elf"), address) == (
            held[1:], "faults.c" if held in own else "??"), name
        vek.expect_exact(PROMPT)
    # In a kernel function: the report names its call.
    for name, line, why in KERNEL_FAULTS:
        vek.send(line.encode() + b"\r")
        vek.expect(rb"\r\nProcess 2 halted due to bus error in \w+ called at ([0-9a-f]{8}) "
                   rb"\(([^\r]*)\)\r\n")
        assert vek.match.group(2).decode() == why, line
        assert inside(name, int(vek.match.group(1), 16)), line
        vek.expect_exact(PROMPT)
    assert shown(vek, "1 + 1") == "<int> 2\n"
