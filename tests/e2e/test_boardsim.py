"""The simulated board as a program: its pseudo-terminal, its answers on the
line, the control channel with every fault knob, and that it idles without CPU."""
import os
import subprocess
import termios
import time

import pytest

from boardsim import Board, BoardError, HostLine
from conftest import program


@pytest.fixture
def board():
    with Board() as b:
        yield b


@pytest.fixture
def line(board):
    with HostLine(board.path) as host:
        yield host


def test_the_first_query_of_the_host_is_answered_byte_for_byte(board, line):
    line.write(b"\xfe\x01\xfe\x01$H2,0:wsb#5C")
    assert line.read_exactly(24) == b"\xfe\x01$R2,0:0011000010000#8D"
    assert [(e.letter, e.seq, e.pid, e.status, e.body) for e in board.log()] == [
        ("H", "2", "0", "new", "wsb")]


def test_the_port_is_raw_and_the_host_speed_is_seen(board, line):
    attributes = termios.tcgetattr(line.fd)
    attributes[4] = attributes[5] = termios.B9600
    termios.tcsetattr(line.fd, termios.TCSANOW, attributes)
    assert board.status()["speed"] == "9600"
    line.write(b"\xfe\x00\xfe\xfe\r")  # a doubled 0xFE is one data byte, both ways
    assert line.text(0, b"command\r\n") == b"\xfe\r\n\xfe: unknown command\r\n"
    assert board.log()[-1].status == "console"


def test_a_resent_request_is_answered_again_and_not_run_twice(board, line):
    line.ask("M120000,6:68656C6C6F00")
    call = line.request_bytes("j1200,4:00120000", pid=-2)
    line.write(call)
    assert line.next_frame().body == "00000005"
    line.write(call)
    assert line.next_frame().body == "00000005"
    assert line.text(0, b"hello") == b"hello"  # printed once only
    assert [e.status for e in board.requests()] == ["new", "new", "resent"]


def test_each_fault_knob_takes_effect(board, line):
    board.fault("drop", 1)
    line.write(line.request_bytes("wkn"))
    assert line.ask("wsb") == "0011000010000"  # the reply to wkn never came

    board.fault("corrupt", 1)
    line.write(line.request_bytes("wkn"))
    frame = line.next_frame()
    assert (frame.body, frame.checksum_ok) == ("simkernel", False)

    board.fault("garbage", 1)
    line.write(line.request_bytes("wkn"))
    junk = line.through_frame()
    assert junk.index(b"$R8,0:simkernel#") > 0 and junk.count(b"$") == 1

    board.fault("fejunk", 1)
    line.write(line.request_bytes("wkn"))
    raw = line.raw_through_frame()
    # The host's selection makes the board select stream 1 again, before the junk.
    assert raw.startswith(b"\xfe\x01\xfe\x20\xfe\x41\xfe\xff\xfe\xfe$RA,0:simkernel#")

    board.fault("delay", 3000)
    line.write(line.request_bytes("wkn"))
    board.wait_for(lambda e: e.seq == "C")  # received, its reply held back
    board.fault("delay", 0)
    assert line.ask("wsb") == "0011000010000"  # overtakes the delayed reply
    assert line.next_frame().body == "simkernel"

    board.park()
    assert line.ask("wkn") == "W"
    assert board.release() == 1
    assert line.next_frame() == (line.seq, 0, "simkernel", True)

    board.fault("bytewise", 1)
    assert board.status()["bytewise"] == "1"
    assert line.ask("wsb") == "0011000010000"
    board.pace()
    assert board.status()["pace"] == "on"
    assert line.ask("wsb") == "0011000010000"
    board.clear()
    assert board.status()["faults"].startswith("drop 0 corrupt 0")


def test_a_board_command_answers_and_reads_keys(board, line):
    line.write(b"\xfe\x00\x01\x0bvek mm 120000\r")
    assert line.text(0, b"120000: 00 ") == b"mm 120000\r\n120000: 00 "
    line.write(b"5a\r.")
    assert line.text(0, b"\x01") == b"5a\r\n120001: 00 \r\n\x01"
    assert board.peek(0x120000, 2) == b"\x5a\x00"
    assert [e.status for e in board.log()] == ["command", "keys"]


def test_the_board_sends_on_any_stream_and_reports_processes(board, line):
    board.send(7, "to window 7\r\n")
    assert line.text(7, b"\r\n") == b"to window 7\r\n"
    board.report(5, "0;K")
    assert line.next_frame() == (1, 5, "0;K", True)
    line.ask("D120400,100:blink")
    board.poke(0x120400, b"\x60\xfe")  # bra.s to itself: runs until it is ended
    line.write(b"\xfe\x00\x01\x0bvek run blink\r")
    assert b"Process 2 started: blink" in line.text(0, b"\x01")
    assert board.ps()[0]["name"] == "blink"
    board.exit(2, 3)
    assert line.next_frame() == (3, 2, "3;K", True)
    board.reset()
    assert line.next_frame().body == "RESET"


