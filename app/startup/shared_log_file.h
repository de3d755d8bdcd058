#pragma once

// The day's log file, which every running copy of the program appends to:
// each line goes to the file's end at the moment it is written, in one
// write, so that no copy's line overwrites or splits another's. POSIX
// appends that way with O_APPEND; on Windows a handle opened with
// FILE_APPEND_DATA alone (no other write right) does the same.

#include <QByteArray>
#include <QString>

class SharedLogFile {
public:
    SharedLogFile() = default;
    ~SharedLogFile();
    SharedLogFile(const SharedLogFile&) = delete;
    SharedLogFile& operator=(const SharedLogFile&) = delete;

    // Opens the file for appending, creating it for its owner only. False
    // with the system's reason in `error`.
    bool open(const QString& path, QString* error);
    // One line, whole, at the file's end.
    bool append(const QByteArray& line);

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};
