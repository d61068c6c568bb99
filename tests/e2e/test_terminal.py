"""vek's terminal loop and host shell on a pseudo-terminal: the prompt, editing
and history with the arrow keys, the directory and configuration commands,
board-kernel commands on the serial line, Ctrl-X, Ctrl-C and quit."""
import os
import re
import termios
import threading
import time

import pexpect

from boardsim import Board
from conftest import IFLAGS, LFLAGS, PROMPT, board_reads, console_flags, run, start_vek

UP, LEFT, HOME, END = b"\x1b[A", b"\x1b[D", b"\x1b[H", b"\x1b[F"


def test_the_prompt_follows_the_start_up_lines():
    child = start_vek("-no_serial")
    assert child.before.endswith(b"vek.cfg\r\n")
    child.kill(15)


def test_arrow_keys_edit_the_line_and_recall_history(tmp_path):
    child = start_vek("-no_serial", cwd=str(tmp_path))
    here = os.path.realpath(tmp_path).encode()
    # "pd", left, "w": the line reads "pwd".
    assert run(child, b"pd" + LEFT + b"w").endswith(b"\r\nCurrent directory is " + here + b"\r\n")
    # Home and End: "etenv X" with "g" put in front and "Y" behind.
    shown = run(child, b"etenv TERM_TEST_X" + HOME + b"g" + END + b"Y")
    assert shown.endswith(b"\r\nVariable VEK_TERM_TEST_XY is not set\r\n")
    # Up twice brings back "pwd"; one more edit at its end makes it "pwd x".
    assert run(child, UP + UP).endswith(b"Current directory is " + here + b"\r\n")
    assert run(child, UP + b" x").endswith(b"syntax error before token \"x\"\r\n")
    child.kill(15)


def test_a_line_longer_than_the_editor_holds_is_not_run():
    child = start_vek("-no_serial")
    full = b"1+" * 499 + b"1"  # 999 characters: it fits, and runs
    assert run(child, full).endswith(b"\r\n<int> 500\r\n")
    cut = b"The line was longer than 999 characters: nothing was run\r\n"
    for line in (b"1+" * 600 + b"1", full + b"+1"):
        shown = run(child, line)
        assert shown.endswith(b"\r\n" + cut) and b"<int>" not in shown
        assert shown.count(b"\a") == len(line) - 999
    # Not kept in the history: the previous line comes back.
    assert run(child, UP).endswith(b"\r\n<int> 500\r\n")
    child.kill(15)


def test_a_terminal_reply_split_across_reads_is_no_keys():
    child = start_vek("-no_serial")
    # Each second piece comes some 55 to 150 ms later, as over a network link,
    # also right after the reply's ESC or its "ESC [".
    splits = [(b"1+\x1b]0;ti", b"tle\x072\r"), (b"1+\x1b[1;", b"5C2\r"),
              (b"1+\x1b]0;x\x1b", b"\\2\r"), (b"1+\x1b", b"]11;rgb:ffff/ffff/ffff\x072\r"),
              (b"1+\x1b", b"[1;5C2\r"), (b"1+\x1b[", b"1;5C2\r")]
    for first, rest in splits:
        for gap in (0.055, 0.08, 0.15):
            child.send(first)
            time.sleep(gap)
            child.send(rest)
            child.expect_exact(PROMPT)
            assert child.before.endswith(b"2\r\r\n<int> 3\r\n"), (first, gap, child.before)
    # A control string that never ends, 100 KB of it in pieces, types nothing.
    child.send(b"1+\x1b_Gi=1;")
    for _ in range(10):
        child.send(b"x" * 10240)
    time.sleep(1.5)  # quiet: the string is over
    assert run(child, b"2").endswith(b"1+2\r\r\n<int> 3\r\n")
    child.kill(15)


def test_cd_and_pwd(tmp_path):
    child = start_vek("-no_serial")
    target = os.path.realpath(tmp_path).encode()
    assert run(child, b"cd " + target).endswith(b"\r\nCurrent directory is " + target + b"\r\n")
    assert run(child, b"PWD").endswith(b"\r\nCurrent directory is " + target + b"\r\n")
    # A directory that does not exist is named, and the current one stays.
    assert run(child, b"cd " + target + b"/none").endswith(
        b"\r\nCould not change directory to " + target + b"/none: No such file or directory\r\n"
        b"Current directory is " + target + b"\r\n")
    child.kill(15)