def test_it_idles_without_cpu_time(board):
    time.sleep(0.5)
    before = board.cpu_ticks()
    time.sleep(1.0)
    assert board.cpu_ticks() - before <= 2  # clock ticks: a busy loop would take ~100


def test_the_function_table_and_the_default_map_print():
    table = subprocess.run([program("boardsim"), "-functions"], capture_output=True, text=True)
    assert table.returncode == 0
    assert "001000 add int add(int a, int b)\n" in table.stdout
    default_map = subprocess.run([program("boardsim"), "-print_map"], capture_output=True, text=True)
    assert "block unused       RAM    120000 060000 free\n" in default_map.stdout


def test_a_map_file_gives_another_board(tmp_path):
    text = subprocess.run([program("boardsim"), "-print_map"], capture_output=True,
                          text=True).stdout
    map_file = tmp_path / "board.map"
    map_file.write_text(text.replace("scratch 110000 010000", "scratch 110000 008000"))
    with Board(map=map_file, kernel="332lib") as board, HostLine(board.path) as line:
        assert line.ask("wsb") == "001100008000"
        assert line.ask("wkn") == "332lib"
    map_file.write_text("region RAM 0 100\n")
    result = subprocess.run([program("boardsim"), "-map", str(map_file)], capture_output=True,
                            text=True, timeout=10)
    assert result.returncode == 1
    assert result.stderr == f"boardsim: {map_file}:0: no Stacks block of at least 0x2000 bytes in RAM\n"


def test_a_kernel_name_that_would_break_the_replies_is_refused():
    result = subprocess.run([program("boardsim"), "-kernel", "k#1"], capture_output=True,
                            text=True, timeout=10)
    assert result.returncode == 1
    assert result.stderr == 'boardsim: a kernel name cannot hold "$" or "#"\n'


def test_quit_ends_it_and_removes_its_files():
    board = Board().start()
    control, path_file, port = board.control_path, board.path_file, board.path
    with pytest.raises(BoardError):
        board.command("frobnicate")
    assert board.stop() == 0
    assert not os.path.exists(control) and not os.path.exists(path_file)


@pytest.mark.parametrize("vek_status, status", [(7, 7), (255, 0), (0, 0)])
def test_run_with_board_starts_the_board_passes_its_port_and_stops_it(tmp_path, vek_status,
                                                                     status):
    """quit's status -1 (255) is a normal end of the run; any other is passed on."""
    fake_vek = tmp_path / "vek"
    fake_vek.write_text(
        "#!/usr/bin/python3\n"
        "import os, sys, tty\n"
        "port = sys.argv[2]\n"
        "fd = os.open(port, os.O_RDWR | os.O_NOCTTY)\n"
        "tty.setraw(fd)\n"
        "os.write(fd, b'\\xfe\\x01\\xfe\\x01$H2,0:wsb#5C')\n"
        "reply = b''\n"
        "while not reply.endswith(b'#8D'):\n"
        "    reply += os.read(fd, 100)\n"
        "print(' '.join(sys.argv[1:]), reply.decode('latin-1'))\n"
        f"sys.exit({vek_status})\n")
    fake_vek.chmod(0o755)
    script = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "run-with-board")
    env = dict(os.environ, VEK=str(fake_vek), VEK_ROOT=os.path.dirname(os.path.dirname(program("vek"))))
    result = subprocess.run([script, "-baud", "9600"], capture_output=True, text=True, env=env,
                            timeout=30)
    assert result.returncode == status
    words, reply = result.stdout.rsplit(" ", 1)
    assert words.startswith("-port /dev/pts/") and words.endswith(" -baud 9600")
    assert reply == "\xfe\x01$R2,0:0011000010000#8D\n"
    board_pid = int(result.stderr.split("(pid ")[1].split(")")[0])
    assert not os.path.exists(f"/proc/{board_pid}")
    # How to make the board print on a stream from another terminal.
    tell = result.stderr.splitlines()[2].split()
    assert tell[1:4] == ["-tell", tell[2], "send"] and tell[0].endswith("/boardsim")


def test_tell_sends_one_control_command_to_a_running_board(board, line):
    def tell(*words, socket=board.control_path):
        return subprocess.run([program("boardsim"), "-tell", socket, *words],
                              capture_output=True, text=True, timeout=30)

    told = tell("send", "5", r"Hello from stream 5\r\n")
    assert (told.returncode, told.stdout, told.stderr) == (0, "", "")
    assert line.text(5, b"\r\n") == b"Hello from stream 5\r\n"
    told = tell("path")
    assert (told.returncode, told.stdout) == (0, board.path + "\n")
    told = tell("frobnicate")
    assert told.returncode == 1
    assert told.stderr == 'error: unknown command "frobnicate" (try help)\n'
    told = tell()
    assert told.returncode == 1 and "-tell wants a command" in told.stderr
    missing = os.path.join(os.path.dirname(board.control_path), "gone")
    told = tell("status", socket=missing)
    assert (told.returncode, told.stderr) == (1, f"boardsim: {missing}: No such file or directory\n")
