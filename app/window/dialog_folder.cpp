#include "app/window/dialog_folder.h"

#include "packaging/target/same_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

QString initial_dialog_folder()
{
    if (!is_same_file(QDir::currentPath(), QCoreApplication::applicationDirPath()))
        return {};
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}
