"""An installation root of a test's own: bin/vek (the program under test), the
global vek.cfg, and a start helper that only writes down each command it is
given, so that the test can play the terminal client itself."""
import shutil

from conftest import ROOT, program, wait_until


class Root:
    def __init__(self, tmp_path, settings=""):
        """settings: more lines for the root's vek.cfg (waits of the link, say)."""
        bin_dir = tmp_path / "inst" / "bin"
        bin_dir.mkdir(parents=True)
        self.vek = bin_dir / "vek"
        self.vek.symlink_to(program("vek"))
        cfg = tmp_path / "inst" / "vek.cfg"
        shutil.copy(ROOT / "vek.cfg", cfg)
        with open(cfg, "a") as out:
            out.write(settings)
        self.log = tmp_path / "start.log"
        start = bin_dir / "start"
        start.write_text(f'#!/bin/sh\necho "$@" >> {self.log}\n')
        start.chmod(0o755)

    def starts(self):
        """The commands given to start so far."""
        return self.log.read_text().splitlines() if self.log.exists() else []

    def wait_for_start(self, count, timeout=10):
        wait_until(lambda: len(self.starts()) >= count, timeout)
        return self.starts()
