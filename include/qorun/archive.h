/* libqorun's C API: reads resource files in place, the way qorun extracts
 * them. Plain C99, for C programs and for any language's bindings. It is the
 * library's whole binary interface: libqorun.so exports these functions and
 * nothing else, and qorun/archive.hpp is a C++ face over them, built into the
 * program that includes it.
 *
 * An archive holds exactly what qorun would leave in an empty directory: the
 * entries in front of the first one where qorun would stop, under the names
 * qorun creates, a later entry replacing an earlier one of the same name, and
 * the zero fill behind the end of the file. Reads are positional: any number
 * of threads may read one archive at once without a lock. Closing an archive
 * must not race anything else done with it: no read, find or extraction may
 * still be running, nor start after.
 *
 * Every failure comes back as a status, with a message for people when the
 * caller passes a qorun_error. Nothing is printed, nothing ends the process. */
#ifndef QORUN_ARCHIVE_H
#define QORUN_ARCHIVE_H

#include <stddef.h>
#include <stdint.h>

#include "qorun/export.h"

/* The version of the headers; qorun_version() gives that of the library. */
#define QORUN_VERSION_MAJOR 2
#define QORUN_VERSION_MINOR 0
#define QORUN_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

typedef enum qorun_status {
  QORUN_OK = 0,
  QORUN_NOT_FOUND = 1,        /* no file at the path */
  QORUN_ACCESS_DENIED = 2,    /* the host refused to open, read or write it */
  QORUN_IS_A_DIRECTORY = 3,   /* the path names a directory */
  QORUN_NOT_REGULAR_FILE = 4, /* a device, a pipe or a socket */
  QORUN_IO_ERROR = 5,         /* reading or writing failed */
  QORUN_NO_SUCH_ENTRY = 6,    /* the archive has no entry of that index */
  QORUN_INVALID_ARGUMENT = 7, /* a bad descriptor or a null pointer */
  QORUN_OUT_OF_MEMORY = 8,
  QORUN_REFUSED = 9, /* an entry qorun does not write: its name is refused, or it stops before */
  QORUN_EXISTS = 10  /* a file is there and QORUN_EXTRACT_KEEP keeps it */
} qorun_status;

#define QORUN_MESSAGE_SIZE 256

/* What went wrong: the status again and a NUL-ended message, such as
 * "tarvo.res: No such file or directory", cut to fit. */
typedef struct qorun_error {
  qorun_status status;
  char message[QORUN_MESSAGE_SIZE];
} qorun_error;

/* One directory entry. It and its strings belong to the archive: they stay
 * valid, unchanged, until the archive is closed. */
typedef struct qorun_entry {
  size_t index;            /* its position in the directory */
  const char* stored_name; /* the name field's bytes up to the first NUL */
  const char* name;        /* the name qorun creates; "" where the rules refuse it */
  int32_t offset;          /* the data offset as stored */
  int32_t size;            /* the data size as stored */
  uint64_t length;         /* the bytes qorun writes for it */
  uint64_t stored_length;  /* how many of those come from the file; the rest read as 0 */
} qorun_entry;

typedef struct qorun_archive qorun_archive;

/* The library's version, "MAJOR.MINOR.PATCH": that of the libqorun the
 * program runs with, which may be newer than the headers it was built with. */
QORUN_EXPORT const char* qorun_version(void);

/* Reads up to `size` bytes at `offset` of the caller's bytes into `buffer`,
 * sets `*read` to how many were read (fewer only where the bytes end) and
 * gives QORUN_OK; on failure another status, with a message in `error` (never
 * NULL) where it has one. `user` is the pointer given with the function. */
typedef qorun_status (*qorun_read_function)(void* user, uint64_t offset, void* buffer, size_t size,
                                            size_t* read, qorun_error* error);

/* Bytes that are not a host file: a file inside another archive, a file
 * object of a scripting language. */
typedef struct qorun_source {
  uint64_t size;            /* fixed for the life of the archive; no byte past it is read */
  qorun_read_function read; /* called from every thread that reads the archive, at once */
  void* user;
  /* Called once with `user` when the archive is closed; may be NULL. */
  void (*release)(void* user);
} qorun_source;

/* Opens the archive at `path` read-only and reads its directory in one pass.
 * On success `*archive` is set and must be closed with qorun_archive_close. */
QORUN_EXPORT qorun_status qorun_archive_open(const char* path, qorun_archive** archive,
                                             qorun_error* error);

/* The same over an open descriptor. On success the archive owns `fd` and
 * closes it; on failure it stays the caller's. */
QORUN_EXPORT qorun_status qorun_archive_open_descriptor(int fd, qorun_archive** archive,
                                                        qorun_error* error);

/* The same over `size` bytes at `data`, which are not copied: they must stay
 * as they are until the archive is closed. */
QORUN_EXPORT qorun_status qorun_archive_open_memory(const void* data, size_t size,
                                                    qorun_archive** archive, qorun_error* error);

/* The same over the caller's bytes; `*source` is copied. The read function
 * must be safe to call from many threads at once when the archive is read
 * from many. On success the archive calls `release` when it is closed; on
 * failure it never does, and the source stays the caller's. */
QORUN_EXPORT qorun_status qorun_archive_open_source(const qorun_source* source,
                                                    qorun_archive** archive, qorun_error* error);

