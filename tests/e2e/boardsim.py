"""The simulated board for end-to-end tests.

    with Board() as board:                 # boardsim started, its control channel open
        vek = spawn("vek", "-port", board.path)
        board.send(5, "hello\\r\\n")        # board output on stream 5
        board.fault("drop", 1)              # the next reply is lost
        board.power_off(); board.power_on() # into the EEPROM bootstrap
        board.wait_for(lambda e: e.body == "wkn")
        entries = board.log()               # every request the board received

Board(...) takes boardsim's options as keywords: kernel="332lib", map="file",
pace=True, plus extra=[...] for anything else. Every control command has a method;
board.command(line) sends any line and returns its data lines (BoardError when the
board answers "error: ...").

HostLine(path) plays the host on the board's pseudo-terminal without vek: it frames
requests and reads replies, for tests of the board itself.

68k code for the board, without the board's toolchain:

    code = build_code("prog.c", tmp_path)  # the cross gcc, linked at 0x120000
    board.load(code)                       # its image into board memory
    pid = board.run(code.symbols["main"])  # a program process at an address
    line.ask(call(code.symbols["fib"], 10))
    line.walk(pid)                         # the pcs of its frames, as "where" walks
"""
import collections
import os
import select
import socket
import subprocess
import tempfile
import time
import tty

from conftest import program

LogEntry = collections.namedtuple("LogEntry", "ms letter seq pid status body")
Code = collections.namedtuple("Code", "address image symbols")
BUILD_CODE = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "build-test-code")
Frame = collections.namedtuple("Frame", "seq pid body checksum_ok")


class BoardError(Exception):
    pass


def escape(data):
    """Bytes or text as the control channel takes them (blanks escaped too)."""
    if isinstance(data, str):
        data = data.encode("latin-1")
    out = []
    for byte in data:
        if 0x20 < byte < 0x7F and byte != 0x5C:
            out.append(chr(byte))
        else:
            out.append("\\x%02X" % byte)
    return "".join(out)


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] == "\\" and text[i + 1] == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        elif text[i] == "\\":
            out.append(ord(text[i + 1]))
            i += 2
        else:
            out.append(ord(text[i]))
            i += 1
    return bytes(out)


