#include "packaging/old_target.h"

#include "packaging/file_in_use.h"
#include "packaging/shown_path.h"

#include <QFile>
#include <QFileInfo>

OldTargetRemoval remove_old_target(const QString& target)
{
    OldTargetRemoval removal;
    const QFileInfo info(target);
    if (info.isDir() && !info.isSymLink()) {
        removal.description = QStringLiteral("%1 是一个文件夹，无法作为文件删除").arg(shown_path(target));
        return removal;
    }
    QString error;
    const FileAttempt outcome = retry_while_in_use([&] {
        if (QFile::moveToTrash(target, &removal.trash_path))
            return FileAttempt::done;
        // A network share or a removable drive without a trash: removed as
        // it always was.
        removal.trash_path.clear();
        QFile file(target);
        if (file.remove())
            return FileAttempt::done;
        error = file.errorString();
        return attempt_outcome(false, target, FileAccess::removing);
    });
    removal.removed = outcome == FileAttempt::done;
    if (!removal.removed)
        removal.description = outcome == FileAttempt::in_use ? in_use_description(target) : error;
    return removal;
}
