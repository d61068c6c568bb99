"""A board executable as the build wrote it, read for tests that compare the board's
memory with it: the a.out header words, the text, the data and the external symbols;
and a plain one written for tests that need a program of a given place and size."""
import pathlib
import struct


class Executable:
    """The a.out file the build wrote: header words, text and data."""

    def __init__(self, path):
        image = pathlib.Path(path).read_bytes()
        (_, self.text_size, self.data_size, self.bss_size, _, self.entry, _, _) = \
            struct.unpack(">8I", image[:32])
        self.text = image[32:32 + self.text_size]
        self.data = image[32 + self.text_size:32 + self.text_size + self.data_size]
        self.checksum = struct.unpack(">I", self.text[8:12])[0]
        self.symbols = {}
        table = 32 + self.text_size + self.data_size
        strings = table + struct.unpack(">I", image[16:20])[0]
        for at in range(table, strings, 12):
            strx, kind, value = struct.unpack(">IB3xI", image[at:at + 12])
            if kind in (5, 7, 9):
                name = image[strings + strx:image.index(b"\0", strings + strx)].decode()
                self.symbols[name] = value


def write_aout(path, entry, text, data=b""):
    """A board executable: header, text, data and an empty string table."""
    header = struct.pack(">8I", 0x00020107, len(text), len(data), 0, 0, entry, 0, 0)
    path.write_bytes(header + text + data + struct.pack(">I", 4))
    return path
