"""Reading archives: what an Archive holds equals what qorun extracts, from
every kind of source, with names found the DOS way."""

import io
import os
import zipfile

import pytest

import qorun
from archives import HOSTILE, archive, generated


def expect_equal_to_qorun(opened, extraction):
    """The files and the stop of `opened` are what qorun made of the same bytes."""
    stop = opened.stop
    assert (extraction.status == 1) == (stop is not None), extraction.output
    # A stop in an entry's data leaves that file cut on the disk, over any
    # earlier file of its name; the Archive keeps the earlier one.
    cut = None
    if stop is not None:
        assert f"{stop.message} in module" in extraction.output
        cut = os.fsencode(opened.directory[stop.index].name) or None
    made = {name: data for name, data in extraction.files.items() if name != cut}
    held = {os.fsencode(e.name): opened.read(e) for e in opened if os.fsencode(e.name) != cut}
    assert held == made


@pytest.mark.parametrize("what", sorted(HOSTILE))
def test_hostile_archive_reads_as_qorun_extracts(what, qorun_extraction):
    with qorun.open(HOSTILE[what]) as opened:
        expect_equal_to_qorun(opened, qorun_extraction(HOSTILE[what]))


def test_generated_archives_read_as_qorun_extracts(qorun_extraction):
    for seed in range(150):
        data = generated(seed)
        with qorun.open(data) as opened:
            try:
                expect_equal_to_qorun(opened, qorun_extraction(data, f"seed{seed}"))
            except AssertionError as error:
                raise AssertionError(f"seed {seed}") from error


DATA = 3 + 22 * 5  # where SAMPLE's data begin
SAMPLE = archive(("title.pcx", DATA, 3), ("longername", DATA + 4, 2), ("TITLE.PCX", DATA + 2, 3),
                 ("a*b", DATA, 1), ("after", DATA, 1), data=b"PCXME!")


def test_entries_directory_and_stop():
    opened = qorun.open(SAMPLE)
    assert opened.namelist() == ["LONGERNA.ME", "TITLE.PCX"]
    assert [e.index for e in opened.infolist()] == [1, 2]
    assert [e.index for e in opened] == [1, 2] and len(opened) == 2
    assert [e.stored_name for e in opened.directory] == [
        b"title.pcx", b"longername", b"TITLE.PCX", b"a*b", b"after"]
    refused = opened.directory[3]
    assert refused.name == "" and (refused.offset, refused.size) == (DATA, 1)
    assert (opened.stop.index, opened.stop.message) == (3, "Bad file name")
    title = opened.getinfo("title.pcx")
    assert (title.index, title.offset, title.size, title.length, title.stored_length) == (
        2, DATA + 2, 3, 3, 3)
    assert opened.read(title) == opened.read("Title.Pcx") == b"XME"
    # An entry of the directory that qorun replaced reads too.
    assert opened.read(opened.directory[0]) == b"PCX"
    assert opened.file_size == len(SAMPLE)


def test_names_are_found_the_dos_way():
    opened = qorun.open(SAMPLE)
    for name in ["title.pcx", "TITLE.PCX", "Title.Pcx", b"title.pcx", "title.pcxx", "longername",
                 "longerna.me"]:
        assert name in opened, name
    for name in ["after", "a*b", "", "title", "C:TITLE.PCX", "x/title.pcx", ".", b"\xff"]:
        assert name not in opened, name
        with pytest.raises(KeyError):
            opened.getinfo(name)
        with pytest.raises(KeyError):
            opened.read(name)
    assert opened.entries[0] in opened and opened.directory[0] not in opened


def test_zero_fill_past_the_end():
    opened = qorun.open(archive(("tail", 25, 10), data=b"abc"))
    tail = opened.getinfo("TAIL")
    assert (tail.length, tail.stored_length) == (10, 3)
    assert opened.read(tail) == b"abc" + bytes(7)


class ReadOnlyRaw:  # pylint: disable=too-few-public-methods
    """A file object with read() and seek() but no readinto()."""

    def __init__(self, data):
        self._file = io.BytesIO(data)
        self.seek = self._file.seek
        self.read = self._file.read


SOURCES = {
    "bytes": bytes,
    "bytearray": bytearray,
    "memoryview": memoryview,
    "BytesIO": io.BytesIO,
    "read() only": ReadOnlyRaw,
    "open file": lambda path: open(path, "rb"),  # pylint: disable=consider-using-with
    "path": lambda path: path,
    "str path": str,
}


@pytest.mark.parametrize("kind", SOURCES)
def test_sources(kind, tmp_path):
    path = tmp_path / "s.res"
    path.write_bytes(SAMPLE)
    on_disk = kind in ("open file", "path", "str path")
    source = SOURCES[kind](path if on_disk else SAMPLE)
    with qorun.open(source) as opened:
        assert opened.namelist() == ["LONGERNA.ME", "TITLE.PCX"]
        assert opened.read("title.pcx") == b"XME"
        with opened.open("longername") as member:
            assert member.read() == b"E!"


def test_file_inside_a_zip(tmp_path):
    with zipfile.ZipFile(tmp_path / "game.zip", "w") as zipped:
        zipped.writestr("GAME.RES", SAMPLE)
    with zipfile.ZipFile(tmp_path / "game.zip") as zipped, zipped.open("GAME.RES") as inner:
        with qorun.open(inner) as opened:
            assert opened.read("TITLE.PCX") == b"XME"
            assert opened.read("longername") == b"E!"


def test_a_bytearray_source_cannot_be_resized_while_open():
    data = bytearray(SAMPLE)
    opened = qorun.open(data)
    with pytest.raises(BufferError):
        data.extend(b"x")
    opened.close()
    del opened
    data.extend(b"x")


def test_closed_archive():
    opened = qorun.open(SAMPLE)
    member = opened.open("title.pcx")
    opened.close()
    assert opened.closed
    with pytest.raises(ValueError):
        opened.read(opened.entries[0])
    # What was opened before reads on.
    assert member.read() == b"XME"
