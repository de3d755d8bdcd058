#pragma once

#include <QString>

// A small drive of its own for one test, empty. On Linux a tmpfs with the
// given mount options, mounted at `folder` where the system lets the test
// mount one, unmounted at the end. Windows mounts nothing for a program:
// there the test script lends a drive it made with those options, named by
// QELTO_SMALL_DRIVE_<options, every other character than a letter or a
// digit as "_"> (QELTO_SMALL_DRIVE_size_2m=E:\), emptied before and after.
class SmallDrive {
public:
    SmallDrive(const QString& folder, const QString& options);
    ~SmallDrive();
    SmallDrive(const SmallDrive&) = delete;
    SmallDrive& operator=(const SmallDrive&) = delete;

    bool mounted() const { return mounted_; }
    // Where the drive is: `folder` on Linux, the lent drive's root on Windows.
    const QString& folder() const { return folder_; }

private:
    QString folder_;
    bool mounted_ = false;
};
