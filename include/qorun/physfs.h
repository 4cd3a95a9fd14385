/* libqorun-physfs: resource files as PhysicsFS archives.
 *
 * After PHYSFS_init and qorun_physfs_register, PHYSFS_mount mounts a resource
 * file like any other archive: its files appear in the mount point's top
 * directory under the names qorun creates (TITLE.PCX), they are found the DOS
 * way, whatever the case of the name asked for (title.pcx), and they read as
 * qorun writes them, the zero fill included. Mounts are read-only.
 *
 * The format has no signature, so the archiver claims a file only when it is
 * plainly a resource file: a positive entry count, a directory that lies
 * inside the file, every entry one that qorun extracts (names that pass its
 * rules), and every entry's data inside the file. An archive whose data runs
 * past the end of the file is therefore not mounted; qorun_archive_open in
 * qorun/archive.h reads it, with the zero fill. */
#ifndef QORUN_PHYSFS_H
#define QORUN_PHYSFS_H

#include "qorun/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the archiver for the extension "RES" with PHYSFS_registerArchiver
 * and gives its result: nonzero on success, zero on failure with the reason
 * in PHYSFS_getLastErrorCode() (the archiver registered already, memory).
 * Call it after PHYSFS_init, once per initialisation. Before PHYSFS_init, or
 * after PHYSFS_deinit, it gives zero and changes nothing: PhysicsFS keeps no
 * error code outside an initialisation (setting one there crashes it), so
 * PHYSFS_getLastErrorCode() gives PHYSFS_ERR_OK and PHYSFS_isInit() 0. */
QORUN_EXPORT int qorun_physfs_register(void);

#ifdef __cplusplus
}
#endif

#endif /* QORUN_PHYSFS_H */
