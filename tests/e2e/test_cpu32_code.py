"""Ordinary C as the 68332 runs it: the corpus in cpu32_programs/ (struct copies and
initialisers of odd sizes, char-only structs nested at odd offsets, char arrays and
strings, structs passed and returned by value, string builtins, bit-fields, mixed
members, unions, members of packed structs, data aligned beyond 4 bytes, the
compiler's own headers, a function of a variable number of arguments, functions
whose frames pass 32 KiB, run on a stack of the program's own, and what
gcc leaves to the board's libgcc: long long division, the bit-count builtins, a
nested function's trampoline, float, double and long double arithmetic and
complex products and quotients; and calls of the kernel's functions, with their pointer results and
strings of any length), built by vekc at -O0, -O, -O2 and -Os and run on boardsim
from vek. The CPU32 takes an address error on every word or long access at an odd
address, and boardsim does too: no program may halt, and each checks its own
results. So do the bit-fields of cpu32_bitfields.c, of every width from 1 to 32 at
every byte offset from 0 to 7, signed and unsigned, built once for each packing at
each level. The corpus's structs, read from its stabs, show the sizes that the
board's code uses, and typed C lays out the same structs declared at the prompt
alike; its long double and complex variables stay what typed C makes of them."""
import os
import shutil

import pytest

from boardsim import Board
from conftest import PROMPT, run, start_vek

CORPUS = os.path.join(os.path.dirname(__file__), "cpu32_programs")
PROGRAMS = sorted(name[:-2] for name in os.listdir(CORPUS)
                  if name.endswith(".c") and name != "main.c")
LEVELS = ["-O0", "-O", "-O2", "-Os"]
BITFIELDS = os.path.join(os.path.dirname(__file__), "cpu32_bitfields.c")
PACKINGS = ["plain", "packed", "pragma"]

# The structs of layout.c, in the order of its layout_sizes, declared at the prompt
# under other tags; left out are the union (typed C does not round a union's size)
# and the struct with a double (the prompt's C has no double).
PROMPT_STRUCTS = [
    "struct p_a3 { char x[3]; }",
    "struct p_a1 { char x; }",
    None,
    "struct p_after_char { char c; struct p_a1 s; }",
    "struct p_with_short { char c; short s; }",
    "struct p_with_long { char c; long l; }",
    None,
    "struct p_bits { unsigned char a : 3; }",
]

# Struct tags read from the corpus's stabs and how the prompt shows them.
READ_STRUCTS = [
    ("struct a3", "<struct a3 (size 4): \n    <array[3] of <char> > x (bits 0-23)\n>\n"),
    ("struct after_char", "<struct after_char (size 4): \n    <char> c (bits 0-7)\n"
     "    <struct a1> s (bits 16-31)\n>\n"),
    ("union u3", "<union u3 (size 4): \n    <array[3] of <char> > x\n>\n"),
]

# Lines about the corpus's long double and complex variables and what the prompt
# answers: typed C has no double keyword, a floating value of the board's is one
# that the byte machine does not read, and a complex one, which typed C has no
# type for, is not mistaken for another unit's type of the same stab number.
PROMPT_FLOATING = [
    ("long double x;", "Error in User Interaction around line 1:\n"
     "\tError: syntax error before token \"x\"\n"),
    ("typeof(long_double_seen)", "<long double>\n"),
    ("long_double_seen", "error: reading a long double object is not supported\n"),
    ("long_double_seen + 1", "error: reading a long double object is not supported\n"),
    ("typeof(complex_seen)", "<int>\n"),
]


def shown(vek, line):
    """What vek printed for a typed line, after its echo, with plain line ends."""
    out = run(vek, line.encode("latin-1"))
    return out.split(b"\n", 1)[1].replace(b"\r\n", b"\n").decode("latin-1")


@pytest.fixture(scope="module")
def vek(tmp_path_factory):
    """vek on one board for the module, in a copy of the corpus with its source list."""
    directory = tmp_path_factory.mktemp("corpus")
    for name in os.listdir(CORPUS):
        shutil.copy(os.path.join(CORPUS, name), str(directory))
    shutil.copy(BITFIELDS, str(directory))
    (directory / "corpus.lis").write_text("main.c\n" + "".join(p + ".c\n" for p in PROGRAMS))
    with Board() as board:
        child = start_vek("-port", board.path, cwd=str(directory), timeout=120)
        board.wait_for(lambda e: e.body == "wkn" and e.status == "new")
        yield child
        child.terminate(force=True)
        child.close()


def build(vek, words):
    built = shown(vek, "vekc " + words)
    assert "Errors" not in built and "Done" in built, built


def ramload(vek, name):
    """The program loaded into RAM, in place of the other program built for the
    same addresses."""
    vek.send(b"ramload " + name.encode() + b"\r")
    asked = vek.expect([rb"Continue\? \(y/\[n\]\)  ", PROMPT]) == 0
    said = vek.before
    if asked:
        vek.send(b"y")
        vek.expect_exact(PROMPT)
        said += vek.before
    assert b"Read " in said, said


def load_corpus(vek, level):
    """The corpus built at level, loaded into RAM and started, so that its data is
    set up."""
    build(vek, "corpus.lis " + level)
    ramload(vek, "corpus")
    vek.send(b"run corpus\r")
    vek.expect(rb"Process 2 (finished|halted due to [^\r]*)\r\n")
    assert vek.match.group(1) == b"finished"
    vek.expect_exact(PROMPT)


@pytest.mark.parametrize("level", LEVELS)
def test_no_program_halts_or_fails_a_check(vek, level):
    load_corpus(vek, level)
    results = {name: shown(vek, name + "()").strip() for name in PROGRAMS}
    assert {name: result for name, result in results.items() if result != "<int> 0"} == {}


def test_the_prompt_takes_the_corpus_types_as_typed_c_has_them(vek):
    """Structs read from the stabs and typed at the prompt lay out as the board's
    do; long double and complex variables get typed C's answers."""
    load_corpus(vek, "-O")
    assert [shown(vek, line) for line, _ in PROMPT_FLOATING] == [out for _, out in PROMPT_FLOATING]
    for tag, listing in READ_STRUCTS:
        assert shown(vek, tag) == listing
    for index, declaration in enumerate(PROMPT_STRUCTS):
        if declaration is None:
            continue
        assert shown(vek, declaration).startswith("<struct p_"), declaration
        board_size = shown(vek, "layout_sizes[%d]" % index)
        tag = declaration.split("{")[0].strip()
        assert shown(vek, "(int)sizeof(%s)" % tag) == board_size, declaration


@pytest.mark.parametrize("level", LEVELS)
def test_bitfields_of_every_width_offset_sign_and_packing_are_read_and_written(vek, level):
    results = {}
    for packing in PACKINGS:
        build(vek, "main.c cpu32_bitfields.c -DPACKING=%s %s -o bitfields" % (packing, level))
        ramload(vek, "bitfields")
        results[packing] = shown(vek, "bitfields()").strip()
    assert results == {packing: "<int> 0" for packing in PACKINGS}
