"""qorun.create: archives that qorun extracts as they were given, and the
refusals of qopack create, in its words."""

import subprocess

import pytest

import qorun
from conftest import tool_environment


def test_round_trip_through_qorun(tmp_path, qorun_extraction):
    (tmp_path / "readme.txt").write_bytes(b"read me\r\n")
    (tmp_path / "empty").write_bytes(b"")
    files = [("title.pcx", b"\x0a\x05" + bytes(range(256)) * 40), tmp_path / "readme.txt",
             str(tmp_path / "empty"), (b"DATA.BIN", bytearray(b"\0\1\2")),
             ("view.dat", memoryview(b"abcdef")[2:])]
    qorun.create(tmp_path / "new.res", files)
    made = qorun_extraction((tmp_path / "new.res").read_bytes())
    assert made.status == 0
    assert made.files == {b"TITLE.PCX": files[0][1], b"README.TXT": b"read me\r\n", b"EMPTY": b"",
                          b"DATA.BIN": b"\0\1\2", b"VIEW.DAT": b"cdef"}
    with qorun.open(tmp_path / "new.res") as opened:
        assert opened.namelist() == ["TITLE.PCX", "README.TXT", "EMPTY", "DATA.BIN", "VIEW.DAT"]


def test_a_mapping_of_names_to_data(tmp_path):
    qorun.create(tmp_path / "m.res", {"a": b"1", "b": b"22"})
    with qorun.open(tmp_path / "m.res") as opened:
        assert [(e.name, opened.read(e)) for e in opened] == [("A", b"1"), ("B", b"22")]


def qopack_refusal(qopack_binary, archive, inputs, cwd):
    run = subprocess.run([qopack_binary, "create", archive, *inputs], cwd=cwd,
                         capture_output=True, text=True, check=False, env=tool_environment())
    assert run.returncode == 1
    return run.stderr.removeprefix("qopack: ").rstrip("\n")


@pytest.mark.parametrize("inputs", [
    ["toolongname.txt"],
    ["a+b"],
    ["one.txt", "sub/ONE.TXT"],
    ["missing"],
    ["T.RES"],
], ids=["long name", "refused byte", "two of one name", "missing input", "the archive itself"])
def test_refuses_what_qopack_create_refuses(inputs, qopack_binary, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "sub").mkdir()
    for name in ["toolongname.txt", "a+b", "one.txt", "sub/ONE.TXT", "T.RES"]:
        (tmp_path / name).write_bytes(b"x")
    expected = qopack_refusal(qopack_binary, "T.RES", inputs, tmp_path)
    with pytest.raises(OSError) as raised:
        qorun.create("T.RES", inputs)
    assert raised.value.strerror == expected
    assert (tmp_path / "T.RES").read_bytes() == b"x"


def test_refuses_names_given_with_data(tmp_path):
    with pytest.raises(qorun.Error, match="not a name that qorun can write"):
        qorun.create(tmp_path / "x.res", [("dir/a.txt", b"")])
    with pytest.raises(qorun.Error, match="would both be stored as A.TXT"):
        qorun.create(tmp_path / "x.res", [("a.txt", b""), ("A.TXT", b"")])
    with pytest.raises(TypeError):
        qorun.create(tmp_path / "x.res", [("a.txt", "not bytes")])
    assert not (tmp_path / "x.res").exists()
