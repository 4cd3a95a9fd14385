"""python3 -m qorun list|extract ARCHIVE: a small command line on the module."""

import argparse
import sys

import qorun

PROG = "python3 -m qorun"


def _list(archive):
    for entry in archive:
        print(f"{entry.length:>11}  {entry.name}")
    if archive.stop is not None:
        stopped = archive.directory[archive.stop.index]
        print(f"{PROG}: entry {stopped.index}: qorun stops there with "
              f"\"{archive.stop.message}\"", file=sys.stderr)
        return 1
    return 0


def _extract(archive, directory, members):
    archive.extractall(directory, members or None)
    return 0


def main(argv=None):
    """Runs the command line; gives the exit status."""
    parser = argparse.ArgumentParser(
        prog=PROG, description="List or extract a game's resource file, as qorun reads it.")
    parser.add_argument("--version", action="version", version=f"%(prog)s {qorun.__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    listing = commands.add_parser("list", help="show each file's length and name")
    listing.add_argument("archive", metavar="ARCHIVE")
    extract = commands.add_parser("extract", help="write the files into a directory")
    extract.add_argument("archive", metavar="ARCHIVE")
    extract.add_argument("members", metavar="NAME", nargs="*",
                         help="the files to write, found the DOS way (default: every file)")
    extract.add_argument("-C", "--directory", default=".",
                         help="where to write them (default: the current directory)")
    arguments = parser.parse_args(argv)
    try:
        with qorun.open(arguments.archive) as archive:
            if arguments.command == "list":
                return _list(archive)
            return _extract(archive, arguments.directory, arguments.members)
    except KeyError as error:
        print(f"{PROG}: {arguments.archive}: {error.args[0]}", file=sys.stderr)
    except OSError as error:
        print(f"{PROG}: {error.strerror or error}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
