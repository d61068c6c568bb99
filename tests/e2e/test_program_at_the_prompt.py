"""A C program built with vekc and loaded onto boardsim, used from the prompt as a
developer at the bench uses it: a recursive function called by name, globals and a
struct member read and written by name, a function that prints on the console,
then main started from the prompt, stopped with Ctrl-C, walked with where and let
go on with cont until it reports its end. Calls piped in right after the
program is run, each value and fault under its own line. A program built again after an edit,
whose constants and types take their new values. And the values of a program built with
-O2: results narrower than int as their types give them, a struct with an
unnamed bit-field, and long long refused with its way around. And a program's
_Bool, enum, long and narrow globals and functions used at the prompt as the
board's gcc computes them, built at -O0, -O and -O2."""
import re

import pytest

from boardsim import Board
from conftest import PROMPT, run, start_vek, wait_until, where_frames
from test_console_port import script_run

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


def vek_beside(board, directory, name, source):
    """vek on the board in the directory that holds the source, once the board has
    answered its start-up queries."""
    (directory / name).write_text(source)
    child = start_vek("-port", board.path, cwd=str(directory), timeout=60)
    board.wait_for(lambda e: e.body == "wkn" and e.status == "new")
    return child


@pytest.fixture
def vek(board, tmp_path):
    child = vek_beside(board, tmp_path, "prog.c", PROGRAM)
    loaded = shown(child, "ramload prog.c")
    assert "Errors" not in loaded and "Read " in loaded, loaded
    yield child
    child.terminate(force=True)
    child.close()


# gcc -O2 returns x as it came for these: the bits of %d0 above a result are x's.
NARROW = """\
typedef unsigned short uint16_t;

uint16_t f16(unsigned x) { return x; }
signed char fs8(unsigned x) { return x; }
short fs16(unsigned x) { return x; }
unsigned char fu8(unsigned x) { return x; }

const unsigned char digits[] = "123456789";

uint16_t crc16(const unsigned char *p, unsigned n)
{
    uint16_t crc = 0xFFFF;
    while (n--) {
        crc ^= (uint16_t)(*p++ << 8);
        for (int i = 0; i < 8; i++)
            crc = crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    return crc;
}

struct reg { int x:4; int :4; int y:8; } r = {3, 5};
long long big = 0x123456789LL;
long long wide(int x) { return x; }

int main(void) { return 0; }
"""

# Each row: a typed line and what it prints.
NARROW_LINES = [
    ("fs8(0x1FF)", "<signed char> -1\n"),
    ("fs16(0x18000)", "<short int> -32768\n"),
    ("f16(0x12345)", "<short unsigned int> 9029\n"),
    ("fu8(0x1FF)", "<unsigned char> 255\n"),
    ("fs8(0x1FF) < 0", "<int> 1\n"),
    ("crc16(digits, 9)", "<short unsigned int> 10673\n"),
    ("crc16(digits, 9) == 10673", "<int> 1\n"),
    ("r", "{ x=3, y=5} \n"),
    ("big", "error: reading a long long object is not supported\n"),
    ("big + 1", "error: reading a long long object is not supported\n"),
    ("wide(1)", "error: calling a function returning long long is not supported\n"),
    ("((unsigned int *)&big)[0]", "<unsigned int> 1\n"),
    ("((unsigned int *)&big)[1]", "<unsigned int> 591751049\n"),
]


def check_built_program(board, directory, name, source, level, lines):
    """Builds the source at the level, loads it, runs it (which sets up its data),
    then types each line of the table and checks what it prints."""
    vek = vek_beside(board, directory, name + ".c", source)
    built = shown(vek, "vekc %s %s.c" % (level, name))
    assert "Errors" not in built and "Done" in built, built
    loaded = shown(vek, "ramload " + name)
    assert "Read " in loaded, loaded
    vek.send(b"run %s\r" % name.encode())
    vek.expect_exact(b"Process 2 finished\r\n")
    vek.expect_exact(PROMPT)
    for line, output in lines:
        assert shown(vek, line) == output, line
    vek.terminate(force=True)
    vek.close()


def test_values_of_a_program_built_with_O2_are_as_C_gives_them(board, tmp_path):
    check_built_program(board, tmp_path, "narrow", NARROW, "-O2", NARROW_LINES)


