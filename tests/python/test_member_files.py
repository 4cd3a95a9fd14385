"""Archive.open(): a seekable, buffered binary file over one file's bytes, and
reads from many threads at once."""

import io
import os
import threading

import pytest

import qorun
from archives import archive

CONTENT = bytes(range(256)) * 1000  # longer than a buffer
STORED = 3 + 22 * 2
SAMPLE = archive(("big.bin", STORED, len(CONTENT)), ("tail", STORED + len(CONTENT) - 4, 10),
                 data=CONTENT)


@pytest.fixture(name="opened", params=["path", "bytes", "file object"])
def fixture_opened(request, tmp_path):
    path = tmp_path / "s.res"
    path.write_bytes(SAMPLE)
    sources = {"path": path, "bytes": SAMPLE, "file object": io.BytesIO(SAMPLE)}
    with qorun.open(sources[request.param]) as opened:
        yield opened


def test_is_a_buffered_seekable_binary_file(opened):
    with opened.open("BIG.BIN") as member:
        assert isinstance(member, io.BufferedReader)
        assert member.readable() and member.seekable() and not member.writable()
        assert member.name == "BIG.BIN" and member.mode == "rb"
        assert member.read(5) == CONTENT[:5]
        assert member.seek(1000) == 1000 and member.read(3) == CONTENT[1000:1003]
        assert member.seek(-10, os.SEEK_CUR) == 993 and member.read(1) == CONTENT[993:994]
        assert member.seek(-2, os.SEEK_END) == len(CONTENT) - 2
        assert member.read() == CONTENT[-2:]
        member.seek(0)
        assert member.read() == CONTENT
    with pytest.raises(ValueError):
        member.read()


def test_reads_past_the_end_give_nothing(opened):
    with opened.open("big.bin") as member:
        member.seek(len(CONTENT) + 100)
        assert member.read(10) == b"" and member.read() == b""
        assert member.readinto(bytearray(8)) == 0
        with pytest.raises(ValueError):
            member.seek(-1)
    # The zero fill past the end of the archive reads as the entry's bytes.
    with opened.open("tail") as member:
        assert member.read() == CONTENT[-4:] + bytes(6)


@pytest.mark.parametrize("make_buffer", [
    bytearray, lambda n: memoryview(bytearray(n)), lambda n: memoryview(bytearray(n + 7))[7:],
], ids=["bytearray", "memoryview", "offset memoryview"])
def test_readinto_fills_the_callers_buffer(opened, make_buffer):
    with opened.open("big.bin") as member:
        member.seek(3)
        small = make_buffer(10)
        assert member.readinto(small) == 10 and bytes(small) == CONTENT[3:13]
        # Larger than the buffer: straight into the caller's memory.
        large = make_buffer(len(CONTENT))
        assert member.readinto(large) == len(CONTENT) - 13
        assert bytes(large[:len(CONTENT) - 13]) == CONTENT[13:]
    with opened.open("big.bin") as member, pytest.raises(TypeError):
        member.readinto(b"read-only buffer")


def test_a_large_readinto_reaches_the_entry_in_one_read(opened):
    with opened.open("big.bin") as member:
        sizes = []
        read = member.raw.readinto

        def spy(buffer):
            sizes.append(len(buffer))
            return read(buffer)

        member.raw.readinto = spy
        assert member.readinto(bytearray(100000)) == 100000
    # The caller's memory whole, not the file's own buffer a piece at a time.
    assert sizes == [100000]


def test_readinto_refuses_a_buffer_that_is_not_contiguous(opened):
    with opened.open("big.bin", buffer_size=16) as member:
        with pytest.raises(BufferError):
            member.raw.readinto(memoryview(bytearray(100))[::2])


def test_sixteen_threads_read_one_archive(opened):
    failures = []
    start = threading.Barrier(16)

    def read(n):
        try:
            start.wait()
            for round_ in range(20):
                offset = (n * 7919 + round_ * 104729) % len(CONTENT)
                with opened.open("big.bin") as member:
                    member.seek(offset)
                    buffer = bytearray(70000)
                    got = member.readinto(buffer)
                    expected = CONTENT[offset:offset + len(buffer)]
                    if bytes(buffer[:got]) != expected:
                        failures.append((n, round_, offset))
                if opened.read("big.bin") != CONTENT:
                    failures.append((n, round_, "read"))
        except Exception as error:  # pylint: disable=broad-except
            failures.append((n, error))

    threads = [threading.Thread(target=read, args=(n,)) for n in range(16)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
