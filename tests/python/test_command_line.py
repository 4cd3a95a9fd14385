"""python3 -m qorun list|extract: the module's small command line."""

import os
import subprocess
import sys

import qorun
from archives import archive

SAMPLE = archive(("title.pcx", 69, 3), ("readme", 72, 2), ("a+b", 69, 1), data=b"PCXME")


def run(*arguments, cwd):
    return subprocess.run([sys.executable, "-m", "qorun", *map(str, arguments)], cwd=cwd,
                          capture_output=True, text=True, check=False)


def test_list(tmp_path):
    (tmp_path / "T.RES").write_bytes(SAMPLE)
    listed = run("list", "T.RES", cwd=tmp_path)
    assert listed.stdout == "          3  TITLE.PCX\n          2  README\n"
    assert listed.stderr == "python3 -m qorun: entry 2: qorun stops there with \"Bad file name\"\n"
    assert listed.returncode == 1


def test_extract(tmp_path):
    (tmp_path / "T.RES").write_bytes(SAMPLE)
    assert run("extract", "T.RES", "-C", "out", cwd=tmp_path).returncode == 0
    assert sorted(os.listdir(tmp_path / "out")) == ["README", "TITLE.PCX"]
    assert run("extract", "T.RES", "readme", cwd=tmp_path).returncode == 0
    assert (tmp_path / "README").read_bytes() == b"ME"


def test_failures_and_usage(tmp_path):
    missing = run("list", "missing.res", cwd=tmp_path)
    assert (missing.returncode, missing.stdout) == (1, "")
    assert missing.stderr == "python3 -m qorun: missing.res: No such file or directory\n"
    (tmp_path / "T.RES").write_bytes(SAMPLE)
    no_member = run("extract", "T.RES", "nothere", cwd=tmp_path)
    assert no_member.returncode == 1
    assert no_member.stderr.startswith("python3 -m qorun: T.RES: There is no item named 'nothere'")
    assert run(cwd=tmp_path).returncode == 2
    assert run("--help", cwd=tmp_path).stdout.startswith("usage: python3 -m qorun")
    assert run("--version", cwd=tmp_path).stdout == f"python3 -m qorun {qorun.__version__}\n"
