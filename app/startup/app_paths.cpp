#include "app/startup/app_paths.h"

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
    const QDir app_dir(get_app_dir());
    const QString beside_program = app_dir.filePath(filename);
    if (QFileInfo::exists(beside_program))
        return beside_program;
    const QString installed = QDir::cleanPath(
        app_dir.filePath(QStringLiteral(QELTO_INSTALLED_DATA_DIR "/") + filename));
    return QFileInfo::exists(installed) ? installed : beside_program;
}

void set_app_dir_for_testing(const QString& folder)
{
    app_dir_override() = folder;
}
