#pragma once

// Two copies of the program may run at once, and their windows may choose
// the same target: two runs writing one package would each say "成功" over
// the other's file. A run holds the target's lock from the overwrite
// question to its end. The lock is a file of the program's own folder named
// after the target's key and locked by the system (flock, LockFileEx), so a
// copy that dies releases it with its process and nothing stale is left to
// judge.

#include <QString>

#include <memory>

class TargetLock {
public:
    enum class Attempt {
        taken,
        held_elsewhere, // another run holds the target
        failed,         // the lock file could not be made or locked
    };

    // The key of a target: 16 hex digits of the SHA-256 of its folder's
    // canonical path joined with its file name (letter case folded where
    // the system ignores it), so that two spellings of one target share it.
    static QString key_of(const QString& target);

    // Tries to take the lock of `key` in `lock_folder` (made when missing,
    // for its owner alone) without waiting. `reason` is set when it failed.
    static Attempt take(const QString& lock_folder, const QString& key, std::unique_ptr<TargetLock>* lock,
                        QString* reason);

    ~TargetLock();
    TargetLock(const TargetLock&) = delete;
    TargetLock& operator=(const TargetLock&) = delete;

    const QString& folder() const { return folder_; }
    const QString& key() const { return key_; }

private:
    TargetLock(QString folder, QString key, qintptr handle);

    QString folder_;
    QString key_;
    qintptr handle_; // the lock file's descriptor, or its HANDLE on Windows
};
