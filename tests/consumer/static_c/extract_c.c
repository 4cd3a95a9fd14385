/* A C program linked with the static libqorun: extracts every file of
 * ARCHIVE into DIRECTORY through the library, as qorun would.
 *   extract_c ARCHIVE DIRECTORY */
#include <qorun/archive.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  qorun_archive* archive;
  qorun_error error;
  qorun_status status;
  if (argc != 3) {
    fprintf(stderr, "usage: extract_c ARCHIVE DIRECTORY\n");
    return 2;
  }
  if (strcmp(qorun_version(), "") == 0 || QORUN_VERSION_MAJOR < 1) return 1;
  if (qorun_archive_open(argv[1], &archive, &error) != QORUN_OK) {
    fprintf(stderr, "extract_c: %s\n", error.message);
    return 1;
  }
  status = qorun_archive_extract(archive, NULL, argv[2], 0, &error);
  if (status != QORUN_OK) fprintf(stderr, "extract_c: %s\n", error.message);
  qorun_archive_close(archive);
  return status == QORUN_OK ? 0 : 1;
}
