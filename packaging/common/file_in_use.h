#pragma once

// Windows refuses to open, remove or replace a file for as long as another
// program holds it open without sharing it (a reader showing the old
// package, a virus scanner looking at a new file for a moment, a word
// processor holding a document). A scanner lets go within a moment, so an
// operation refused that way is tried again for a short while before the
// user is told which file another program has open. POSIX systems never
// refuse a file on those grounds.

#include <QFile>
#include <QString>

#include <chrono>
#include <functional>

// How long an operation is tried again, in all, while the file is in use.
constexpr std::chrono::milliseconds IN_USE_RETRY_TIME{600};

enum class FileAttempt {
    done,
    in_use, // another program holds the file: worth trying again
    failed, // for any other reason
};

// What the operation needs of the file, which another program's hold may deny.
enum class FileAccess {
    reading,
    removing, // removing, renaming or replacing it
};

// Runs `attempt` until it is done or fails for another reason than the
// file being in use, or until IN_USE_RETRY_TIME has passed; returns its
// last outcome.
FileAttempt retry_while_in_use(const std::function<FileAttempt()>& attempt);

// After an operation on `path` failed: whether another program holds the
// file open in a way that denies `access`.
bool held_by_another_program(const QString& path, FileAccess access);

// The outcome of one try of an operation on `path` that needs `access`.
FileAttempt attempt_outcome(bool succeeded, const QString& path, FileAccess access);

// Opens `file`, whose name is set, for reading, trying again while another
// program holds it.
FileAttempt open_for_reading(QFile& file);

// What the user is told when the file stayed in use.
QString in_use_description(const QString& path);
