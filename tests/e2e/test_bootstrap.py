"""Kernels and bootstraps loaded through the board's EEPROM bootstrap and loader,
and raw packets, against boardsim: kernelload with the power cycled from the
control channel, bsload, Ctrl-C while vek waits for the bootstrap, gdb_send."""
import pytest

from board_executable import write_aout
from boardsim import Board
from conftest import PROMPT, run, start_vek, wait_until

COMPLETED = b"Bootstrap download completed.\r\n\r\nPlease reset or power-cycle board.\r\n"


@pytest.fixture
def board():
    with Board() as board:
        yield board


def vek_on(board, workdir, *options):
    vek = start_vek("-port", board.path, *options, cwd=str(workdir), timeout=30)
    board.wait_for(lambda e: e.body == "wkn" and e.status == "new")
    run(vek, b"pwd")  # the start-up replies are in
    return vek


def bodies(board, status="new"):
    return [e.body for e in board.requests() if e.status == status]


@pytest.mark.parametrize("baud", [38400, 9600])
def test_kernelload_writes_the_kernel_through_the_bootstrap_and_the_board_names_it(
        board, tmp_path, baud):
    text = bytes(range(256))
    data = bytes(0xA0 + i for i in range(32))
    write_aout(tmp_path / "newkern", 0x400, text, data)
    vek = vek_on(board, tmp_path, "-baud", str(baud))
    vek.send(b"kernelload newkern\r")
    vek.expect_exact(b"Do you wish to download a new kernel at this time? (y/n) ")
    vek.send(b"xy")
    vek.expect_exact(b"Yes\r\n")
    if baud != 38400:
        # Its own "\r\n", the terminal adding a "\r" before the "\n".
        vek.expect_exact(b"Changing host baud to 38400\r\r\n")
    vek.expect_exact(b"\r\nPlease turn off the processor board and press RETURN\r\n")
    board.power_off()
    vek.send(b"\r")
    vek.expect_exact(b"Please turn the processor board back on.\r\n"
                     b"Download will start when vek has synchronized with the bootstrap\r\n")
    board.wait_for(lambda e: e.status == "bad-off" and "BS#" in e.body)
    board.clear_log()
    # The bootstrap listens long enough for a slow machine; vek's next "BS" ends
    # the wait at once.
    board.power_on(20000)
    vek.expect_exact(b"Downloading Program (0x400-0x4ff)....\r\n"
                     b"Downloading Global Initializers (0x500-0x51f).\r\n" + COMPLETED)
    vek.expect_exact(PROMPT)
    assert board.status()["speed"] == "38400"
    assert board.peek(0x400, 256) == text
    assert board.peek(0x500, 32) == data
    sent = bodies(board)
    assert sent[:2] == ["BS", "D400,120:newkern"]
    writes = [b for b in sent if b.startswith("M")]
    assert [w.split(":")[0] for w in writes] == \
        ["M400,40", "M440,40", "M480,40", "M4C0,40", "M500,20"]
    assert sent[-1] == "D"

    # The new kernel starts at the next power-on, which vek is told of (the prompt
    # drawn again after it), and reports its name.
    board.power_off()
    board.power_on(0)
    vek.expect_exact(b"The board was reset: ")
    vek.expect_exact(PROMPT)
    board.wait_for(lambda e: e.body == "wkn" and e.status == "new")
    assert wait_until(lambda: b"Variable VEK_KERNEL set to newkern" in run(vek, b"getenv KERNEL"),
                      timeout=10)
    # No kernel directory under the root holds newkern, so no program is built
    # for it; the simulated kernel's name and a reset bring vek back.
    (tmp_path / "p.c").write_text("int main(void) { return 0; }\n")
    assert b"ERROR: Can't find kernel newkern under" in run(vek, b"ramload p.c")
    board.kernel("simkernel")
    board.reset()
    vek.expect_exact(b"The board was reset: ")
    vek.expect_exact(PROMPT)
    assert wait_until(lambda: b"Variable VEK_KERNEL set to simkernel" in run(vek, b"getenv KERNEL"),
                      timeout=10)
    vek.kill(15)


def test_bsload_loads_and_starts_the_loader_which_writes_the_bootstrap(board, tmp_path):
    bootstrap = bytes((7 * i) & 0xFF for i in range(0x80))
    write_aout(tmp_path / "boot", 0x20000, bootstrap)
    write_aout(tmp_path / "ldr", 0x25000, bytes(range(0x40)))
    vek = vek_on(board, tmp_path)
    vek.send(b"bsload boot ldr\r")
    vek.expect_exact(b"Do you wish to download a boostrap at this time? (y/n) ")
    vek.send(b"y")
    vek.expect_exact(b"Yes\r\nNOT LOADING SYMBOL TABLE.\r\n"
                     b"Downloading Program (0x25000-0x2503f).\r\n"
                     b"Running loader (at address 0x25000)\r\n"
                     b"Downloading Program (0x20000-0x2007f)..\r\n" + COMPLETED)
    vek.expect_exact(PROMPT)
    assert board.peek(0x20000, 0x80) == bootstrap
    assert board.peek(0x25000, 0x40) == bytes(range(0x40))
    assert "8:5:ldr:25000:40:" in "\n".join(board.map())
    assert board.status()["stage"] == "loader"
    sent = [(e.letter, e.pid, e.body) for e in board.requests() if e.status == "new"]
    start = sent.index(("S", "2", "j25000,0:"))
    assert ("H", "0", "K") in sent[:start]
    assert [body for _, _, body in sent[start + 1:start + 3]] == ["BS", "D20000,80:boot"]
    vek.kill(15)


def test_ctrl_c_while_vek_waits_for_the_bootstrap_brings_the_prompt_back(board, tmp_path):
    write_aout(tmp_path / "newkern", 0x400, bytes(64))
    vek = vek_on(board, tmp_path)
    vek.send(b"kernelload newkern\r")
    vek.expect_exact(b"(y/n) ")
    vek.send(b"y")
    vek.expect_exact(b"press RETURN\r\n")
    vek.send(b"\r")
    # The board was never turned off: its kernel leaves "BS" unanswered, and vek
    # sends it again and again.
    assert wait_until(lambda: len(bodies(board, "unheard")) >= 3)
    vek.send(b"\x03")
    vek.expect_exact(b"[BREAK]")
    vek.expect_exact(PROMPT)
    # A "BS" still queued would hold back every later request.
    board.clear_log()
    run(vek, b"gdb_send wkn")
    board.wait_for(lambda e: e.body == "wkn" and e.status == "new")
    assert board.status()["stage"] == "kernel"
    vek.kill(15)


def test_gdb_send_sends_a_raw_memory_read_and_the_reply_shows_in_the_trace(board, tmp_path):
    board.poke(0x120000, b"\x12\x34\x56\x78")
    vek = vek_on(board, tmp_path)
    run(vek, b"debug gdb_receive_debug")
    vek.send(b"gdb_send m120000,4\r")
    vek.expect_exact(PROMPT)
    vek.expect(rb"Gdb process packet >\$R[0-9A-F]+,0:12345678#[0-9A-F]{2}<")
    request = next(e for e in board.requests() if e.body == "m120000,4")
    assert (request.letter, request.pid, request.status) == ("H", "0", "new")
    vek.kill(15)
