"""vek's console and serial port at start-up: raw keys while it runs, the
terminal's settings back on every way out, the end of console input (also while
a question waits for its answer or an operation runs), and the port opened as
named."""
import os
import signal
import subprocess
import termios
import time

import pexpect
import pytest
from pexpect.popen_spawn import PopenSpawn

from board_executable import write_aout
from boardsim import Board
from conftest import IFLAGS, LFLAGS, console_flags, program, spawn, wait_for_raw, wait_until


def opened_files(pid):
    fds = f"/proc/{pid}/fd"
    names = set()
    for fd in os.listdir(fds):
        try:
            names.add(os.readlink(os.path.join(fds, fd)))
        except FileNotFoundError:
            pass  # closed while the list was read
    return names


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP])
def test_raw_keys_while_running_and_settings_back_after_a_signal(sig):
    child = spawn("vek", "-no_serial")  # on a terminal with all these flags on
    assert wait_for_raw(child)
    # Output processing stays on: a newline still reaches the screen as CR LF.
    assert termios.tcgetattr(child.child_fd)[1] & termios.OPOST
    child.kill(sig)
    child.expect(pexpect.EOF)
    assert console_flags(child) == (IFLAGS, LFLAGS)
    child.close()
    assert child.signalstatus == sig


def test_keys_reach_vek_as_bytes_not_signals():
    child = spawn("vek", "-no_serial")
    assert wait_for_raw(child)
    child.send(b"\x03\x1c\x1a")  # Ctrl-C, Ctrl-\ and Ctrl-Z are only keys now
    time.sleep(0.2)
    assert child.isalive()
    child.kill(signal.SIGTERM)
    child.expect(pexpect.EOF)


