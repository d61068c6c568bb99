"""Shared fixtures of the end-to-end suite: the installation root under test and
helpers that start its programs."""
import os
import pathlib

import pexpect
import pytest

ROOT = pathlib.Path(os.environ.get("VEK_ROOT", pathlib.Path(__file__).parents[2] / "build" / "root"))
BIN = ROOT / "bin"


@pytest.fixture
def root():
    return ROOT


def program(name):
    return str(BIN / name)


def spawn(name, *args, cwd=None, env=None, timeout=10):
    """Starts one of the root's programs on a pseudo-terminal."""
    child = pexpect.spawn(program(name), list(args), cwd=cwd, env=env, timeout=timeout,
                          encoding=None, dimensions=(24, 200))
    return child
