"""Configuration at vek's start-up: the "vek.cfg" files of the installation root
and of the current directory, and what happens when neither exists."""
import os
import subprocess

import pexpect

from conftest import ROOT, program

VERSION = "\nVEK version 1.5b5 (May 12 1997 23:31:39)\n"
PROMPT = "vek> "  # the terminal loop, which ends with the console input


def make_root(tmp_path, global_cfg=None, project_cfg=None):
    """An installation root whose bin/vek is the program under test, and a
    working directory beside it."""
    (tmp_path / "inst" / "bin").mkdir(parents=True)
    vek = tmp_path / "inst" / "bin" / "vek"
    vek.symlink_to(program("vek"))
    if global_cfg is not None:
        (tmp_path / "inst" / "vek.cfg").write_text(global_cfg)
    work = tmp_path / "work"
    work.mkdir()
    if project_cfg is not None:
        (work / "vek.cfg").write_text(project_cfg)
    return str(vek), work


def run(vek, work, stdin=b""):
    return subprocess.run([vek, "-no_serial"], cwd=work, input=stdin, capture_output=True,
                          timeout=30)


def test_neither_file_says_where_it_looks_and_ends_with_255(tmp_path):
    vek, work = make_root(tmp_path)
    result = run(vek, work, stdin=b"\n")
    assert result.returncode == 255
    assert result.stdout.decode() == (
        VERSION +
        "ERROR: No configuration file\n"
        "Please create at least one of the following:\n"
        f"  Global VEK configuration file {os.path.realpath(tmp_path)}/inst/vek.cfg\n"
        "  Project specific VEK configuration file vek.cfg in current directory\n")
    assert result.stderr.decode() == "Please press return to exit...\n"


def test_neither_file_waits_for_return(tmp_path):
    vek, work = make_root(tmp_path)
    child = pexpect.spawn(vek, ["-no_serial"], cwd=str(work), timeout=10)
    child.expect_exact(b"Please press return to exit...")
    assert child.isalive()
    child.send(b"\r")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 255


def test_both_files_are_read_global_first(tmp_path):
    vek, work = make_root(tmp_path, global_cfg="ARCH 332\n", project_cfg="ARCH 68k\n")
    result = run(vek, work)
    assert result.returncode == 0
    assert result.stdout.decode() == (
        VERSION +
        f"Read configuration from {os.path.realpath(tmp_path)}/inst/vek.cfg\n"
        "Updated configuration from ./vek.cfg\n" + PROMPT)


def test_a_project_file_alone_is_enough(tmp_path):
    vek, work = make_root(tmp_path, project_cfg="ARCH 332\n")
    result = run(vek, work)
    assert result.returncode == 0
    assert result.stdout.decode() == VERSION + "Read configuration from ./vek.cfg\n" + PROMPT


def test_the_installed_root_has_its_global_file(tmp_path):
    result = subprocess.run([program("vek"), "-no_serial"], cwd=tmp_path, capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=30)
    assert result.returncode == 0
    root = os.path.realpath(ROOT)
    assert result.stdout.decode() == VERSION + f"Read configuration from {root}/vek.cfg\n" + PROMPT


def test_a_project_file_that_never_ends_is_refused_and_the_prompt_comes(tmp_path):
    vek, work = make_root(tmp_path, global_cfg="ARCH 332\n")
    (work / "vek.cfg").symlink_to("/dev/zero")
    result = run(vek, work)
    assert result.returncode == 0
    assert result.stdout.decode() == (
        VERSION + f"Read configuration from {os.path.realpath(tmp_path)}/inst/vek.cfg\n" + PROMPT)
    assert result.stderr.decode() == "Not reading variables from ./vek.cfg: not a regular file\n"