def test_setenv_printenv_getenv():
    child = start_vek("-no_serial")
    assert run(child, b"getenv TERM_TEST").endswith(b"Variable VEK_TERM_TEST is not set\r\n")
    assert run(child, b"setenv TERM_TEST on the bench").endswith(b"Set variable VEK_TERM_TEST\r\n")
    assert run(child, b"getenv VEK_TERM_TEST").endswith(
        b"Variable VEK_TERM_TEST set to on the bench\r\n")
    listing = run(child, b"printenv")
    assert b"From board and setenv commands:" in listing
    assert b"VEK_TERM_TEST" in listing
    assert run(child, b"getenv").endswith(b"Usage: getenv <name>\r\n")
    assert run(child, b"setenv").endswith(b"\r\nUsage: setenv <name> [<value>]\r\n")
    child.kill(15)


def typed_reaches_the_board(child, master, keys, wire):
    child.send(keys)
    return board_reads(master, len(wire)) == wire


def test_a_board_command_reaches_the_port_and_its_answer_the_console(serial_line):
    master, name = serial_line
    child = start_vek("-port", name, "-gdb_inhibit")
    assert typed_reaches_the_board(child, master, b"ps -a\r", b"\xfe\x00\x01\x0bvek ps -a\r")
    # Keys typed while the board's shell answers go to it one by one.
    child.send(b"q")
    assert board_reads(master, 1) == b"q"
    # The board echoes the line (not shown), answers, and ends with byte 1.
    os.write(master, b"\xfe\x00vek ps -a\r\n  PID NAME\n    1 idle\n\x01")
    child.expect_exact(b"  PID NAME\r\n    1 idle\r\n" + PROMPT)
    assert b"vek ps -a" not in child.before
    # Back at the prompt, keys edit a line again.
    assert run(child, b"pwd").startswith(b"pwd\r\r\nCurrent directory is")
    child.kill(15)


# "baud" tells the board's shell the speed after a streambreak with code 0, and
# the host follows once the board has echoed the line.
def test_baud_sends_the_line_after_a_streambreak_and_follows_the_echo(serial_line):
    master, name = serial_line
    child = start_vek("-port", name, "-gdb_inhibit")
    assert typed_reaches_the_board(child, master, b"baud 9600\r", b"\xfe\x00\rbaud 9600\r")
    time.sleep(0.2)
    assert termios.tcgetattr(master)[5] == termios.B38400, "no echo yet: the old speed"
    os.write(master, b"\xfe\x00baud 9600\r\n")
    child.expect_exact(b"Changing host baud to 9600\r\r\n" + PROMPT)
    assert termios.tcgetattr(master)[5] == termios.B9600
    assert child.before == b"baud 9600\r\r\n", "the typed line alone: the board's echo is not shown"
    # The next write to the board selects its stream again.
    assert typed_reaches_the_board(child, master, b"ps\r", b"\xfe\x00\x01\x0bvek ps\r")
    os.write(master, b"\xfe\x00vek ps\r\n\x01")
    child.expect_exact(PROMPT)
    # A speed the serial port does not take is not sent, nor taken by the host
    # alone: the port stays at its speed.
    for line in (b"baud 12345", b"hostbaud 12345", b"hostbaud 4000000"):
        speed = line.split()[1]
        assert run(child, line).endswith(
            b"The serial port does not take " + speed + b" baud: nothing was changed\r\n")
    assert termios.tcgetattr(master)[5] == termios.B9600
    assert run(child, b"hostbaud 19200").endswith(b"Changing host baud to 19200\r\r\n")
    assert termios.tcgetattr(master)[5] == termios.B19200
    child.kill(15)


def test_without_a_port_a_board_command_is_refused():
    child = start_vek("-no_serial")
    assert run(child, b"memmap").endswith(b"No serial port: the board command memmap is not sent\r\n")
    child.kill(15)


def test_board_text_keeps_the_half_typed_line(serial_line):
    master, name = serial_line
    child = start_vek("-port", name, "-gdb_inhibit")
    child.send(b"pw")
    child.expect_exact(b"pw")
    os.write(master, b"\xfe\x00board says hi\n")
    child.expect_exact(b"board says hi\r\n")
    child.expect_exact(b"\r\n" + PROMPT + b"pw", timeout=5)  # a second or two later
    assert run(child, b"d").endswith(b"Current directory is " + os.getcwd().encode() + b"\r\n")
    child.kill(15)


def test_ctrl_x_resumes_the_terminal_and_brings_the_prompt_back():
    child = start_vek("-no_serial")
    child.send(b"\x18")
    child.expect_exact(b" Resuming terminal\r\n")
    child.send(b"pwd\r")  # dropped: no prompt in terminal mode
    child.send(b"\x18")
    child.expect_exact(PROMPT)
    assert b"Current directory" not in child.before
    assert run(child, b"help").count(b"\r\n") == 23
    child.kill(15)


