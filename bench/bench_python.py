"""The Python module against Python reading the extracted files.

    bench_python.py DATA_DIR

makes its data with qorun.create (random contents), extracts them with
qorun.extractall and measures, in rounds whose order rotates:

- small: reading every file of the 20000 x 1 KiB archive by name
  (Archive.read, the archive opened once per round) against opening, reading
  and closing each extracted file (open(path, "rb").read());
- big: reading a 256 MiB entry with readinto into a 1 MiB buffer (through
  Archive.open) against the extracted file the same way (open(path, "rb"));
- big, same pages: the same reads of the entry against reading the archive
  file itself that way, the module's own cost over the very pages it reads
  (an extracted file, written by copy_file_range, may sit in the page cache
  in smaller pieces than the archive and read at another speed).

Both sides read warm pages. The result of each is the median over the rounds
of that round's ratio. QORUN_BENCH_ROUNDS sets the rounds (5 by default).
"""

import os
import pathlib
import random
import shutil
import statistics
import sys
import time

import qorun

SMALL_FILES = 20000
BIG = 256 << 20
CHUNK = 1 << 20


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def make_data(root):
    rng = random.Random(1)
    names = [f"F{n:07d}.DAT" for n in range(SMALL_FILES)]
    qorun.create(root / "small.res", [(name, rng.randbytes(1024)) for name in names])
    qorun.create(root / "big.res", [("BIG.BIN", b"".join(rng.randbytes(CHUNK) for _ in range(BIG // CHUNK)))])
    for which in ("small", "big"):
        with qorun.open(root / f"{which}.res") as archive:
            archive.extractall(root / which)
    return names


def read_by_name(archive_path, names):
    with qorun.open(archive_path) as archive:
        for name in names:
            archive.read(name)


def read_files(directory, names):
    for name in names:
        with open(directory / name, "rb") as file:
            file.read()


def drain(file, buffer):
    while file.readinto(buffer):
        pass


def readinto_entry(archive, buffer):
    with archive.open("BIG.BIN") as member:
        drain(member, buffer)


def readinto_file(path, buffer):
    with open(path, "rb") as file:
        drain(file, buffer)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "python-bench-data")
    rounds = int(os.environ.get("QORUN_BENCH_ROUNDS", "5"))
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    try:
        names = make_data(root)
        big = qorun.open(root / "big.res")
        buffer = bytearray(CHUNK)
        cases = {
            "small": [lambda: read_by_name(root / "small.res", names),
                      lambda: read_files(root / "small", names)],
            "big": [lambda: readinto_entry(big, buffer),
                    lambda: readinto_file(root / "big" / "BIG.BIN", buffer)],
            "big, same pages": [lambda: readinto_entry(big, buffer),
                                lambda: readinto_file(root / "big.res", buffer)],
        }
        for pair in cases.values():  # warm the pages
            for work in pair:
                work()
        times = {case: ([], []) for case in cases}
        for round_ in range(rounds):
            for case, pair in cases.items():
                order = [0, 1] if round_ % 2 == 0 else [1, 0]
                for side in order:
                    times[case][side].append(timed(pair[side]))
        ratios = {case: statistics.median(a / b for a, b in zip(*times[case])) for case in cases}
        seconds = {case: [statistics.median(side) for side in times[case]] for case in cases}
    finally:
        shutil.rmtree(root, ignore_errors=True)

    print("| case | measure | result | target |")
    print("|---|---|---|---|")
    print(f"| small (20000 x 1 KiB) | read by name / open, read, close the files | "
          f"{ratios['small']:.3f} | <= 0.5 |")
    print(f"| big (256 MiB) | readinto speed, entry / extracted file | "
          f"{1 / ratios['big']:.3f} | >= 0.9 |")
    print(f"| big (256 MiB) | readinto speed, entry / the archive file itself | "
          f"{1 / ratios['big, same pages']:.3f} | |")
    print(f"\nmedians: small {seconds['small'][0]:.3f} s against {seconds['small'][1]:.3f} s, "
          f"big {seconds['big'][0]:.3f} s against {seconds['big'][1]:.3f} s, "
          f"the archive file {seconds['big, same pages'][1]:.3f} s")


if __name__ == "__main__":
    main()