def test_end_of_console_input_ends_vek_with_status_0():
    vek = subprocess.Popen([program("vek"), "-no_serial"], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    vek.stdin.write(b"typed keys\r")
    vek.stdin.close()
    assert vek.wait(timeout=30) == 0
    vek.stdout.close()
    vek.stderr.close()


# Each row: the question, the line typed, then (what vek shows, the keys typed
# then) until the question that the end of input answers, and what vek shows
# after that answer.
QUESTIONS = [
    ("unload all", "unload", [(b"Do you wish to unload all programs? (y/n) ", None)],
     b"No\nUnload aborted\n"),
    ("load conflict", "ramload -nosyms clash",
     [(b"Download could cause system crash.  Continue? (y/[n])  ", None)],
     b"No\nAborting download\n"),
    ("kernelload", "kernelload newkern",
     [(b"Do you wish to download a new kernel at this time? (y/n) ", None)],
     b"No\nKernel load aborted\n"),
    ("press RETURN", "kernelload newkern",
     [(b"(y/n) ", b"y"), (b"Please turn off the processor board and press RETURN\n", None)],
     b"Kernel load aborted\n"),
    ("bsload", "bsload boot ldr",
     [(b"Do you wish to download a boostrap at this time? (y/n) ", None)],
     b"No\nBootstrap load aborted\n"),
    ("internal error", "typedef int fn(); sizeof(fn)",
     [(b"Abort (and dump core)? (y/n/N) ", None)], b"\nAttempting to continue...\n"),
]


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # pexpect's reader thread
@pytest.mark.parametrize("question, line, steps, answered", QUESTIONS,
                         ids=[q[0] for q in QUESTIONS])
def test_console_input_that_ends_during_a_question_answers_no_and_ends_vek(
        tmp_path, question, line, steps, answered):
    write_aout(tmp_path / "newkern", 0x400, bytes(64))
    write_aout(tmp_path / "boot", 0x20000, bytes(0x80))
    write_aout(tmp_path / "ldr", 0x25000, bytes(0x40))
    write_aout(tmp_path / "clash", 0x104000, bytes(0x40))  # on the kernel's heap
    with Board() as board:
        vek = PopenSpawn([program("vek"), "-port", board.path, "-gdb_inhibit"],
                         cwd=str(tmp_path), timeout=30)
        vek.expect_exact(b"vek> ")
        vek.send(line.encode() + b"\r")
        for shown, keys in steps:
            vek.expect_exact(shown)
            if keys:
                vek.send(keys)
        vek.sendeof()
        vek.expect_exact(answered)
        vek.expect(pexpect.EOF)
        assert vek.wait() == 0


def test_console_input_that_ends_lets_the_operation_in_progress_finish(tmp_path):
    (tmp_path / "t0.c").write_text("int counter = 3;\nint main(void) { return counter; }\n")
    with Board() as board:
        # The script's last line downloads; vek ends once the prompt is back.
        result = subprocess.run([program("vek"), "-port", board.path], cwd=str(tmp_path),
                                input=b"1+1\nramload t0.c\n", capture_output=True, timeout=120)
        shown = result.stdout.decode("latin-1")
        assert result.returncode == 0, shown
        assert "vek> 1+1\r\n<int> 2\nvek> ramload t0.c\r\n" in shown
        assert "Downloading Program (0x120000-" in shown
        assert shown.endswith("\nvek> ")
        assert any(line.split(":")[3] == "t0" for line in board.map())

        # A typed line whose read the board holds back: its value still comes.
        board.poke(0x120000, bytes.fromhex("0000002a"))
        board.park()
        vek = subprocess.Popen([program("vek"), "-port", board.path, "-gdb_inhibit"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        vek.stdin.write(b"*(int *)0x120000\n")
        vek.stdin.close()
        board.wait_for(lambda e: e.status == "parked")
        assert board.release() == 1
        out = vek.stdout.read()
        vek.stdout.close()
        assert vek.wait(timeout=30) == 0
        assert out.endswith(b"vek> *(int *)0x120000\r\n<int> 42\nvek> ")


def test_a_last_line_without_its_return_runs_as_if_it_had_one(tmp_path):
    (tmp_path / "t1.c").write_text("int main(void) { return 1; }\n")
    with Board() as board:
        for script, shows in [(b"1+1", "vek> 1+1\r\n<int> 2\nvek> "),
                              (b"ramload t1.c", "Downloading Program (0x120000-")]:
            result = subprocess.run([program("vek"), "-port", board.path], cwd=str(tmp_path),
                                    input=script, capture_output=True, timeout=120)
            shown = result.stdout.decode("latin-1")
            assert result.returncode == 0, shown
            assert shows in shown and shown.endswith("\nvek> "), shown
        assert any(line.split(":")[3] == "t1" for line in board.map())


def test_a_named_port_is_opened_at_the_chosen_speed(serial_line):
    master, name = serial_line
    child = spawn("vek", "-port", name, "-baud", "19200")
    child.expect_exact(f"Port {name}, baud 19200\r\n".encode())
    wait_until(lambda: name in opened_files(child.pid)
               and termios.tcgetattr(master)[5] == termios.B19200)
    assert name in opened_files(child.pid)
    attributes = termios.tcgetattr(master)  # the slave's settings, as vek set them
    assert attributes[4] == attributes[5] == termios.B19200
    assert attributes[3] & (termios.ICANON | termios.ECHO) == 0
    assert attributes[2] & termios.CSIZE == termios.CS8
    assert child.isalive()
    child.kill(signal.SIGTERM)
    child.expect(pexpect.EOF)


def test_the_default_speed_is_38400(serial_line):
    master, name = serial_line
    child = spawn("vek", "-port", name)
    child.expect_exact(f"Port {name}, baud 38400\r\n".encode())
    wait_until(lambda: termios.tcgetattr(master)[5] == termios.B38400)
    assert termios.tcgetattr(master)[5] == termios.B38400
    child.kill(signal.SIGTERM)
    child.expect(pexpect.EOF)


def test_an_unopenable_port_prints_why_and_the_usage_and_ends_with_1(tmp_path):
    port = str(tmp_path / ("no-such-port-" + "x" * 80))  # longer than any old limit
    vek = program("vek")
    result = subprocess.run([vek, "-port", port], stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=30)
    assert result.returncode == 1
    stdout = result.stdout.decode()
    assert stdout.endswith(f"Port {port}, baud 38400\nCould not open port {port} for input\n"
                           f"{port}: No such file or directory\n")
    assert result.stderr.decode().startswith(f"Usage: {vek} [options] \n-port <string>:")


def test_a_port_that_is_no_terminal_says_so(tmp_path):
    port = tmp_path / "plain-file"
    port.write_text("")
    result = subprocess.run([program("vek"), "-port", str(port)], stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=30)
    assert result.returncode == 1
    assert result.stdout.decode().endswith(f"Could not open port {port} for input\n"
                                           f"{port}: Inappropriate ioctl for device\n")


def test_settings_come_back_when_the_port_fails(tmp_path):
    child = spawn("vek", "-port", str(tmp_path / "missing"))
    child.expect_exact(b"for input\r\n")
    child.expect(pexpect.EOF)
    assert console_flags(child) == (IFLAGS, LFLAGS)
    child.close()
    assert child.exitstatus == 1


def script_run(port, script, cwd, timeout=120):
    """vek with the script piped in: its status and what it showed from the first
    prompt on."""
    result = subprocess.run([program("vek"), "-port", port], cwd=str(cwd), input=script,
                            capture_output=True, timeout=timeout)
    shown = result.stdout.decode("latin-1")
    return result.returncode, shown[shown.index("vek> "):].replace("\r\n", "\n")


# Piped in, no line is dropped: each waits for the end of the command before it,
# whatever that command does, as if typed after its prompt.
def test_every_line_of_a_piped_script_runs_after_the_command_before_it(tmp_path):
    (tmp_path / "t2.c").write_text("int twice(int n) { return 2 * n; }\n"
                                   "int main(void) { return 0; }\n")
    script = (b"int v = 3\nv\nps\n1+1\nramload t2.c\ntwice(v)\nmd 120000 4\npwd\n"
              b"unload t2\nv * 2\n")
    with Board() as board:
        status, shown = script_run(board.path, script, tmp_path)
        assert status == 0, shown
        # Each line after the prompt that the command before it brought back.
        at = 0
        for line in script.decode().splitlines():
            at = shown.index("vek> " + line + "\n", at)
        for result in ("vek> v\n<int> 3\n", "vek> 1+1\n<int> 2\n", "vek> twice(v)\n<int> 6\n",
                       "vek> v * 2\n<int> 6\n"):
            assert result in shown, shown
        assert shown.endswith("vek> v * 2\n<int> 6\nvek> "), shown
        assert not any(line.split(":")[3] == "t2" for line in board.map())

        status, shown = script_run(board.path, b"ps\n1+1\n2+2\n", tmp_path)
        assert status == 0, shown
        assert shown == "vek> ps\nNo processes\nvek> 1+1\n<int> 2\nvek> 2+2\n<int> 4\nvek> ", shown


# With its input over, a script's command that hears nothing from the board ends
# vek: nobody is left to break it off.
@pytest.mark.parametrize("script", [b"ps\n", b"md 120000\n", b"1+1\nps\n", b"where 2\n"])
def test_a_script_to_a_board_that_does_not_answer_ends_with_a_message(tmp_path, script):
    (tmp_path / "vek.cfg").write_text("VEK_SILENT_BOARD_MS 1500\n")
    with Board() as board:
        board.power_off()
        status, shown = script_run(board.path, script, tmp_path, timeout=30)
        assert status == 1, shown
        assert shown.endswith("\nThe board does not answer: nothing has come from it for 2 s, "
                              "and the input has ended\n"), shown


# A process report that comes as a script's board command starts is shown among
# its answer and does not end it: the next line waits for the board's own end.
def test_a_report_at_a_scripts_board_command_does_not_end_it(tmp_path):
    with Board() as board:
        vek = PopenSpawn([program("vek"), "-port", board.path], cwd=str(tmp_path), timeout=60)
        vek.expect_exact(b"vek> ")
        # The report's frame trickles out, and the command reaches the board while
        # it does: the report then comes before the command's echo.
        board.fault("bytewise", 40)
        board.report(5, "0;K")
        vek.send(b"memmap\npwd\nps\n")
        board.wait_for(lambda e: e.status == "command" and e.body == "memmap")
        board.fault("bytewise", 0)
        vek.sendeof()
        vek.expect(pexpect.EOF)
        assert vek.wait() == 0
        shown = vek.before.decode("latin-1").replace("\r\n", "\n")
        answer = shown[:shown.index("vek> pwd\n")]
        assert answer.startswith("memmap\nProcess 5 finished\nId  Start "), shown
        for row in board.map():
            assert row.split(":")[3] in answer, shown
        assert "vek> " not in answer and "\x01" not in shown, shown
        assert shown.endswith(f"vek> pwd\nCurrent directory is {tmp_path}\n"
                              "vek> ps\nNo processes\nvek> "), shown


# A board command that answers its line with a prompt of its own and waits (mm)
# takes the script's next lines, one at a time, as a user types them there.
def test_a_scripts_lines_go_to_a_board_command_that_waits_for_keys(tmp_path):
    (tmp_path / "vek.cfg").write_text("VEK_SILENT_BOARD_MS 1500\n")
    with Board() as board:
        status, shown = script_run(board.path, b"mm 120200\n41\n\n42\n.\nmd 120200 4\n", tmp_path)
        assert status == 0, shown
        assert board.peek(0x120200, 4) == bytes([0x41, 0, 0x42, 0])
        assert shown.startswith("vek> mm 120200\n120200: 00 41\n120201: 00 \n120202: 00 42\n"
                                "120203: 00 \nvek> md 120200 4\n120200: 41 00 42 00"), shown
        assert [e.body for e in board.log() if e.status == "keys"] == ["41\r", "\r", "42\r", ".\r"]
        # Keys the input no longer gives: the command has answered, but not ended.
        status, shown = script_run(board.path, b"mm 120200\n", tmp_path, timeout=30)
        assert status == 1, shown
        assert shown.endswith("vek> mm 120200\n120200: 41 \nThe board's command has not ended: "
                              "nothing more has come from it for 2 s, and the input has ended\n"), shown


LOOP = ('#include "kernel.h"\nvolatile int counter;\n'
        "int main(void) { for (;;) { counter++; delay(10); } return 0; }\n")


# In a script, cont goes on once the board has taken the continue: the program
# runs on quietly while the next lines run, and a last line's cont is answered
# (or refused) before vek ends.
def test_a_scripts_cont_goes_on_once_the_board_has_taken_it(tmp_path):
    (tmp_path / "loop.c").write_text(LOOP)
    # The "c" of a cont typed at once is queued behind the start-up's "wsb", which
    # sends it on the resend clock, up to 2 s later: the silence allowed is longer.
    (tmp_path / "vek.cfg").write_text("VEK_SILENT_BOARD_MS 5000\n")
    with Board() as board:
        status, shown = script_run(board.path, b"ramload loop.c\nrun loop\n", tmp_path)
        assert status == 0, shown
        board.halt(2)
        status, shown = script_run(board.path, b"cont\n", tmp_path, timeout=30)
        assert (status, shown) == (0, "vek> cont\nvek> ")
        assert [(p["pid"], p["state"]) for p in board.ps()] == [(2, "running")]
        assert [e.body for e in board.requests()].count("c") == 1

        board.halt(2)
        status, shown = script_run(board.path, b"cont\n1+1\nps\n", tmp_path, timeout=30)
        assert status == 0, shown
        assert shown.startswith("vek> cont\nvek> 1+1\n<int> 2\nvek> ps\n"), shown
        assert "running" in shown and shown.endswith("loop\nvek> "), shown

        board.exit(2)
        status, shown = script_run(board.path, b"cont\n", tmp_path, timeout=30)
        assert (status, shown) == (0, "vek> cont\nError from board on cont: >E06<\nvek> ")
