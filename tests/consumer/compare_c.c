/* A C program that knows libqorun only by its installed headers, built with
 * pkg-config. It reads every file of ARCHIVE through the C API and through
 * PhysicsFS, and compares each with the file of that name that qorun
 * extracted into DIRECTORY; it prints what differs and exits 1.
 *   compare_c ARCHIVE DIRECTORY */
#include <dirent.h>
#include <physfs.h>
#include <qorun/archive.h>
#include <qorun/physfs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void fail(const char* what, const char* name) {
  fprintf(stderr, "compare_c: %s: %s\n", name, what);
  ++failures;
}

/* The whole of DIRECTORY/NAME in a new buffer; its length in *length. */
static char* read_extracted(const char* directory, const char* name, size_t* length) {
  char path[4096];
  FILE* file;
  char* bytes;
  long size;
  snprintf(path, sizeof path, "%s/%s", directory, name);
  file = fopen(path, "rb");
  if (file == NULL) return NULL;
  fseek(file, 0, SEEK_END);
  size = ftell(file);
  fseek(file, 0, SEEK_SET);
  bytes = malloc((size_t)size + 1);
  *length = fread(bytes, 1, (size_t)size, file);
  fclose(file);
  return bytes;
}

/* Lower case, to be found the DOS way. */
static void lower(char* name) {
  for (; *name != '\0'; ++name) {
    if (*name >= 'A' && *name <= 'Z') *name = (char)(*name - 'A' + 'a');
  }
}

static void compare_through_library(const qorun_archive* archive, const char* directory) {
  size_t i;
  for (i = 0; i < qorun_archive_entry_count(archive); ++i) {
    const qorun_entry* entry = qorun_archive_entry(archive, i);
    size_t length = 0, got = 0, done = 0;
    char* expected = read_extracted(directory, entry->name, &length);
    char buffer[777]; /* an odd size, so that reads end inside the data */
    if (expected == NULL) {
      fail("not extracted", entry->name);
      continue;
    }
    if (entry->length != length) fail("length differs", entry->name);
    while (qorun_archive_read(archive, entry, done, buffer, sizeof buffer, &got, NULL) ==
               QORUN_OK &&
           got > 0) {
      if (done + got > length || memcmp(buffer, expected + done, got) != 0) {
        fail("bytes differ", entry->name);
        break;
      }
      done += got;
    }
    if (done != length) fail("short read", entry->name);
    free(expected);
  }
}

static void compare_through_physfs(const char* archive_path, const qorun_archive* archive,
                                   const char* directory) {
  size_t i;
  if (!PHYSFS_init(NULL) || !qorun_physfs_register() || !PHYSFS_mount(archive_path, "/", 1)) {
    fail(PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()), archive_path);
    return;
  }
  for (i = 0; i < qorun_archive_entry_count(archive); ++i) {
    char name[16];
    size_t length = 0;
    char* expected;
    char* bytes;
    PHYSFS_File* file;
    strcpy(name, qorun_archive_entry(archive, i)->name);
    expected = read_extracted(directory, name, &length);
    lower(name);
    file = PHYSFS_openRead(name);
    if (file == NULL || expected == NULL) {
      fail("not found through PhysicsFS", name);
      free(expected);
      continue;
    }
    bytes = malloc(length + 1);
    if (PHYSFS_fileLength(file) != (PHYSFS_sint64)length ||
        PHYSFS_readBytes(file, bytes, length + 1) != (PHYSFS_sint64)length ||
        memcmp(bytes, expected, length) != 0) {
      fail("differs through PhysicsFS", name);
    }
    PHYSFS_close(file);
    free(bytes);
    free(expected);
  }
  PHYSFS_deinit();
}

static size_t count_files(const char* directory) {
  DIR* dir = opendir(directory);
  struct dirent* entry;
  size_t count = 0;
  if (dir == NULL) return 0;
  while ((entry = readdir(dir)) != NULL) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

int main(int argc, char** argv) {
  qorun_archive* archive;
  qorun_error error;
  if (argc != 3) {
    fprintf(stderr, "usage: compare_c ARCHIVE DIRECTORY\n");
    return 2;
  }
  if (qorun_archive_open(argv[1], &archive, &error) != QORUN_OK) {
    fail(error.message, argv[1]);
    return 1;
  }
  if (qorun_archive_entry_count(archive) == 0 ||
      qorun_archive_entry_count(archive) != count_files(argv[2])) {
    fail("holds other files than qorun extracted", argv[1]);
  }
  compare_through_library(archive, argv[2]);
  compare_through_physfs(argv[1], archive, argv[2]);
  qorun_archive_close(archive);
  if (failures == 0) printf("compare_c: %s: every file agrees\n", argv[1]);
  return failures == 0 ? 0 : 1;
}
