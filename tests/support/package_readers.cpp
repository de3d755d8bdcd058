#include "support/package_readers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>

namespace {

constexpr int PROGRAM_TIMEOUT_MS = 300000;

// The regular files of `folder`, by name, with content and time.
QList<ReadEntry> read_folder(const QString& folder)
{
    QList<ReadEntry> entries;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ReadEntry entry;
        entry.name = QDir(folder).relativeFilePath(path);
        if (file.open(QIODevice::ReadOnly))
            entry.data = file.readAll();
        entry.modified = QFileInfo(path).lastModified();
        entries.append(entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](const ReadEntry& a, const ReadEntry& b) { return a.name < b.name; });
    return entries;
}

ReadResult extract_with(const QString& program, const QStringList& arguments, const QString& folder)
{
    ReadResult result;
    const ReaderRun run = run_reader(program, arguments);
    result.output = run.output;
    result.ok = run.started && run.exit_code == 0;
    result.entries = read_folder(folder);
    return result;
}

} // namespace

ReaderRun run_reader(const QString& program, const QStringList& arguments)
{
    ReaderRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The readers print and create file names in the locale's encoding.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        run.output = process.errorString();
        return run;
    }
    // Nothing is typed in: a reader that asks for a password gets none.
    process.closeWriteChannel();
    if (!process.waitForFinished(PROGRAM_TIMEOUT_MS)) {
        process.kill();
        process.waitForFinished();
        run.output = QStringLiteral("timed out");
        return run;
    }
    run.started = true;
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

ReadResult read_with_7z(const QString& archive, const QString& password)
{
    QTemporaryDir folder;
    return extract_with(QStringLiteral("7z"),
                        {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-bd"),
                         QStringLiteral("-p") + password, QStringLiteral("-o") + folder.path(), archive},
                        folder.path());
}

ReadResult read_with_bsdtar(const QString& archive, const QString& password)
{
    QTemporaryDir folder;
    QStringList arguments{QStringLiteral("-x"), QStringLiteral("-f"), archive, QStringLiteral("-C"), folder.path()};
    if (!password.isEmpty())
        arguments << QStringLiteral("--passphrase") << password;
    return extract_with(QStringLiteral("bsdtar"), arguments, folder.path());
}

ReadResult read_with_libzip(const QString& archive, const QString& password)
{
    ReadResult result;
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (za == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        result.output = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return result;
    }
    const QByteArray password_bytes = password.toUtf8();
    result.ok = true;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count && result.ok; ++i) {
        zip_stat_t st;
        zip_file_t* file = nullptr;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) == 0) {
            file = password.isEmpty()
                       ? zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)
                       : zip_fopen_index_encrypted(za, static_cast<zip_uint64_t>(i), 0, password_bytes.constData());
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
        if (zip_fclose(file) != 0 && result.ok) {
            result.ok = false;
            result.output = QString::fromUtf8(zip_strerror(za));
        }
        result.entries.append(entry);
    }
    zip_discard(za);
    return result;
}

ReaderRun verify_with_7z(const QString& archive, const QString& password)
{
    return run_reader(QStringLiteral("7z"),
                       {QStringLiteral("t"), QStringLiteral("-bd"), QStringLiteral("-p") + password, archive});
}
