#include "app/startup/qt_translations.h"

#include "app/startup/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace {
// Message boxes and file dialogs take their words from Qt's base module.
const QString QT_BASE_CATALOGUE = QStringLiteral("qtbase_zh_CN");
} // namespace

QStringList qt_translation_folders()
{
    return {QDir(get_app_dir()).filePath(QStringLiteral("translations")),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QString install_qt_translations(QCoreApplication& application)
{
    for (const QString& folder : qt_translation_folders()) {
        auto* translator = new QTranslator(&application);
        if (translator->load(QT_BASE_CATALOGUE, folder)) {
            QCoreApplication::installTranslator(translator);
            return translator->filePath();
        }
        delete translator;
    }
    return QString();
}
