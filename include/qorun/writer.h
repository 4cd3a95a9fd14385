/* libqorun's writer: resource files that qorun extracts in full, built from
 * bytes in memory and host files, through qorun's own writer. */
#ifndef QORUN_WRITER_H
#define QORUN_WRITER_H

#include <stddef.h>

#include "qorun/archive.h"
#include "qorun/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One file to store. With `path` NULL it is the `size` bytes at `data`
 * (which may be NULL when `size` is 0), stored under `name`. Else it is the
 * host file at `path`, read when its turn comes, stored under `name` or,
 * where `name` is NULL, under the path's file name. A path to a pipe or a
 * FIFO is read to its end at once, into an unnamed temporary file beside the
 * archive; any other file that is not a regular file (a device) gives
 * QORUN_NOT_REGULAR_FILE. Names are stored in their
 * DOS form, upper case 8.3, as qorun's name rules fold them. */
typedef struct qorun_file {
  const char* name;
  const void* data;
  size_t size;
  const char* path;
} qorun_file;

/* Writes the archive `path` from the `count` files of `files`, in order
 * behind the directory. Everything is checked before anything is written: a
 * name that the name rules refuse, two files of one stored name, a host file
 * that is the archive itself, and more than the format holds give
 * QORUN_REFUSED, with qopack create's words in the message. `path` is
 * replaced only once the new archive is complete: it is written under a
 * temporary name beside it, flushed to the disk and renamed over it. */
QORUN_EXPORT qorun_status qorun_archive_create(const char* path, const qorun_file* files,
                                               size_t count, qorun_error* error);

#ifdef __cplusplus
}
#endif

#endif /* QORUN_WRITER_H */