TYPES = """\
_Bool bo;
enum EU { EU0, EU7 = 7 } eu = EU7;
enum EN { EN0 = -1, EN5 = 5 } en = EN5;
unsigned long ul = 1;
long l = 2;
unsigned int u = 3;
int m = -8;
float gf = 1.5f;
double gd = 2.5;
signed char gsc = -3;
unsigned short gus = 60000;
int ab(_Bool b) { return b; }
int af(float f) { return f * 2; }
int ai(int i) { return i; }
double rd(void) { return gd; }
signed char rsc(int x) { return x; }
signed char rsc_twin(int x) { return x; }
int uc_arg(unsigned char c) { return c; }
int sh_arg(short s) { return s; }
_Bool idb(_Bool b) { return b; }
int ch_arg(char c) { return c; }
int sc_arg(signed char c) { return c; }
int us_arg(unsigned short u) { return u; }

int main(void) { return 0; }
"""

# Each row: a typed line, in order, and what it prints. The values and types are
# those that m68k-linux-gnu-gcc-12 gives the same lines in a program with these
# globals and functions, run under qemu-m68k (at -O0, -O and -O2 alike); the
# errors are the conversions and the float and double values that the byte
# machine does not compute. Each
# argument becomes its parameter's declared type, as gcc's caller makes it, at
# every level: the stabs give each parameter that type (gcc's own give a narrow
# one as the int it is passed as, at -O and -O2), and ab's code takes its _Bool
# as it comes.
TYPES_LINES = [
    ("bo = 256", "<_Bool> 1\n"),
    ("bo = 2", "<_Bool> 1\n"),
    ("bo = 0", "<_Bool> 0\n"),
    ("++bo", "<_Bool> 1\n"),
    ("bo--", "<_Bool> 1\n"),
    ("bo", "<_Bool> 0\n"),
    ("bo += 2", "<_Bool> 1\n"),
    ("bo", "<_Bool> 1\n"),
    ("ab(0)", "<int> 0\n"),
    ("eu - 10", "<unsigned int> 4294967293\n"),
    ("eu < -1", "<int> 1\n"),
    ("en - 10", "<int> -5\n"),
    ("en < -1", "<int> 0\n"),
    ("ul + 7", "<long unsigned int> 8\n"),
    ("31 | l", "<long int> 31\n"),
    ("l + u", "<long unsigned int> 5\n"),
    ("m >> u", "<int> -1\n"),
    ("m << u", "<int> -64\n"),
    ("gsc >> 1", "<int> -2\n"),
    ("gus << 1", "<int> 120000\n"),
    ("-gus", "<int> -60000\n"),
    ("(2 << u) - 10", "<int> 6\n"),
    ("-1 < !u", "<int> 1\n"),
    ("af(gf)", "<int> 3\n"),
    ("rsc(300)", "<signed char> 44\n"),
    ("rsc_twin(300)", "<signed char> 44\n"),
    ("ab(7)", "<int> 1\n"),
    ("ab(256)", "<int> 1\n"),
    ("idb(200)", "<_Bool> 1\n"),
    ("uc_arg(300)", "<int> 44\n"),
    ("uc_arg(-1)", "<int> 255\n"),
    ("sh_arg(0x18000)", "<int> -32768\n"),
    ("sh_arg(40000)", "<int> -25536\n"),
    ("ch_arg(200)", "<int> -56\n"),
    ("sc_arg(200)", "<int> -56\n"),
    ("us_arg(-2)", "<int> 65534\n"),
    ("af(3)", "error: passing an int to a float parameter is not supported\n"),
    ("ai(gf)", "error: passing a float to an int parameter is not supported\n"),
    ("gf", "<float> 1.5\n"),
    ("gd", "error: reading a double object is not supported\n"),
    ("gd > gf", "error: reading a double object is not supported\n"),
    ("gf == gf", "error: comparing floats is not supported\n"),
    ("rd()", "error: calling a function returning double is not supported\n"),
]


@pytest.mark.parametrize("level", ["-O0", "-O", "-O2"])
def test_bool_enum_long_and_narrow_values_are_as_gcc_gives_them(board, tmp_path, level):
    check_built_program(board, tmp_path, "types", TYPES, level, TYPES_LINES)


