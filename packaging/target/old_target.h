#pragma once

// What stands at the chosen path leaves that name before the new package is
// built, so that a run that fails later leaves no file there that could be
// taken for the new package. It is never destroyed on the way: it goes to
// the system's trash (the Recycle Bin, the desktop's trash) where its drive
// has one, and otherwise it is renamed beside the target to a name that is
// plainly no package ("投标文件.qelto.旧文件-20270104-031500"), in the same
// folder, so that a full drive needs no room for it. Only a run that ends
// in success removes that set-aside copy. Every name it gets is flushed to
// the medium before the run goes on.

#include <QDateTime>
#include <QString>

// Where the old package went.
struct OldPackagePlace {
    QString path;
    bool in_trash = false; // the system's trash; otherwise beside the target under the set-aside name
};

struct OldTargetMove {
    bool moved = false;
    OldPackagePlace place;
    QString description; // why it stays at the target, when not moved
};

// Moves the file (or link) at `target` to the trash, or under a set-aside
// name beside it; `now` names the set-aside copy. A folder stays: it is
// not a package.
OldTargetMove move_old_target(const QString& target, const QDateTime& now);

// The set-aside name of the old package at `target` from `now`; `attempt`
// above 1 tells apart two of the same second.
QString set_aside_path(const QString& target, const QDateTime& now, int attempt = 1);

// After the run succeeded: removes the copy set aside beside the target (a
// copy in the trash stays there). Empty, or why the copy stays.
QString remove_set_aside_copy(const OldPackagePlace& place);
