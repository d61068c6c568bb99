"""Start-up of vek: the option table's usage text, the version line, and the
lines that wait for the board's start-up answers."""
import re
import subprocess

import pytest

from boardsim import Board
from conftest import program, spawn

VERSION = b"\r\nVEK version 1.5b5 (May 12 1997 23:31:39)\r\n"

USAGE_ROWS = (
    "-port <string>:                Serial device name (in the form /dev/?)\n"
    "-lsb:                          Use LSB first target\n"
    "-baud <integer>:               Baud rate (default 38400)\n"
    "-hex:                          Show all characters in hexadecimal form\n"
    "-cr:                           Make Return be ascii 13\n"
    "-s_lines <integer>:            Lines of s19 file till terminate\n"
    "-delay_on_cr:                  Delay after transmitting cr\n"
    "-io_debug:                     Turn on io debugging\n"
    "-cr_delay_amount <integer>:    Amount of delay (in msec) for cr if enabled\n"
    "-serial_debug:                 Show serial I/O in different windows\n"
    "-slow_download:                Use 9600 baud download in cpu32bug\n"
    "-debug_gdb_transmit:           Debug transmissions to gdb\n"
    "-debug_gdb_receive:            Debug receptions from gdb\n"
    "-gdb_inhibit:                  Inhibit spontaneous gdb packets\n"
    "-sb_inhibit:                   Inhibit sending of streambreaks\n"
    "-no_serial:                    Don't use a serial port\n"
    "-saphira:                      Use Saphira protocol (for talking to Pioneer)\n"
    "-saphira_stop:                 Talk to Pioneer, disabling Saphira protocol\n"
    "-pioneer:                      Same as -saphira_stop\n"
)


# The word left over is named first.
@pytest.mark.parametrize("words, named", [
    (["-bogus"], "-bogus: no such option\n"),
    (["-baud"], "-baud needs a value after it\n"),
    (["-no_serial", "stray"], "stray: not an option (vek takes options only)\n"),
    (["-port"], "-port needs a value after it\n"),
    (["+hex", "-bogus", "-other"], "-bogus: no such option\n"),
])
def test_stray_words_print_the_usage_and_exit_with_one(words, named):
    vek = program("vek")
    result = subprocess.run([vek, *words], capture_output=True, timeout=10)
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr.decode() == named + f"Usage: {vek} [options] \n" + USAGE_ROWS


def test_version_line_comes_first():
    child = spawn("vek", "-no_serial")
    child.expect_exact(VERSION)
    assert child.before == b""


@pytest.mark.parametrize("words, message", [
    (["-baud", "abc"], '-baud needs an integer of at most 32 bits, not "abc"\n'),
    (["-baud", "4294967296"], '-baud needs an integer of at most 32 bits, not "4294967296"\n'),
    (["-s_lines", "12abc"], '-s_lines needs an integer of at most 32 bits, not "12abc"\n'),
    (["-cr_delay_amount", "", "-no_serial"],
     '-cr_delay_amount needs an integer of at most 32 bits, not ""\n'),
    (["-no_serial", "-baud", "0"], "-baud needs a baud rate of 1 or more (-1 for the default), not 0\n"),
    (["-baud", "-300"], "-baud needs a baud rate of 1 or more (-1 for the default), not -300\n"),
    # A rate the serial port does not take: the port would run at another.
    (["-baud", "12345"], "-baud: the serial port does not take 12345 baud\n"),
    (["-no_serial", "-baud", "4000000"], "-baud: the serial port does not take 4000000 baud\n"),
])
def test_a_number_that_does_not_read_or_fit_is_refused_by_name(words, message):
    vek = program("vek")
    result = subprocess.run([vek, *words], capture_output=True, timeout=10)
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr.decode() == message + f"Usage: {vek} [options] \n" + USAGE_ROWS


def piped(port, script, cwd):
    """What vek shows for a script piped in at its start, from the first prompt."""
    result = subprocess.run([program("vek"), "-port", port], cwd=str(cwd), input=script,
                            capture_output=True, timeout=120)
    shown = result.stdout.decode("latin-1")
    assert result.returncode == 0, shown
    return shown[shown.index("vek> "):].replace("\r\n", "\n")


# However fast the lines come, those that use the board's scratch heap or the
# name of its kernel find them known.
def test_piped_lines_wait_for_the_boards_start_up_answers(tmp_path):
    (tmp_path / "t.c").write_text("int main(void) { return 1; }\n")
    with Board(kernel="otherkern") as board:
        shown = piped(board.path, b"int g\ng = 5\n", tmp_path)
        assert shown == "vek> int g\n<void>\nvek> g = 5\n<int> 5\nvek> ", shown
        # The build asks for the kernel the board reported, which this root lacks.
        shown = piped(board.path, b"ramload t.c\n", tmp_path)
        assert "Running vekc KERNEL=otherkern t.c\n" in shown, shown
        assert "Errors, not loading\n" in shown, shown
    with Board() as board:
        shown = piped(board.path, b"file -f simkernel\nadd(2, 3)\n", tmp_path)
        assert "Reading symbol data from " in shown and "Could not find" not in shown, shown
        assert shown.endswith("vek> add(2, 3)\n<int> 5\nvek> "), shown


# A board that does not answer is not waited for long: the lines are refused as
# without its answers.
def test_without_the_boards_answers_a_line_is_refused_as_before(serial_line, tmp_path):
    master, name = serial_line
    shown = piped(name, b"int g\nfile -f simkernel\n", tmp_path)
    assert shown == ("vek> int g\nerror: g needs the board's scratch heap, which is not known yet\n"
                     "vek> file -f simkernel\nCould not find simkernel\nvek> "), shown


# Keys typed at a terminal while a line waits for the answers follow it, each
# line they make run after the command before it.
def test_lines_typed_during_the_wait_follow_the_line_that_waited(tmp_path):
    with Board() as board:
        board.fault("delay", 400)  # the start-up answers come late
        child = spawn("vek", "-port", board.path, cwd=str(tmp_path))
        child.expect_exact(b"vek> ")
        child.send(b"int w = 9\rw\r6*7\r0x1234\r")
        for shown in (b"<void>\r\n", b"vek> w\r\r\n<int> 9\r\n", b"vek> 6*7\r\r\n<int> 42\r\n",
                      b"vek> 0x1234\r\r\n<int> 4660\r\nvek> "):
            child.expect_exact(shown, timeout=20)
        board.fault("delay", 0)
        child.terminate(force=True)


# The start-up queries go out one after the other's reply, so a line at the
# first prompt is answered at once: no query waits for the resend clock, and
# only a real resend is traced as one.
def test_each_start_up_query_goes_out_at_the_reply_before_it(tmp_path):
    (tmp_path / "vek.cfg").write_text("VEK_RESEND_MS 10000\n")
    with Board() as board:
        result = subprocess.run([program("vek"), "-port", board.path, "-debug_gdb_transmit"],
                                cwd=str(tmp_path), input=b"1+1\n", capture_output=True, timeout=60)
        shown = result.stdout.decode("latin-1").replace("\r\n", "\n")
        assert result.returncode == 0, shown
        sent = re.findall(r"(new packet, sending|timeout on packet reply, resending)\n"
                          r"sending gdb packet:(\S+)\n", shown)
        assert sent == [("new packet, sending", "$H2,0:wsb#5C"),
                        ("new packet, sending", "$H4,0:wkn#62")], shown
        assert shown.endswith("\n<int> 2\nvek> "), shown
        assert [(e.seq, e.body) for e in board.requests()] == [("2", "wsb"), ("4", "wkn")]