COLORS = """\
enum color { RED, GREEN = 2 } shade = GREEN;
static const int LIMIT = 10;
struct pair { int a; int b; } pair;
int limit(void) { return LIMIT; }
int main(void) { return limit(); }
"""

EDITED_COLORS = (COLORS.replace("GREEN = 2", "GREEN = 7").replace("LIMIT = 10", "LIMIT = 20")
                 .replace("int a; int b;", "short a; int b; int c;"))

# Each row: a line and what it prints, after the first build is loaded and after
# the edited one is (the values and sizes are gcc's for each build).
COLORS_LINES = [
    ("GREEN", "<int> 2\n", "<int> 7\n"),
    ("GREEN - 10", "<int> -8\n", "<int> -3\n"),
    ("LIMIT", "<int> 10\n", "<int> 20\n"),
    ("sizeof(struct pair)", "<unsigned int> 8\n", "<unsigned int> 10\n"),
    ("sizeof(pair)", "<unsigned int> 8\n", "<unsigned int> 10\n"),
    ("enum color", "<enum color (size 4): \n    RED=0\n    GREEN=2\n>\n",
     "<enum color (size 4): \n    RED=0\n    GREEN=7\n>\n"),
]


def test_a_program_built_again_after_an_edit_brings_its_new_constants_and_types(board, tmp_path):
    vek = vek_beside(board, tmp_path, "colors.c", COLORS)
    for build, source in enumerate([COLORS, EDITED_COLORS]):
        (tmp_path / "colors.c").write_text(source)
        loaded = shown(vek, "ramload colors.c")
        assert "Errors" not in loaded and "Read " in loaded, loaded
        for line, *outputs in COLORS_LINES:
            assert shown(vek, line) == outputs[build], (build, line)
    # At the prompt the program's constant is taken: declaring it again with
    # another value is an error, with its own value (as its header has it) not.
    assert shown(vek, "enum shade { GREEN = 3 }") == "error: GREEN is already defined\n"
    assert shown(vek, "enum hue { RED, GREEN = 7 }") == (
        "<enum hue (size 4): \n    RED=0\n    GREEN=7\n>\n")
    assert shown(vek, "GREEN") == "<int> 7\n"
    vek.terminate(force=True)
    vek.close()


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


AVERAGE = """\
int samples[8];
int count;
unsigned char gain = 3;

int average(int n)
{
    int i, sum = 0;
    for (i = 0; i < n; i++)
        sum += samples[i];
    return sum / n;
}

int main(void)
{
    for (count = 0; count < 8; count++)
        samples[count] = count * gain;
    return average(count);
}
"""


# A script's call right after "run" goes out as the program ends, and often
# reaches the board after the program's "finished" has left it: the report is
# shown, and the call's own fault or value still ends it, so every line's output
# comes under that line. The block runs a few times, to meet the race whichever
# way it goes.
def test_calls_piped_right_after_run_keep_their_output_under_their_own_lines(tmp_path):
    (tmp_path / "first.c").write_text(AVERAGE)
    block = "run first\naverage(0)\naverage(2)\nsamples[1]\n"
    with Board() as board:
        status, shown = script_run(board.path, ("ramload first.c\n" + block * 4).encode(),
                                   tmp_path)
    assert status == 0, shown
    outputs = []  # each line run, and what it printed
    for part in shown.split("vek> ")[1:]:
        line, _, output = part.partition("\n")
        outputs.append((line, output))
    assert [line for line, _ in outputs] == ["ramload first.c"] + block.splitlines() * 4 + [""]
    fault = re.compile(r"\nProcess 2 halted due to zero divide at [0-9a-f]{8}\n")
    for at in range(1, len(outputs) - 1, 4):
        (_, run_shown), (_, zero), (_, two), (_, sample) = outputs[at:at + 4]
        ends = run_shown.count("Process 2 finished\n") + zero.count("Process 2 finished\n")
        assert ends == 1, shown
        assert run_shown.replace("Process 2 finished\n", "").startswith(
            "Process 2 started: first at "), shown
        assert fault.fullmatch(zero.replace("Process 2 finished\n", "")), shown
        assert (two, sample) == ("<int> 1\n", "<int> 3\n"), shown
