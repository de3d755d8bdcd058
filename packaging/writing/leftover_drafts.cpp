#include "packaging/writing/leftover_drafts.h"

#include "packaging/writing/package_draft.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// On a folder several users share, another user's draft is theirs to judge:
// their locks lie in their own folder.
bool owned_by_this_user(const QString& path)
{
#ifdef _WIN32
    Q_UNUSED(path);
    return true;
#else
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode)
           && status.st_uid == ::getuid();
#endif
}

} // namespace

QList<LeftoverDraft> remove_leftover_drafts(const QString& folder, const TargetLock& own)
{
    QList<LeftoverDraft> found;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const std::optional<QString> key = draft_key(name);
        const QString path = dir.filePath(name);
        if (!key || !owned_by_this_user(path))
            continue;
        std::unique_ptr<TargetLock> lock;
        QString reason;
        if (*key != own.key() && TargetLock::take(own.folder(), *key, &lock, &reason) != TargetLock::Attempt::taken)
            continue; // its run goes on, or nothing can tell
        QFile draft(path);
        found.append({path, draft.remove() ? QString() : draft.errorString()});
    }
    return found;
}
