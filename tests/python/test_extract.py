"""Archive.extract and extractall: what qorun writes, with the safety of
qopack extract."""

import os

import pytest

import qorun
from archives import HOSTILE, archive

SAMPLE = archive(("title.pcx", 69, 3), ("readme", 72, 2), ("tail", 73, 5), data=b"PCXME")


@pytest.mark.parametrize("what", sorted(HOSTILE))
def test_extractall_writes_what_qorun_writes(what, qorun_extraction, tmp_path):
    with qorun.open(HOSTILE[what]) as opened:
        opened.extractall(tmp_path / "out")
        made = qorun_extraction(HOSTILE[what])
        cut = None if opened.stop is None else os.fsencode(opened.directory[opened.stop.index].name)
    # The file that qorun's stop cut, as in test_reading, is on neither side.
    written = {name: (tmp_path / "out" / os.fsdecode(name)).read_bytes()
               for name in os.listdir(os.fsencode(tmp_path / "out")) if name != cut}
    assert written == {name: data for name, data in made.files.items() if name != cut}


def test_extract_one_member_by_name_or_entry(tmp_path):
    with qorun.open(SAMPLE) as opened:
        assert opened.extract("Title.Pcx", tmp_path) == os.path.join(tmp_path, "TITLE.PCX")
        opened.extract(opened.getinfo("tail"), tmp_path / "made" / "here")
        with pytest.raises(KeyError):
            opened.extract("missing", tmp_path)
    assert (tmp_path / "TITLE.PCX").read_bytes() == b"PCX"
    assert (tmp_path / "made" / "here" / "TAIL").read_bytes() == b"E" + bytes(4)
    assert sorted(os.listdir(tmp_path)) == ["TITLE.PCX", "made"]


def test_extractall_members(tmp_path):
    with qorun.open(SAMPLE) as opened:
        opened.extractall(tmp_path, members=["readme"])
    assert os.listdir(tmp_path) == ["README"]


def test_nothing_is_written_through_a_link_or_over_the_archive(tmp_path):
    outside = tmp_path / "outside"
    outside.write_bytes(b"keep")
    out = tmp_path / "out"
    out.mkdir()
    (out / "TITLE.PCX").symlink_to(outside)
    (out / "README").mkdir()
    (out / "T.RES").write_bytes(archive(("t.res", 0, 3), ("a", 0, 1)))
    with qorun.open(out / "T.RES") as opened:
        with pytest.raises(qorun.Error):
            opened.extract("t.res", out)
    assert (out / "T.RES").read_bytes() == archive(("t.res", 0, 3), ("a", 0, 1))
    with qorun.open(SAMPLE) as opened:
        opened.extract("title.pcx", out)
        with pytest.raises(OSError):
            opened.extract("readme", out)
    assert outside.read_bytes() == b"keep"
    assert not (out / "TITLE.PCX").is_symlink()
    assert (out / "TITLE.PCX").read_bytes() == b"PCX"


def test_an_entry_qorun_does_not_write_is_refused(tmp_path):
    with qorun.open(archive(("a", 69, 1), ("b+c", 69, 1), ("d", 69, 1), data=b"x")) as opened:
        for refused in opened.directory[1:]:
            with pytest.raises(qorun.Error):
                opened.extract(refused, tmp_path)
    assert not os.listdir(tmp_path)
