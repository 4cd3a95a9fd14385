"""What the Python tests share: the tools under test, from the environment
that the CTest runner (run_pytest.cmake) sets, and qorun's own extraction."""

import os
import pathlib
import subprocess

import pytest


def _tool(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} is not set: run the tests through CTest")
    return path


def tool_environment():
    """The environment for running qorun and qopack: this one without the
    sanitizer runtime preloaded for the interpreter, which clashes with the
    one a sanitized tool carries linked in."""
    return {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}


@pytest.fixture(scope="session")
def qorun_binary():
    return _tool("QORUN_BINARY")


@pytest.fixture(scope="session")
def qopack_binary():
    return _tool("QOPACK_BINARY")


class Extraction:
    """What qorun left in an empty directory: files by name (bytes), its exit
    status and its output."""

    def __init__(self, files, status, output):
        self.files = files
        self.status = status
        self.output = output


def extract_with_qorun(qorun_binary, archive_bytes, root):
    """Runs qorun on `archive_bytes` in an empty directory below `root`; the
    archive lies beside that directory, so that no entry's name is its own."""
    root = pathlib.Path(root)
    work = root / "work"
    work.mkdir()
    (root / "T.RES").write_bytes(archive_bytes)
    run = subprocess.run([qorun_binary, "../T.RES"], cwd=work, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=60, check=False, env=tool_environment())
    files = {name: (work / os.fsdecode(name)).read_bytes() for name in os.listdir(bytes(work))}
    return Extraction(files, run.returncode, run.stdout.decode("latin-1"))


@pytest.fixture
def qorun_extraction(qorun_binary, tmp_path):
    """extract(archive_bytes, name) -> Extraction, in a fresh directory each."""
    def extract(archive_bytes, name="run"):
        root = tmp_path / name
        root.mkdir()
        return extract_with_qorun(qorun_binary, archive_bytes, root)
    return extract
