"""Errors as a Python user expects them, with the library's message."""

import errno
import io
import os
import subprocess
import sys

import pytest

import qorun
from archives import archive


def test_error_is_an_oserror():
    assert issubclass(qorun.Error, OSError)


@pytest.mark.parametrize("make_path, exception, number", [
    (lambda tmp: tmp / "missing.res", FileNotFoundError, errno.ENOENT),
    (lambda tmp: tmp / "missing" / "x.res", FileNotFoundError, errno.ENOENT),
    (lambda tmp: tmp, IsADirectoryError, errno.EISDIR),
], ids=["missing file", "missing directory", "directory"])
def test_host_failures(tmp_path, make_path, exception, number):
    path = make_path(tmp_path)
    with pytest.raises(exception) as raised:
        qorun.open(path)
    assert raised.value.errno == number
    assert raised.value.strerror.startswith(f"{path}: ")


PERMISSION_PROBE = """
import sys, qorun
try:
    qorun.open(sys.argv[1])
except PermissionError as error:
    print(error.errno, error.strerror)
"""


def test_permission_denied(tmp_path):
    path = tmp_path / "locked.res"
    path.write_bytes(archive())
    path.chmod(0)
    if os.geteuid() != 0:
        with pytest.raises(PermissionError) as raised:
            qorun.open(path)
        assert raised.value.errno == errno.EACCES
        return
    # Root reads a file of mode 000: the probe runs as nobody, in a directory
    # that nobody may enter.
    probe = subprocess.run([sys.executable, "-c", PERMISSION_PROBE, str(path)], user=65534,
                           group=65534, extra_groups=[], capture_output=True, text=True,
                           check=False)
    assert probe.stdout == f"{errno.EACCES} {path}: Permission denied\n", probe.stderr


def test_not_a_regular_file(tmp_path):
    os.mkfifo(tmp_path / "pipe")
    with pytest.raises(qorun.Error) as raised:
        qorun.open(tmp_path / "pipe")
    assert raised.value.errno is None
    assert str(raised.value).startswith(f"{tmp_path / 'pipe'}: ")


class FailingFile(io.BytesIO):
    """Fails every read while `failing`."""

    def __init__(self, data, failing):
        super().__init__(data)
        self.failing = failing

    def readinto(self, buffer):
        if self.failing:
            raise OSError(errno.EIO, "the disk is gone")
        return super().readinto(buffer)


def test_a_failing_file_object_is_an_io_error():
    data = archive(("a", 25, 4), data=b"data")
    with pytest.raises(qorun.Error) as raised:
        qorun.open(FailingFile(data, True))
    assert raised.value.errno == errno.EIO
    assert "the disk is gone" in raised.value.strerror
    source = FailingFile(data, False)
    opened = qorun.open(source)
    source.failing = True
    with pytest.raises(qorun.Error, match="the disk is gone"):
        opened.read("a")
    with pytest.raises(qorun.Error):
        opened.open("a").read()


def test_wrong_types():
    with pytest.raises(TypeError):
        qorun.open(12)
    with pytest.raises(TypeError):
        qorun.open(archive()).getinfo(12)
