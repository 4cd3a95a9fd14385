/* Writes one file of a resource file to standard output, found the DOS way:
 *   read_entry tarvo.res title.pcx > TITLE.PCX */
#include <qorun/archive.h>
#include <stdio.h>

int main(int argc, char** argv) {
  qorun_archive* archive;
  qorun_error error;
  const qorun_entry* entry;
  char buffer[65536];
  uint64_t offset = 0;
  size_t got = 0;
  int status = 0;

  if (argc != 3) {
    fprintf(stderr, "usage: read_entry ARCHIVE NAME\n");
    return 2;
  }
  if (qorun_archive_open(argv[1], &archive, &error) != QORUN_OK) {
    fprintf(stderr, "read_entry: %s\n", error.message);
    return 1;
  }
  entry = qorun_archive_find(archive, argv[2]);
  if (entry == NULL) {
    fprintf(stderr, "read_entry: %s: not in the archive\n", argv[2]);
    status = 1;
  }
  /* A missing entry skips the loop instead of returning at once, so the archive is still closed
     below. */
  while (entry != NULL) {
    if (qorun_archive_read(archive, entry, offset, buffer, sizeof buffer, &got, &error) !=
        QORUN_OK) {
      fprintf(stderr, "read_entry: %s\n", error.message);
      status = 1;
      break;
    }
    /* Zero bytes read ends the copy, so an empty entry prints nothing and keeps status 0. The
       offset then moves on by what was read, not by the buffer's size, since a read may fall
       short. */
    if (got == 0) break;
    fwrite(buffer, 1, got, stdout);
    offset += got;
  }
  qorun_archive_close(archive);
  return status;
}
