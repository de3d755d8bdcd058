#pragma once

#include <QString>

// A small drive of its own at a folder (a tmpfs with the given mount
// options), where the system lets the test mount one; unmounted at the end.
class SmallDrive {
public:
    SmallDrive(const QString& folder, const QString& options);
    ~SmallDrive();
    SmallDrive(const SmallDrive&) = delete;
    SmallDrive& operator=(const SmallDrive&) = delete;

    bool mounted() const { return mounted_; }

private:
    QString folder_;
    bool mounted_ = false;
};
