#pragma once

// What the tests need to say differently on POSIX and on Windows: where the
// system temporary folder is set, the path encoding libzip takes, which
// package readers a test program can start, and how links are made.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

// Makes `folder` the system temporary folder of this process (TMPDIR on
// POSIX; TMP and TEMP on Windows, which GetTempPath reads), or of a process
// to be started with `environment`.
void set_temp_folder(const QString& folder);
void set_temp_folder(QProcessEnvironment& environment, const QString& folder);
// Back to the temporary folder the process started with.
void restore_temp_folder();

// 7z and bsdtar are the Linux programs; a test program of the Windows build
// under wine cannot run them (no exit status comes back), and Windows has no
// reader of WinZip AES packages of its own. tools/windows/test.sh opens the
// Windows program's packages with them instead.
bool package_reader_missing(const QString& reader);
#define SKIP_WITHOUT_PACKAGE_READER(reader)                                                                            \
    do {                                                                                                               \
        if (package_reader_missing(reader))                                                                            \
            QSKIP("7z and bsdtar cannot run from a Windows test program; tools/windows/test.sh reads the "             \
                  "Windows program's packages with them");                                                             \
    } while (false)

// True in a Windows test program that wine runs: file names then end up on
// the Linux file system below, with its limits.
bool running_under_wine();

// QFile::link makes a .lnk shortcut on Windows, which no path resolves
// through, and wine creates no symbolic links.
#ifdef _WIN32
#define SKIP_WITHOUT_SYMBOLIC_LINKS() QSKIP("symbolic links: QFile::link makes .lnk shortcuts on Windows")
#else
#define SKIP_WITHOUT_SYMBOLIC_LINKS()                                                                                  \
    do {                                                                                                               \
    } while (false)
#endif

// A second name for the file at `existing` (CreateHardLinkW on Windows,
// which wine makes too; link on POSIX); false when none was made.
bool make_hard_link(const QString& existing, const QString& link);
