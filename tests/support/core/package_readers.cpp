#include "support/core/package_readers.h"

#include "packaging/common/zip_path.h"

#include "support/core/platform_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

namespace {

ReaderResult read_extracted(ReaderResult result, const QString& folder)
{
    for (const QString& name : files_under(folder)) {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        ReadEntry entry;
        entry.name = name;
        if (file.open(QIODevice::ReadOnly))
            entry.data = file.readAll();
        entry.modified = QFileInfo(path).lastModified();
        result.entries.append(entry);
    }
    return result;
}

} // namespace

ReaderResult read_with_7z(const QString& archive, const QString& password)
{
    QTemporaryDir folder;
    return read_extracted(extract_with_7z(archive, folder.path(), password), folder.path());
}

ReaderResult read_with_bsdtar(const QString& archive, const QString& password)
{
    QTemporaryDir folder;
    return read_extracted(extract_with_bsdtar(archive, folder.path(), password), folder.path());
}

ReaderResult read_with_libzip(const QString& archive, const QString& password)
{
    ReaderResult result;
    int code = 0;
    zip_t* za = zip_open(zip_path(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (za == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        result.output = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return result;
    }
    const QByteArray password_bytes = password.toUtf8();
    result.started = true;
    result.ok = true;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count) && result.ok; ++i) {
        zip_stat_t st;
        zip_file_t* file = nullptr;
        if (zip_stat_index(za, i, 0, &st) == 0) {
            file = password.isEmpty() ? zip_fopen_index(za, i, 0)
                                      : zip_fopen_index_encrypted(za, i, 0, password_bytes.constData());
        }
        if (file == nullptr) {
            result.ok = false;
            result.output = QString::fromUtf8(zip_strerror(za));
            break;
        }
        ReadEntry entry;
        entry.name = QString::fromUtf8(st.name);
        entry.modified = QDateTime::fromSecsSinceEpoch(st.mtime);
        char buffer[65536];
        zip_int64_t n = 0;
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
            entry.data.append(buffer, static_cast<qsizetype>(n));
        if (n < 0) {
            result.ok = false;
            result.output = QString::fromUtf8(zip_file_strerror(file));
        }
        zip_fclose(file);
        result.entries.append(entry);
    }
    zip_discard(za);
    return result;
}

ReaderResult read_with(const QString& reader, const QString& archive, const QString& password)
{
    if (reader == QLatin1String("7z"))
        return read_with_7z(archive, password);
    if (reader == QLatin1String("bsdtar"))
        return read_with_bsdtar(archive, password);
    return read_with_libzip(archive, password);
}