class Board:
    def __init__(self, kernel=None, map=None, pace=False, extra=(), timeout=10):
        self.options = []
        if kernel is not None:
            self.options += ["-kernel", kernel]
        if map is not None:
            self.options += ["-map", str(map)]
        if pace:
            self.options.append("-pace")
        self.options += list(extra)
        self.timeout = timeout
        self.process = None
        self.path = None
        self._socket = None
        self._buffer = b""

    # Life cycle.

    def start(self):
        self._dir = tempfile.TemporaryDirectory(prefix="boardsim-")
        self.control_path = os.path.join(self._dir.name, "control")
        self.path_file = os.path.join(self._dir.name, "port")
        self.process = subprocess.Popen(
            [program("boardsim"), "-control", self.control_path, "-path_file", self.path_file]
            + self.options, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + self.timeout
        while not os.path.exists(self.path_file):
            if self.process.poll() is not None:
                raise BoardError("boardsim ended with status %d" % self.process.returncode)
            if time.monotonic() > deadline:
                raise BoardError("boardsim did not start")
            time.sleep(0.01)
        with open(self.path_file) as f:
            self.path = f.read().strip()
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.settimeout(self.timeout)
        self._socket.connect(self.control_path)
        return self

    def stop(self):
        """Ends boardsim ("quit", then SIGTERM, then SIGKILL); its exit status."""
        if self.process is None:
            return None
        if self.process.poll() is None and self._socket is not None:
            try:
                self.command("quit")
            except (OSError, BoardError):
                pass
        try:
            self.process.wait(timeout=self.timeout)
        except subprocess.TimeoutExpired:
            self.process.terminate()
            try:
                self.process.wait(timeout=self.timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self._socket is not None:
            self._socket.close()
            self._socket = None
        self._dir.cleanup()
        status, self.process = self.process.returncode, None
        return status

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @property
    def pid(self):
        return self.process.pid

    def cpu_ticks(self):
        """User and system CPU time of boardsim so far, in clock ticks."""
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])

    # The control channel.

    def command(self, line):
        self._socket.sendall(line.encode("latin-1") + b"\n")
        lines = []
        while True:
            while b"\n" not in self._buffer:
                chunk = self._socket.recv(65536)
                if not chunk:
                    raise BoardError("control channel closed")
                self._buffer += chunk
            raw, self._buffer = self._buffer.split(b"\n", 1)
            text = raw.decode("latin-1")
            if text == "ok":
                return lines
            if text.startswith("error: "):
                raise BoardError(text[7:])
            lines.append(text)

    def send(self, stream, data):
        self.command("send %d %s" % (stream, escape(data)))

    def raw(self, data):
        self.command("raw " + escape(data))

    def reset(self):
        self.command("reset")

    def power_off(self):
        self.command("power off")

    def power_on(self, window_ms=None):
        """The bootstrap listens window_ms (boardsim's default unless given) for "BS"."""
        self.command("power on" + ("" if window_ms is None else " %d" % window_ms))

    def report(self, pid, body):
        self.command("report %d %s" % (pid, body))

    def exit(self, pid, code=0):
        self.command("exit %d %d" % (pid, code))

    def halt(self, pid, reason=None):
        self.command("halt %d" % pid + ("" if reason is None else " " + reason))

    def fault(self, kind, value):
        """kind: drop, corrupt, garbage, fejunk (counts of replies), delay,
        bytewise (milliseconds)."""
        self.command("%s %d" % (kind, value))

    def park(self, ms=None):
        self.command("park" if ms is None else "park %d" % ms)

    def release(self):
        return int(self.command("release")[0].split()[1])

    def clear(self):
        self.command("clear")

    def pace(self, on=True):
        self.command("pace " + ("on" if on else "off"))

    def kernel(self, name):
        self.command("kernel " + name)

    def log(self):
        entries = []
        for line in self.command("log"):
            ms, letter, seq, pid, status, body = line.split(" ", 5)
            entries.append(LogEntry(int(ms), letter, seq, pid, status, unescape(body).decode("latin-1")))
        return entries

    def clear_log(self):
        self.command("log clear")

    def requests(self):
        """The packet requests of the log (H and S letters)."""
        return [e for e in self.log() if e.letter in ("H", "S")]

    def wait_for(self, predicate, timeout=None):
        """Polls the log until an entry satisfies predicate; that entry."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            for entry in self.log():
                if predicate(entry):
                    return entry
            if time.monotonic() > deadline:
                raise BoardError("no such log entry")
            time.sleep(0.02)

    def status(self):
        return dict(line.split(" ", 1) for line in self.command("status"))

    def ps(self):
        rows = []
        for line in self.command("ps"):
            pid, kind, state, pc, fp, name = line.split(" ", 5)
            rows.append(dict(pid=int(pid), kind=kind, state=state, pc=int(pc, 16),
                             fp=int(fp, 16), name=name))
        return rows

    def map(self):
        return self.command("map")

    def functions(self):
        """The function table: name -> board address."""
        return {line.split()[1]: int(line.split()[0], 16) for line in self.command("functions")}

    def peek(self, address, count):
        return bytes.fromhex(self.command("peek %x %x" % (address, count))[0])

    def poke(self, address, data):
        self.command("poke %x %s" % (address, data.hex()))

    def load(self, code):
        """A built image into board memory at its address."""
        for at in range(0, len(code.image), 4096):
            self.poke(code.address + at, code.image[at:at + 4096])

    def run(self, address, name=None):
        """A program at address started as a process; its number."""
        return int(self.command("start %x" % address + ("" if name is None else " " + name))[0])


def build_code(source, directory, address=0x120000):
    """A C file built into 68k code linked at address (scripts/build-test-code)."""
    out = os.path.join(str(directory), os.path.splitext(os.path.basename(str(source)))[0])
    subprocess.run([BUILD_CODE, program("boardsim"), str(source), "0x%x" % address, out],
                   check=True)
    with open(out + ".bin", "rb") as f:
        image = f.read()
    symbols = {}
    with open(out + ".sym") as f:
        for line in f:
            value, _, name = line.split()
            symbols[name] = int(value, 16)
    return Code(address, image, symbols)


def call(address, *args):
    """The body of a "j" request: a call of the function at address."""
    return "j%X,%X:" % (address, 4 * len(args)) + "".join("%08X" % (a & 0xFFFFFFFF) for a in args)


def checksum(text):
    return sum(text.encode("latin-1")) & 0xFF


class HostLine:
    """The host's end of the board's line, spoken directly."""

    def __init__(self, path, timeout=10):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.timeout = timeout
        self.stream = -1
        self.streams = collections.defaultdict(bytes)
        self.seq = 0
        self._frames = collections.deque()

    def close(self):
        os.close(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def write(self, data):
        os.write(self.fd, data)

    def read_some(self, timeout=None):
        ready, _, _ = select.select([self.fd], [], [], self.timeout if timeout is None else timeout)
        return os.read(self.fd, 4096) if ready else b""

    def read_exactly(self, count):
        data = b""
        while len(data) < count:
            more = self.read_some()
            if not more:
                raise TimeoutError("line read %r of %d bytes" % (data, count))
            data += more
        return data

    def _take(self, data):
        it = iter(data)
        for byte in it:
            if byte == 0xFE:
                follower = next(it, None)
                if follower is None:
                    break
                if follower < 32:
                    self.stream = follower
                    continue
                if follower != 0xFE:
                    continue
            self.streams[self.stream] += bytes([byte])

    def request_bytes(self, body, pid=0, seq=None):
        if seq is None:
            self.seq = (self.seq + 2) & 0xFFFF
            seq = self.seq
        letter, number = ("H", pid) if pid >= 0 else ("S", -pid)
        inner = "%s%X,%X:%s" % (letter, seq, number, body)
        return b"\xfe\x01\xfe\x01$" + ("%s#%02X" % (inner, checksum(inner))).encode("latin-1")

    def frames(self):
        """Takes the complete frames received on stream 1 so far."""
        frames = []
        packets = self.streams[1]
        while True:
            start = packets.find(b"$")
            hash_at = packets.find(b"#", start)
            if start < 0 or hash_at < 0 or hash_at + 3 > len(packets):
                break
            inner = packets[start + 1:hash_at].decode("latin-1")
            sent = int(packets[hash_at + 1:hash_at + 3], 16)
            head, body = inner.split(":", 1)
            seq, pid = head[1:].split(",")
            frames.append(Frame(int(seq, 16), int(pid, 16), body, sent == checksum(inner)))
            packets = packets[hash_at + 3:]
        self.streams[1] = packets
        return frames

    def next_frame(self):
        while not self._frames:
            self._frames.extend(self.frames())
            if self._frames:
                break
            more = self.read_some()
            if not more:
                raise TimeoutError("no frame")
            self._take(more)
        return self._frames.popleft()

    def ask(self, body, pid=0):
        """Sends a request; the body of the next reply frame."""
        self.write(self.request_bytes(body, pid))
        frame = self.next_frame()
        assert frame.seq == self.seq and frame.checksum_ok, frame
        return frame.body

    def walk(self, pid):
        """The program counters of process pid's frames, innermost first, read as
        the host's where does: wpc and wfp, then each frame's return address and
        its caller's frame pointer."""
        pcs = [int(self.ask("wpc", -pid), 16)]
        fp = int(self.ask("wfp", -pid), 16)
        while fp != 0 and len(pcs) < 22:
            pc = int(self.ask("m%X,4" % (fp + 4)), 16)
            fp = int(self.ask("m%X,4" % fp, -pid), 16)
            if pc != 0:
                pcs.append(pc)
        return pcs

    def through_frame(self):
        """Takes stream 1's bytes up to the end of the next frame, raw."""
        while True:
            packets = self.streams[1]
            hash_at = packets.find(b"#", packets.find(b"$"))
            if packets.find(b"$") >= 0 and hash_at >= 0 and hash_at + 3 <= len(packets):
                self.streams[1] = packets[hash_at + 3:]
                return packets[:hash_at + 3]
            more = self.read_some()
            if not more:
                raise TimeoutError("stream 1 has %r" % packets)
            self._take(more)

    def raw_through_frame(self):
        """The line's bytes as they came, through the end of the next frame."""
        raw = b""
        while True:
            start = raw.find(b"$")
            hash_at = raw.find(b"#", start)
            if start >= 0 and hash_at >= 0 and hash_at + 3 <= len(raw):
                self._take(raw)
                self.through_frame()
                return raw
            more = self.read_some()
            if not more:
                raise TimeoutError("line read %r" % raw)
            raw += more

    def text(self, stream, until):
        """Reads until stream's bytes end with until; takes and returns them."""
        while not self.streams[stream].endswith(until):
            more = self.read_some()
            if not more:
                raise TimeoutError("stream %d has %r" % (stream, self.streams[stream]))
            self._take(more)
        data, self.streams[stream] = self.streams[stream], b""
        return data
