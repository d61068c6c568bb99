"""vek's packet layer on the serial line: the start-up queries byte for byte, the
kernel name the board reports, board resets, lost and damaged replies, the
board's process reports and the gdb traces."""
import os
import re
import pathlib
import select
import subprocess
import time

import pexpect
import pytest

from boardsim import Board, checksum
from conftest import PROMPT, run, spawn, start_vek

# Drives vek's packet layer and memory writer without typed C (see bench/).
PACKET_BENCH = pathlib.Path(os.environ["VEK_TEST_BIN"]).parents[1] / "bench" / "packet_bench"


def request(seq, body, pid=0):
    inner = "%s%X,%X:%s" % ("H" if pid >= 0 else "S", seq, abs(pid), body)
    return ("$%s#%02X" % (inner, checksum(inner))).encode()


def board_frame(seq, body, pid=0):
    inner = "R%X,%X:%s" % (seq, pid, body)
    return b"\xfe\x01" + ("$%s#%02X" % (inner, checksum(inner))).encode()


def read_frame(master, timeout=10):
    """The line's bytes through the end of the next frame (its checksum)."""
    got = b""
    deadline = time.monotonic() + timeout
    while not re.search(rb"\$[^#]*#..", got) and time.monotonic() < deadline:
        if select.select([master], [], [], 0.1)[0]:
            got += os.read(master, 1)
    assert re.search(rb"\$[^#]*#..", got), got
    return got


def requests(board, body=None):
    return [e for e in board.requests() if body is None or e.body == body]


@pytest.fixture
def quick(tmp_path):
    """A working directory whose vek.cfg makes the packet layer resend after
    200 ms instead of 2000, so that lost replies are repaired quickly."""
    (tmp_path / "vek.cfg").write_text(f"RESEND_MS {QUICK_RESEND_MS}\n")
    return tmp_path


QUICK_RESEND_MS = 200


def wait_for_kernel(vek, name, timeout=10):
    """Asks printenv until the kernel name the board reported is selected."""
    deadline = time.monotonic() + timeout
    while b"VEK_KERNEL = " + name.encode() not in run(vek, b"printenv"):
        assert time.monotonic() < deadline, name
        time.sleep(0.05)


def test_first_bytes_are_the_scratch_buffer_query_then_the_kernel_name(serial_line):
    master, name = serial_line
    vek = start_vek("-port", name, timeout=15)
    # A streambreak, then the selection of stream 1, then the frame.
    assert read_frame(master) == b"\xfe\x01\xfe\x01$H2,0:wsb#5C"
    os.write(master, board_frame(2, "0010000000001000"))
    # Stream 1 stays selected; only the streambreak goes before the next frame.
    assert read_frame(master) == b"\xfe\x01" + request(4, "wkn")
    vek.kill(15)


def test_the_reported_kernel_name_is_selected(quick):
    with Board(kernel="332lib") as board:
        vek = start_vek("-port", board.path, cwd=quick, timeout=15)
        board.wait_for(lambda e: e.body == "wkn")
        wait_for_kernel(vek, "332lib")
        vek.kill(15)


def test_a_board_reset_asks_the_kernel_name_again_but_not_the_scratch_buffer(quick):
    with Board(kernel="332lib") as board:
        vek = start_vek("-port", board.path, cwd=quick, timeout=15)
        wait_for_kernel(vek, "332lib")  # the first answer has come back
        board.kernel("otherkernel")
        board.reset()
        board.wait_for(lambda e: e.body == "wkn" and len(requests(board, "wkn")) == 2)
        assert len(requests(board, "wsb")) == 1
        wait_for_kernel(vek, "otherkernel")
        vek.kill(15)


@pytest.mark.parametrize("fault", ["drop", "corrupt", "garbage", "fejunk"])
def test_lost_and_damaged_replies_are_resent_until_answered(fault, quick):
    with Board(kernel="332lib") as board:
        board.fault(fault, 2)
        vek = start_vek("-port", board.path, cwd=quick, timeout=15)
        board.wait_for(lambda e: e.body == "wkn", timeout=20)
        wait_for_kernel(vek, "332lib")
        time.sleep(2 * QUICK_RESEND_MS / 1000)  # a needless resend would have come
        log = board.requests()
        wsb = [e for e in log if e.body == "wsb"]
        wkn = [e for e in log if e.body == "wkn"]
        # One number each; run once, the repeats answered again from the board's memory.
        assert len({e.seq for e in wsb}) == 1 and len({e.seq for e in wkn}) == 1
        assert [e.status for e in wsb + wkn].count("new") == 2
        if fault in ("drop", "corrupt"):
            assert len(wsb) == 3 and len(wkn) == 1, log
        else:
            assert len(wsb) == 1 and len(wkn) == 1, log  # the junk is skipped
        assert len(log) == len(wsb) + len(wkn)
        vek.kill(15)


