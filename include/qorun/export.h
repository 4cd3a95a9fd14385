/* Marks what libqorun exports: the shared library shows the public API and
 * nothing else. Plain C, so that both public headers can use it. */
#ifndef QORUN_EXPORT_H
#define QORUN_EXPORT_H

#if defined(__GNUC__)
#define QORUN_EXPORT __attribute__((visibility("default")))
#else
#define QORUN_EXPORT
#endif

#endif /* QORUN_EXPORT_H */
