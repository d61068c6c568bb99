"""The start helper, which opens "start CMD ..." in a new console window: a tmux
window inside tmux, otherwise (no display here) a detached background start."""
import os
import shutil
import subprocess

import pytest

from conftest import plain_env, program, wait_until


def wait_for_file(path, timeout=10):
    """The file's text once it ends a line; None if it never does."""
    if not wait_until(lambda: path.exists() and path.read_text().endswith("\n"), timeout):
        return None
    return path.read_text()


def test_without_tmux_or_display_the_command_runs_detached(tmp_path):
    out = tmp_path / "out"
    # Its words as given, then its session and its own process id.
    script = f'printf "%s|%s|%s|%s\\n" "$1" "$2" $(ps -o sid= -p $$) $$ > {out}'
    result = subprocess.run([program("start"), "/bin/sh", "-c", script, "sh", "one", "two words"],
                            env=plain_env(), stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=30)
    assert result.returncode == 3, "started, but in no window anybody sees"
    text = wait_for_file(out)
    assert text is not None
    first, second, session, pid = text.strip().split("|")
    assert (first, second) == ("one", "two words")
    assert session == pid, "a session of its own"


def test_a_program_beside_the_helper_is_found_there(tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    shutil.copy(program("start"), bin_dir / "start")
    out = tmp_path / "out"
    tool = bin_dir / "only-here"
    tool.write_text(f'#!/bin/sh\necho "$@" > {out}\n')
    tool.chmod(0o755)
    subprocess.run([str(bin_dir / "start"), "only-here", "8794@localhost"], env=plain_env(),
                   stdin=subprocess.DEVNULL, timeout=30)
    assert wait_for_file(out) == "8794@localhost\n"


@pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")
def test_inside_tmux_a_window_is_opened_without_taking_the_focus(tmp_path):
    socket_name = f"vek-start-{os.getpid()}"
    subprocess.run(["tmux", "-L", socket_name, "new-session", "-d", "sleep 60"], check=True)
    try:
        tmux = subprocess.run(["tmux", "-L", socket_name, "display", "-p",
                               "#{socket_path},0,0"], capture_output=True, text=True,
                              check=True).stdout.strip()
        out = tmp_path / "out"
        env = plain_env() | {"TMUX": tmux}
        subprocess.run([program("start"), "/bin/sh", "-c",
                        f'echo "$TMUX_PANE" > {out}; sleep 5'], env=env, check=True, timeout=30)
        pane = wait_for_file(out)
        assert pane is not None and pane.startswith("%")
        windows = subprocess.run(["tmux", "-L", socket_name, "list-windows", "-F",
                                  "#{window_active}"],
                                 capture_output=True, text=True).stdout.splitlines()
        assert windows == ["1", "0"], "opened behind, the focus left where it was"
    finally:
        subprocess.run(["tmux", "-L", socket_name, "kill-server"])
