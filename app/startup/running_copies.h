#pragma once

// A bidder may start the program a second time while the first still runs.
// Each copy holds a numbered lock in the log folder for its whole life; the
// lowest free number is the copy's place among those running, and a later
// copy's window opens offset by its place, not exactly on top of the first.

#include <QLockFile>
#include <QPoint>

#include <memory>

class QWidget;

// How far each later copy's window stands from the one before it.
constexpr int COPY_WINDOW_OFFSET = 32;

class RunningCopy {
public:
    // Takes the lowest free place in `lock_folder`; place 0 when the folder
    // cannot be used, as if no other copy ran.
    explicit RunningCopy(const QString& lock_folder);

    int place() const { return place_; }
    // Moves the shown window by the copy's place.
    void offset_window(QWidget& window) const;

private:
    std::unique_ptr<QLockFile> lock_;
    int place_ = 0;
};
