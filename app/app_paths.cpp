#include "app/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString& app_dir_override()
{
    static QString folder;
    return folder;
}
} // namespace

QString get_app_dir()
{
    if (!app_dir_override().isEmpty())
        return app_dir_override();
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString resolved = program.canonicalPath();
    return resolved.isEmpty() ? program.absolutePath() : resolved;
}

QString get_icon_path(const QString& filename)
{
    return QDir(get_app_dir()).filePath(filename);
}

void set_app_dir_for_testing(const QString& folder)
{
    app_dir_override() = folder;
}