# Ctrl-X over a load leaves it running behind the prompt, which gets a line of
# its own after the row of dots the load had begun.
def test_ctrl_x_over_a_load_draws_the_prompt_on_a_line_of_its_own(tmp_path):
    (tmp_path / "big.c").write_text("int bigtab[15000] = {1, 2, 3};\n"
                                    "int main(void) { return bigtab[1]; }\n")
    with Board(pace=True) as board:
        vek = start_vek("-port", board.path, cwd=str(tmp_path), timeout=60)
        board.wait_for(lambda e: e.body == "wkn" and e.status == "new")
        vek.send(b"ramload big.c\r")
        vek.expect_exact(b"Downloading Global Initializers")
        vek.expect_exact(b"..")
        vek.send(b"\x18")
        vek.expect_exact(b"\r\n" + PROMPT)
        assert vek.before.strip(b".") == b"", "the dots, then the prompt's own line"
        vek.kill(15)


def test_ctrl_c_breaks_and_empties_the_line():
    child = start_vek("-no_serial")
    child.send(b"half")
    child.expect_exact(b"half")
    child.send(b"\x03")
    child.expect_exact(b"[BREAK]\r\n" + PROMPT)
    assert run(child, b"pwd").startswith(b"pwd\r\r\nCurrent")
    child.kill(15)


def test_quit_ends_with_255_and_the_terminal_settings_restored():
    child = start_vek("-no_serial")
    child.send(b"quit\r")
    child.expect(pexpect.EOF)
    assert console_flags(child) == (IFLAGS, LFLAGS)
    child.close()
    assert child.exitstatus == 255


def test_four_quick_ctrl_c_end_vek_with_0():
    child = start_vek("-no_serial")
    child.send(b"\x03\x03\x03\x03")
    child.expect_exact(b"\r\n3 Ctrl-C's --- exiting!\r\n")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0


def test_ctrl_c_with_a_port_interrupts_the_program_run_from_the_prompt(serial_line):
    master, name = serial_line
    child = start_vek("-port", name, "-gdb_inhibit")
    child.send(b"\x03")
    child.expect_exact(b"[BREAK]\r\n" + PROMPT)
    # A streambreak, the selection of stream 1, then "p" for process -2.
    sent = board_reads(master, 100, timeout=1)  # all of one frame; resent after 2 s
    assert re.fullmatch(rb"\xfe\x01\xfe\x01\$S[0-9A-F]+,2:p#[0-9A-F]{2}", sent), sent
    child.kill(15)


def test_keys_echo_and_ctrl_c_breaks_while_the_board_floods_the_console(serial_line):
    master, name = serial_line
    child = start_vek("-port", name, "-gdb_inhibit")
    stop = threading.Event()

    def flood():  # quick small pieces, as a USB serial adapter delivers them
        os.write(master, b"\xfe\x00")
        while not stop.is_set():
            os.write(master, b"board text in quick pieces\n")
            time.sleep(0.001)

    board = threading.Thread(target=flood, daemon=True)
    board.start()
    try:
        child.expect_exact(b"board text in quick pieces\r\n")
        child.send(b"Q")
        child.expect_exact(b"Q")
        child.send(b"\x03")
        child.expect_exact(b"[BREAK]")
    finally:
        stop.set()
        board.join()
    child.kill(15)


# On the simulated board, paced at the line's speed: the board takes the speed
# with its shell's "baud", and typed lines, board commands and a load work at
# it, and back again; a speed the serial port does not take changes nothing.
def test_baud_to_a_new_speed_and_back_on_the_board(tmp_path):
    (tmp_path / "t4.c").write_text("int counter = 5;\nint main(void) { return 0; }\n")
    with Board(pace=True) as board:
        child = start_vek("-port", board.path, cwd=str(tmp_path), timeout=60)
        board.wait_for(lambda e: e.body == "wkn" and e.status == "new")
        assert run(child, b"1+1").endswith(b"<int> 2\r\n")
        for speed in (b"9600", b"38400"):
            assert run(child, b"baud " + speed) == (
                b"baud " + speed + b"\r\r\nChanging host baud to " + speed + b"\r\r\n")
            status = board.status()
            assert (status["speed"], status["kernel_speed"]) == (speed.decode(), speed.decode())
            assert run(child, b"2+3").endswith(b"<int> 5\r\n")
            assert b"No processes" in run(child, b"ps")
            shown = run(child, b"ramload t4.c")
            assert b"Downloading Program (0x120000-" in shown, shown
            assert any(line.split(":")[3] == "t4" for line in board.map()), shown
            assert run(child, b"*(int *)0x120000 != 0").endswith(b"<int> 1\r\n")
        assert run(child, b"baud 12345").endswith(
            b"The serial port does not take 12345 baud: nothing was changed\r\n")
        assert board.status()["speed"] == "38400"
        assert any(e.status == "console" and e.body == "baud 9600" for e in board.log())
        child.terminate(force=True)
