"""The installed tree: `cmake --install` with DESTDIR under a prefix gives a
qorun package that imports and works without the build tree."""

import os
import subprocess
import sys
import sysconfig

import pytest

from archives import archive

PROBE = """
import sys, qorun
print(qorun.__file__)
with qorun.open(sys.argv[1]) as opened:
    print(opened.namelist(), opened.read("title.pcx"))
"""


def test_installed_package_imports_and_reads(tmp_path):
    build = os.environ.get("QORUN_BUILD_DIR")
    cmake = os.environ.get("CMAKE_COMMAND", "cmake")
    if not build:
        pytest.skip("QORUN_BUILD_DIR is not set: run the tests through CTest")
    root = tmp_path / "root"
    subprocess.run([cmake, "--install", build, "--component", "python", "--prefix", "/opt/q"],
                   env={**os.environ, "DESTDIR": str(root)}, check=True, capture_output=True)
    site = root / "opt" / "q" / "lib" / "python3" / "dist-packages"
    assert sorted(os.listdir(site / "qorun")) == [
        "__init__.py", "__init__.pyi", "__main__.py",
        "_qorun" + sysconfig.get_config_var("EXT_SUFFIX"), "py.typed"]
    (tmp_path / "T.RES").write_bytes(archive(("title.pcx", 25, 3), data=b"PCX"))
    # -S: not even an installed python3-qorun is seen, only the tree made here.
    # The environment without the build tree's PYTHONPATH; a sanitizer's
    # settings stay.
    sanitizer = {k: v for k, v in os.environ.items() if k.startswith(("LD_", "ASAN_", "UBSAN_"))}
    probe = subprocess.run([sys.executable, "-S", "-c", PROBE, "T.RES"], cwd=tmp_path,
                           env={"PATH": os.environ["PATH"], "PYTHONPATH": str(site), **sanitizer},
                           capture_output=True, text=True, check=False)
    assert probe.returncode == 0, probe.stderr
    assert probe.stdout.splitlines() == [
        str(site / "qorun" / "__init__.py"), "['TITLE.PCX'] b'PCX'"]