/* Closes the archive and its descriptor or source; NULL is ignored. No other
 * call on the archive may be running. */
QORUN_EXPORT void qorun_archive_close(qorun_archive* archive);

/* The files, in directory order of the entries that qorun writes last: one
 * array, qorun_archive_entry(archive, i) being qorun_archive_entry(archive,
 * 0) + i. qorun_archive_entry gives NULL for an index past the count. */
QORUN_EXPORT size_t qorun_archive_entry_count(const qorun_archive* archive);
QORUN_EXPORT const qorun_entry* qorun_archive_entry(const qorun_archive* archive, size_t index);

/* Every directory entry as stored, whether or not qorun writes it; one array
 * too. */
QORUN_EXPORT size_t qorun_archive_directory_count(const qorun_archive* archive);
QORUN_EXPORT const qorun_entry* qorun_archive_directory_entry(const qorun_archive* archive,
                                                              size_t index);

/* The file that `name` names the DOS way: the one whose name is `name` folded
 * by the name rules, so "title.pcx", "TITLE.PCX" and "Title.Pcx" find the
 * same file. NULL when none does. */
QORUN_EXPORT const qorun_entry* qorun_archive_find(const qorun_archive* archive, const char* name);

/* Whether qorun stops on this archive: 1 with the entry's index and the
 * message of its failure report ("Bad file name", ...) where the pointers are
 * not NULL, else 0. The message lives as long as the archive. */
QORUN_EXPORT int qorun_archive_stop(const qorun_archive* archive, size_t* index,
                                    const char** message);

/* Reads up to `size` bytes of `entry` (known by its index) from `offset` on
 * into `buffer` and sets `*read` to how many were read: fewer only at the
 * entry's end, 0 at or past it. Bytes behind the end of the file read as
 * zeros. Allocates nothing unless it fails. */
QORUN_EXPORT qorun_status qorun_archive_read(const qorun_archive* archive, const qorun_entry* entry,
                                             uint64_t offset, void* buffer, size_t size,
                                             size_t* read, qorun_error* error);

/* The same, with the entry's stored bytes read through `read_function` (given
 * `user` and offsets in the archive) instead of the archive's own file: for a
 * caller that holds a handle of its own onto the same bytes, such as one per
 * open file. What is stored, where, and the zero fill are the archive's. */
QORUN_EXPORT qorun_status qorun_archive_read_through(const qorun_archive* archive,
                                                     const qorun_entry* entry, uint64_t offset,
                                                     void* buffer, size_t size, size_t* read,
                                                     qorun_read_function read_function, void* user,
                                                     qorun_error* error);

/* Leave a file that exists as it is (QORUN_EXISTS) instead of replacing it. */
#define QORUN_EXTRACT_KEEP 1

/* Writes `entry` (one of this archive's, in front of where qorun stops and
 * with a name that qorun creates; else QORUN_REFUSED), or every file when
 * `entry` is NULL, into the directory `directory`, as qorun writes it, under
 * the name qorun creates. Files are made relative to the directory, never
 * outside it and never through a symbolic link: where nothing has the name,
 * the file is made there exclusively; a regular file or a link there is
 * replaced (unless QORUN_EXTRACT_KEEP) by a file written under a temporary
 * name and renamed over it, so the link itself is replaced, never its
 * target; a directory, a device, a pipe or the archive file itself are left
 * as they are and refused. For every file, the first failure ends the
 * extraction; files kept by QORUN_EXTRACT_KEEP are passed over; when qorun
 * stops at an entry, the files in front of it are written and the status is
 * QORUN_REFUSED. Extractions may run in many threads at once, as reads may,
 * each into files of its own. */
QORUN_EXPORT qorun_status qorun_archive_extract(const qorun_archive* archive,
                                                const qorun_entry* entry, const char* directory,
                                                int flags, qorun_error* error);

/* The same for the `count` entries of `entries`, in order, into one
 * directory, which is opened and looked over once for all of them: the way
 * to extract many chosen files. The first failure ends it. */
QORUN_EXPORT qorun_status qorun_archive_extract_entries(const qorun_archive* archive,
                                                        const qorun_entry* const* entries,
                                                        size_t count, const char* directory,
                                                        int flags, qorun_error* error);

/* The same as qorun_archive_extract into the directory open at
 * `directory_fd`, which stays the caller's. */
QORUN_EXPORT qorun_status qorun_archive_extract_descriptor(const qorun_archive* archive,
                                                           const qorun_entry* entry,
                                                           int directory_fd, int flags,
                                                           qorun_error* error);

/* The length of the archive file when it was opened. */
QORUN_EXPORT uint64_t qorun_archive_file_size(const qorun_archive* archive);

/* 1 when the file holds the whole archive: the directory lies inside it,
 * qorun stops at no entry, and every file's bytes come from it, none from the
 * zero fill; else 0. */
QORUN_EXPORT int qorun_archive_is_whole(const qorun_archive* archive);

/* The archive's descriptor, open read-only, for the caller's fstat; -1 for an
 * archive over memory or a source. */
QORUN_EXPORT int qorun_archive_descriptor(const qorun_archive* archive);

/* A short text for a status: "not found", "input/output error", ... */
QORUN_EXPORT const char* qorun_status_text(qorun_status status);

#ifdef __cplusplus
}
#endif

#endif /* QORUN_ARCHIVE_H */