def test_process_reports_are_printed_and_the_prompt_returns(quick):
    with Board() as board:
        vek = start_vek("-port", board.path, cwd=quick, timeout=15)
        board.wait_for(lambda e: e.body == "wkn")
        board.report(5, "0;K")
        vek.expect_exact(b"Process 5 finished\r\n" + PROMPT)
        board.report(3, "1200;Xbus error")
        vek.expect_exact(b"\r\nProcess 3 halted due to bus error\r\n" + PROMPT)
        board.report(4, "0K")
        vek.expect_exact(b"got old async packet: >$R")
        vek.kill(15)


def test_gdb_traces_at_levels_one_and_two(quick):
    with Board(kernel="332lib") as board:
        vek = spawn("vek", "-port", board.path, "-debug_gdb_transmit", "-debug_gdb_receive",
                    cwd=quick, timeout=15)
        vek.expect_exact(b"new packet, sending\r\nsending gdb packet:$H2,0:wsb#5C\r\n" + PROMPT)
        # wkn goes out at wsb's reply: a new request, no resend.
        vek.expect(rb"Gdb process packet >\$R2,0:[0-9A-F]+#[0-9A-F]{2}<\r\nnew packet, sending\r\n"
                   rb"sending gdb packet:\$H4,0:wkn#62\r\n")
        vek.expect(rb"Gdb process packet >\$R4,0:332lib#")
        run(vek, b"debug gdb_receive_debug 2")
        run(vek, b"debug gdb_transmit_debug 2")
        board.reset()
        vek.expect(rb"\r\ngdb received <\$R[0-9A-F]+,[0-9A-F]+:RESET#[0-9A-F]{2}>\r\n")
        vek.expect_exact(b"gdb_reset: flushed 0 outgoing packets\r\n")
        vek.expect_exact(b"queue accepted\r\n")
        vek.expect(rb"sending gdb packet:\$H[0-9A-F]+,0:wkn#")
        vek.kill(15)


def test_an_inhibited_vek_asks_nothing_at_start_or_after_a_board_reset():
    with Board() as board:
        vek = start_vek("-port", board.path, "-gdb_inhibit", "-debug_gdb_receive", timeout=15)
        board.reset()
        vek.expect_exact(b"gdb_reset: flushed 0 outgoing packets")  # the reset is taken
        run(vek, b"pwd")
        assert requests(board) == []
        vek.kill(15)


@pytest.mark.parametrize("fault", ["drop", "corrupt", "garbage", "fejunk", "park"])
def test_a_memory_write_loses_nothing_and_does_nothing_twice(fault):
    with Board() as board:
        if fault == "park":
            board.park(300)
        else:
            board.fault(fault, 3)
        done = subprocess.run([str(PACKET_BENCH), "-port", board.path, "-write", "1000",
                               "-resend", str(QUICK_RESEND_MS)], capture_output=True, timeout=120)
        assert done.returncode == 0, done.stderr
        assert done.stdout.startswith(b"....\n"), done.stdout  # one dot per packet
        assert board.peek(0x120000, 1000) == bytes((i * 7 + 3) & 0xFF for i in range(1000))
        writes = [e for e in board.requests() if e.body.startswith("M")]
        run_once = [e for e in writes if e.status in ("new", "parked")]
        assert [e.body.split(":")[0] for e in run_once] == \
            ["M120000,12C", "M12012C,12C", "M120258,12C", "M120384,64"], writes
        assert len({e.seq for e in run_once}) == 4
        assert all(e.status == "resent" for e in writes if e not in run_once)


def test_without_streambreaks_the_queries_after_a_board_reset_select_stream_1_again(quick):
    # The restarted kernel reads its console stream again; a host that still took
    # stream 1 as selected would send its queries there, never to be answered.
    with Board(kernel="332lib") as board:
        vek = start_vek("-port", board.path, "-sb_inhibit", cwd=quick, timeout=15)
        first = board.wait_for(lambda e: e.body == "wkn")
        wait_for_kernel(vek, "332lib")  # the reply has come back
        board.kernel("otherkernel")
        board.reset()
        board.wait_for(lambda e: e.body == "wkn" and e.seq != first.seq)
        wait_for_kernel(vek, "otherkernel")
        vek.kill(15)


def test_vek_started_again_on_a_board_that_runs_on_hears_its_replies(quick):
    # The board's last output selected stream 1 for the first vek; the second has
    # seen no selection and would drop replies that do not select their stream.
    with Board(kernel="332lib") as board:
        for _ in range(2):
            vek = start_vek("-port", board.path, cwd=quick, timeout=15)
            wait_for_kernel(vek, "332lib")
            vek.kill(15)
            vek.wait()


def test_a_vek_started_anew_is_answered_afresh_not_from_the_last_session(quick):
    # The second vek numbers its requests from 2 again, as the first did: the
    # board must carry them out, not answer them from its memory of the first.
    with Board(kernel="332lib") as board:
        for kernel in ("332lib", "otherkernel"):
            board.kernel(kernel)
            vek = start_vek("-port", board.path, cwd=quick, timeout=15)
            wait_for_kernel(vek, kernel)
            vek.send(b"quit\r")
            vek.expect(pexpect.EOF)
        assert [e.status for e in requests(board, "wkn")] == ["new", "new"]
