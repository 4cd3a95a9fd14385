"""Read and build a game's resource files, the way zipfile reads zips.

A resource file is one archive of named files behind a directory at its
start. An Archive holds exactly what the DOS extractor qorun leaves in an
empty directory: the files in front of the entry where it would stop, under
the names it creates (upper case, 8.3), a later entry replacing an earlier
one of the same name, and zeros for data past the end of the file.

    import qorun
    with qorun.open("GAME.RES") as archive:
        for entry in archive:
            print(entry.name, entry.length)
        title = archive.read("title.pcx")   # names are found the DOS way

Reads are positional and release the GIL, so threads read one archive in
parallel. Errors are FileNotFoundError, PermissionError, IsADirectoryError
where they fit, KeyError for a name the archive does not hold, and otherwise
qorun.Error, a subclass of OSError.
"""

import io
import os

from ._qorun import Entry, Error, Stop, __version__
from . import _qorun

__all__ = ["Archive", "Entry", "Error", "Stop", "create", "open", "__version__"]


def open(source):  # pylint: disable=redefined-builtin
    """Opens an archive and reads its directory; gives an Archive.

    `source` is a path (str or os.PathLike), the archive's bytes (bytes,
    bytearray, memoryview, mmap or any object that exports a buffer),
    or a seekable binary file object, such as an open file, io.BytesIO or a
    file inside a zip. A file object is read with seek() and readinto() (or
    read()), one read at a time, which moves its position; it must stay open
    while the Archive is.
    """
    return Archive(source)


class Archive:
    """An open resource file, a context manager that closes it.

    Iterating gives the files (entries), len() counts them, and `name in
    archive` tells whether a name finds one.
    """

    def __init__(self, source):
        """Opens `source` as qorun.open() does."""
        if isinstance(source, (str, os.PathLike)):
            self._archive = _qorun.open_path(source)
        elif hasattr(source, "seek") and (hasattr(source, "readinto") or hasattr(source, "read")):
            self._archive = _qorun.open_file_object(source)
        else:
            self._archive = _qorun.open_buffer(source)
        self._entries = tuple(self._archive.entries)
        self._directory = None

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def close(self):
        """Closes the archive; files from open() stay readable until closed."""
        self._archive.close()

    @property
    def closed(self):
        """Whether close() was called."""
        return self._archive.closed

    @property
    def entries(self):
        """The files qorun extracts, a tuple of Entry in directory order."""
        return self._entries

    @property
    def directory(self):
        """Every directory entry as stored, a tuple of Entry, whether or not
        qorun writes it."""
        if self._directory is None:
            self._directory = tuple(self._archive.directory)
        return self._directory

    @property
    def stop(self):
        """Where qorun stops extracting (a Stop with the entry's index and the
        message of its failure report), or None when it extracts every entry."""
        return self._archive.stop

    @property
    def file_size(self):
        """The length of the archive when it was opened."""
        return self._archive.file_size

    def namelist(self):
        """The files' names, in directory order."""
        return [entry.name for entry in self._entries]

    def infolist(self):
        """The files, a list of Entry in directory order."""
        return list(self._entries)

    def getinfo(self, name):
        """The Entry of the file that `name` (str or bytes) names the DOS way:
        "title.pcx" finds TITLE.PCX. Raises KeyError where none does."""
        entry = self._archive.find(name)
        if entry is None:
            raise KeyError(f"There is no item named {name!r} in the archive")
        return entry

    def __iter__(self):
        return iter(self._entries)

    def __len__(self):
        return len(self._entries)

    def __contains__(self, name):
        if isinstance(name, Entry):
            return any(entry.index == name.index for entry in self._entries)
        return self._archive.find(name) is not None

    def _entry(self, member):
        return member if isinstance(member, Entry) else self.getinfo(member)

    def read(self, member):
        """The bytes of `member`, a name or an Entry (of entries or directory),
        as qorun writes them."""
        return self._archive.read(self._entry(member).index)

    def open(self, member, buffer_size=io.DEFAULT_BUFFER_SIZE):
        """A seekable, buffered binary file object over `member`'s bytes.

        Its readinto() fills the caller's buffer directly for reads larger
        than the buffer, with the GIL released.
        """
        entry = self._entry(member)
        return io.BufferedReader(_EntryStream(self._archive, entry), buffer_size)

    def extract(self, member, path="."):
        """Writes `member` into the directory `path` (made if missing) under its
        created name, as qorun writes it; gives the written file's path.

        Nothing is written outside `path`, through a symbolic link or over
        the archive itself; a file already there is replaced once the new one
        is complete.
        """
        entry = self._entry(member)
        os.makedirs(path, exist_ok=True)
        self._archive.extract([entry.index], path)
        return os.path.join(os.fsdecode(path), entry.name)

    def extractall(self, path=".", members=None):
        """Writes every file, or those of `members` (names or Entry), into the
        directory `path` (made if missing), as extract() does."""
        entries = self._entries if members is None else [self._entry(m) for m in members]
        os.makedirs(path, exist_ok=True)
        self._archive.extract([entry.index for entry in entries], path)

    def __repr__(self):
        state = "closed" if self.closed else f"{len(self)} files"
        return f"<qorun.Archive {state}>"


class _EntryStream(io.RawIOBase):
    """The raw stream under Archive.open(): positional reads of one entry."""

    def __init__(self, archive, entry):
        super().__init__()
        self._archive = archive.share()  # readable after the Archive closes
        self._index = entry.index
        self._length = entry.length
        self._position = 0
        self.name = entry.name

    @property
    def mode(self):
        return "rb"

    def readable(self):
        return True

    def seekable(self):
        return True

    def readinto(self, buffer):
        self._checkClosed()
        n = self._archive.readinto(self._index, self._position, buffer)
        self._position += n
        return n

    def readall(self):
        self._checkClosed()
        if self._position >= self._length:
            return b""
        data = self._archive.read(self._index)[self._position:]
        self._position = self._length
        return data

    def seek(self, offset, whence=os.SEEK_SET):
        self._checkClosed()
        if whence == os.SEEK_SET:
            position = offset
        elif whence == os.SEEK_CUR:
            position = self._position + offset
        elif whence == os.SEEK_END:
            position = self._length + offset
        else:
            raise ValueError(f"invalid whence ({whence}, should be 0, 1 or 2)")
        if position < 0:
            raise ValueError(f"negative seek position {position}")
        self._position = position
        return position

    def tell(self):
        self._checkClosed()
        return self._position

    def close(self):
        self._archive = None
        super().close()


def create(path, files):
    """Writes the archive `path` from `files`, in order, through qorun's writer.

    Each item of `files` is a host file's path, stored under its file name's
    DOS form, or a (name, data) pair with `data` bytes-like; a mapping of
    names to data works too. The archive is replaced only once the new one is
    complete. Raises qorun.Error for what qopack create refuses: a name that is
    not DOS 8.3, two files of one stored name, an input that is the archive,
    an archive too large for its offsets.
    """
    if hasattr(files, "items"):
        files = files.items()
    _qorun.create(path, [tuple(f) if isinstance(f, (tuple, list)) else f for f in files])
