"""Resource files made by the tests' own encoder: the hostile archives that
qorun's binary is tested on, and random ones from a seed."""

import random
import struct

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1


def header(count):
    return struct.pack("<hB", count, 0)


def entry(name, offset=0, size=0):
    if isinstance(name, str):
        name = name.encode("latin-1")
    return name[:12].ljust(12, b"\0") + struct.pack("<ii", offset, size) + b"\0\0"


def archive(*entries, data=b""):
    """A directory of `entries` (name, offset, size) with `data` behind it."""
    return header(len(entries)) + b"".join(entry(*e) for e in entries) + data


def one_entry(name, offset=25, size=0):
    return archive((name, offset, size))


# The archives of qorun's hostile-archive table, by what they hold. The
# table's cases that differ only in what the working directory holds share
# their archive; the reader sees the bytes alone.
HOSTILE = {
    "negative count": header(-1) + entry("X", 0, 1),
    "most negative count": header(-32768) + entry("X", 0, 1),
    "largest count, no directory": header(32767),
    "cut directory": header(2) + entry("WHOLE", 0, 2) + b"CU",
    "current directory": one_entry("."),
    "parent directory": one_entry(".."),
    "parent path": one_entry("..\\OUT"),
    "parent path, slashes": one_entry("../OUT"),
    "absolute path": one_entry("/tmp/OUT"),
    "root path": one_entry("\\OUT"),
    "drive prefix": one_entry("C:OUT"),
    "other drive": one_entry("D:OUT"),
    "archive's name in another case": one_entry("t.res", 0, 5),
    "archive's name, folded": one_entry("T.RESOURCES", 0, 5),
    "over a link or a special file": one_entry("LINK", 0, 5),
    "negative offset": one_entry("NEG", -1, 1),
    "most negative offset": one_entry("NEG", INT32_MIN, 5),
    "negative offset, nothing due": one_entry("NEG", -1, 0),
    "negative size": one_entry("NEG", 0, -5),
    "most negative size": one_entry("NEG", 0, INT32_MIN),
    "offset below the read limit": one_entry("EDGE", INT32_MAX - 1, 5),
    "offset at the read limit": one_entry("EDGE", INT32_MAX, 1),
    "size past the end": one_entry("TAIL", 20, 10) + b"abc",
    "data over the directory": one_entry("SELF", 0, 25),
    "name field without NUL": one_entry("ABCDEFGHIJKL", 0, 3),
    "name behind a NUL": one_entry(b"OK\0../EVIL", 0, 1),
    "empty name": one_entry(b"\0EVIL"),
    "nine letters before the dot": one_entry("ABCDEFGHI.X"),
    "two dots": one_entry("A.B.C"),
    "leading dot": one_entry(".PROFILE"),
    "blanks": one_entry(" " * 12),
    # Beyond the table: names folded and replaced, a stop behind files.
    "lower case and a later twin": archive(("title.pcx", 69, 3), ("longername", 72, 2),
                                           ("TITLE.PCX", 71, 3), data=b"PCXME"),
    "files, then a stop": archive(("ok", 47, 1), ("a+b", 47, 1), ("later", 47, 1), data=b"x"),
    "stop in the data of a second twin": archive(("same", 47, 2), ("SAME", -1, 5), data=b"xy"),
}
for refused in b"\"+,;<=>[]|*?\x01\x1f\t\r\n":
    HOSTILE[f"refused byte {refused}"] = one_entry(b"A" + bytes([refused]) + b"B")


def generated(seed):
    """A random archive: every field anything the format lets it be, runs
    that overlap, pass the end or the directory, names of any bytes, a cut
    anywhere."""
    rng = random.Random(seed)
    count = -rng.randrange(1, 40) if rng.randrange(6) == 0 else rng.randrange(16)
    listed = max(count, 0)
    directory_end = 3 + 22 * listed
    size = directory_end + rng.randrange(600)
    good = [b"A.DAT", b"a.dat", b"LOWER.txt", b"ABCDEFGHIJKL", b"X\0JUNK", b"LONGERNAME", b"B",
            b"  .  ", b"\xe9T\xe9.\x81"]
    bad = [b"", b"..", b"A*B", b"C:X", b"A.B.C"]
    image = bytearray(rng.randbytes(size))
    image[0:3] = header(count)
    for n in range(listed):
        pick = rng.randrange(20)
        name = (rng.choice(bad) if pick == 0 else rng.randbytes(rng.randrange(1, 13)) if pick == 1
                else rng.choice(good))
        kind = rng.randrange(12)
        if kind == 0:
            offset, length = rng.randrange(-5, 1), rng.randrange(-5, 5)
        elif kind == 1:
            offset, length = rng.randrange(INT32_MAX - 10, INT32_MAX + 1), rng.randrange(20)
        elif kind < 4:
            offset, length = size - rng.randrange(50), rng.randrange(1, 300)
        else:
            offset, length = rng.randrange(size + 1), rng.randrange(200)
        image[3 + 22 * n:25 + 22 * n] = entry(name, offset, length)
    if rng.randrange(6) == 0:
        del image[rng.randrange(len(image) + 1):]
    return bytes(image)
