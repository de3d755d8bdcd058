#include "packaging/archive_writer.h"

#include "packaging/common/medium.h"
#include "packaging/common/shown_path.h"
#include "packaging/common/zip_error_text.h"
#include "packaging/input/rules.h"
#include "packaging/read_back/package_layout.h"
#include "packaging/read_back/package_verifier.h"
#include "packaging/writing/package_output.h"
#include "packaging/writing/parallel_entry_source.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <vector>

namespace {

struct StagedFile {
    QString path;
    QString entry_name;
    std::u32string order_key; // the staged name by code point
    qint64 size = 0;
    QDateTime modified;
};

// The state of one writing call that libzip's callbacks share.
class WriteRun {
public:
    explicit WriteRun(const ArchiveCallbacks& callbacks)
        : callbacks_(callbacks)
    {
    }

    int total = 0;

    bool failed() const { return !description_.isEmpty(); }
    const QString& description() const { return description_; }
    QString details() const
    {
        QStringList lines = notes_;
        if (!details_.isEmpty())
            lines.prepend(details_);
        return lines.join(QLatin1Char('\n'));
    }

    // Keeps the first failure: later ones are consequences of it.
    void fail(const QString& description, const QString& details = {})
    {
        if (failed())
            return;
        description_ = description;
        details_ = details;
    }

    // A line for the log below whichever failure came first.
    void note(const QString& line) { notes_.append(line); }

    bool should_stop()
    {
        if (failed())
            return true;
        try {
            if (callbacks_.cancelled && callbacks_.cancelled())
                fail(QStringLiteral("打包已取消"));
        } catch (const std::exception& error) {
            fail(QStringLiteral("取消检查失败: %1").arg(QString::fromLocal8Bit(error.what())));
        } catch (...) {
            fail(QStringLiteral("取消检查失败"));
        }
        return failed();
    }

    void entry_complete(const QString& entry_name)
    {
        ++written_;
        if (!callbacks_.entry_written)
            return;
        try {
            callbacks_.entry_written(entry_name, written_, total);
        } catch (const std::exception& error) {
            fail(QStringLiteral("进度更新失败: %1").arg(QString::fromLocal8Bit(error.what())));
        } catch (...) {
            fail(QStringLiteral("进度更新失败"));
        }
    }

    void entry_progress(qint64 done, qint64 size)
    {
        if (!callbacks_.entry_progress || failed())
            return;
        try {
            callbacks_.entry_progress(written_, total, done, size);
        } catch (const std::exception& error) {
            fail(QStringLiteral("进度更新失败: %1").arg(QString::fromLocal8Bit(error.what())));
        } catch (...) {
            fail(QStringLiteral("进度更新失败"));
        }
    }

    void checking_progress(std::uint64_t compared, std::uint64_t total)
    {
        if (!callbacks_.checking_progress || failed())
            return;
        try {
            callbacks_.checking_progress(static_cast<qint64>(compared), static_cast<qint64>(total));
        } catch (const std::exception& error) {
            fail(QStringLiteral("进度更新失败: %1").arg(QString::fromLocal8Bit(error.what())));
        } catch (...) {
            fail(QStringLiteral("进度更新失败"));
        }
    }

    // The record of each entry's stored bytes where the program deflated
    // them itself, by entry name.
    QHash<QString, DeflatedStream> deflated;

    void package_verified(int entries)
    {
        if (callbacks_.package_verified)
            callbacks_.package_verified(entries);
    }

private:
    const ArchiveCallbacks& callbacks_;
    int written_ = 0;
    QString description_;
    QString details_;
    QStringList notes_;
};

// One entry's data. libzip records an entry at zip_file_add and only
// compresses and writes it during zip_close, where it opens this source,
// reads it to the end and closes it once the entry's data is written: the
// close after the end is the moment an entry is complete.
struct EntryReader {
    EntryReader(WriteRun& run, const StagedFile& file)
        : run(&run)
        , file(&file)
    {
        zip_error_init(&error);
    }
    ~EntryReader() { zip_error_fini(&error); }
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    WriteRun* run;
    const StagedFile* file;
    QFile input;
    bool at_end = false;
    zip_error_t error;
};

zip_int64_t handle_entry_command(EntryReader& reader, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    switch (command) {
    case ZIP_SOURCE_OPEN:
        reader.at_end = false;
        reader.input.setFileName(reader.file->path);
        if (!reader.input.open(QIODevice::ReadOnly)) {
            reader.run->fail(
                QStringLiteral("无法打开 %1: %2").arg(shown_path(reader.file->path), reader.input.errorString()));
            zip_error_set(&reader.error, ZIP_ER_OPEN, 0);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_READ: {
        if (reader.run->should_stop()) {
            zip_error_set(&reader.error, ZIP_ER_CANCELLED, 0);
            return -1;
        }
        const qint64 wanted = static_cast<qint64>(std::min<zip_uint64_t>(length, 1 << 20));
        const qint64 count = reader.input.read(static_cast<char*>(data), wanted);
        if (count < 0) {
            reader.run->fail(
                QStringLiteral("无法读取 %1: %2").arg(shown_path(reader.file->path), reader.input.errorString()));
            zip_error_set(&reader.error, ZIP_ER_READ, 0);
            return -1;
        }
        if (count == 0)
            reader.at_end = true;
        else
            reader.run->entry_progress(reader.input.pos(), reader.file->size);
        return count;
    }
    case ZIP_SOURCE_CLOSE:
        reader.input.close();
        if (reader.at_end && !reader.run->failed())
            reader.run->entry_complete(reader.file->entry_name);
        return 0;
    case ZIP_SOURCE_STAT: {
        zip_stat_t* status = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &reader.error);
        if (!status)
            return -1;
        zip_stat_init(status);
        // Without a size libzip would write Zip64 headers for every entry.
        status->size = static_cast<zip_uint64_t>(reader.file->size);
        status->valid |= ZIP_STAT_SIZE;
        return sizeof(*status);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&reader.error, data, length);
    case ZIP_SOURCE_FREE: return 0; // the reader belongs to the writing call
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&reader.error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// libzip's callbacks are called from C: nothing may unwind through them.
zip_int64_t read_entry(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    EntryReader& reader = *static_cast<EntryReader*>(state);
    try {
        return handle_entry_command(reader, data, length, command);
    } catch (...) {
        reader.run->fail(QStringLiteral("读取暂存文件时出错"));
        zip_error_set(&reader.error, ZIP_ER_INTERNAL, 0);
        return -1;
    }
}

int cancel_requested(zip_t*, void* state)
{
    try {
        return static_cast<WriteRun*>(state)->should_stop() ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

// The ZIP date field holds local times from 1980-01-01 00:00:00 to
// 2107-12-31 23:59:58. libzip would keep the month and day of an earlier
// year and wrap a later one, so the nearest time the field holds is stored.
time_t entry_time(const QDateTime& modified)
{
    const QDateTime earliest(QDate(1980, 1, 1), QTime(0, 0));
    const QDateTime latest(QDate(2107, 12, 31), QTime(23, 59, 58));
    return static_cast<time_t>(std::clamp(modified, earliest, latest).toSecsSinceEpoch());
}

// Every regular file directly in the staging folder, in code-point order
// of the names (QString's own order compares UTF-16 units, which puts
// characters beyond U+FFFF before U+E000..U+FFFF).
bool list_staged_files(const QString& temp_dir, std::vector<StagedFile>& files, WriteRun& run)
{
    const QFileInfo folder_info(temp_dir);
    if (!folder_info.isDir()) {
        run.fail(QStringLiteral("暂存目录不存在: %1").arg(shown_path(temp_dir)));
        return false;
    }
    const QDir folder(temp_dir);
    if (!folder.isReadable()) {
        run.fail(QStringLiteral("无法读取暂存目录: %1").arg(shown_path(temp_dir)));
        return false;
    }
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::NoSort);
    for (const QString& name : names) {
        const QFileInfo info(folder.filePath(name));
        if (!info.isFile())
            continue;
        files.push_back(StagedFile{info.filePath(), sanitize_filename_component(name), to_code_points(name),
                                   info.size(), info.lastModified()});
    }
    std::sort(files.begin(), files.end(),
              [](const StagedFile& left, const StagedFile& right) { return left.order_key < right.order_key; });
    return true;
}

// libzip leaves an archive without entries unwritten (zip_close removes
// the target instead), but a package must always be a valid archive: the
// empty archive is its end-of-central-directory record alone.
bool write_empty_archive(const PackageDraft& draft, WriteRun& run)
{
    static const char END_OF_CENTRAL_DIRECTORY[22] = {'P', 'K', 5, 6};
    if (!write_whole_draft(draft.path(), END_OF_CENTRAL_DIRECTORY, sizeof END_OF_CENTRAL_DIRECTORY)) {
        // Told as libzip tells the same failure of a package with entries.
        zip_error_t error;
        zip_error_init_with_code(&error, ZIP_ER_WRITE);
        zip_error_set(&error, ZIP_ER_WRITE, errno);
        run.fail(QStringLiteral("无法写入 %1: %2").arg(shown_path(draft.target()), zip_error_text(&error)));
        zip_error_fini(&error);
        return false;
    }
    return true;
}

// Adds the entry under its name with Deflate set (left at ZIP_CM_DEFAULT
// libzip would store small incompressible files) and, for the encrypted
// kind, WinZip AES-256. `libzip_password` is the password libzip encrypts
// with, or null when the source hands over data already encrypted.
zip_int64_t add_source(zip_t* archive, zip_source_t* source, const QString& entry_name, bool encrypted,
                       const char* libzip_password, WriteRun& run)
{
    const zip_int64_t index = zip_file_add(archive, entry_name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        run.fail(QStringLiteral("无法添加 %1: %2").arg(entry_name, zip_archive_error_text(archive)));
        zip_source_free(source);
        return -1;
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, entry, ZIP_CM_DEFLATE, 0) != 0
        || (encrypted && zip_file_set_encryption(archive, entry, ZIP_EM_AES_256, libzip_password) != 0)) {
        run.fail(QStringLiteral("无法设置 %1: %2").arg(entry_name, zip_archive_error_text(archive)));
        return -1;
    }
    return index;
}

// libzip compresses at its default level and, for the encrypted kind,
// encrypts.
zip_int64_t add_libzip_entry(zip_t* archive, EntryReader& reader, const Secret* password, WriteRun& run)
{
    zip_source_t* source = zip_source_function(archive, &read_entry, &reader);
    if (!source) {
        run.fail(QStringLiteral("无法添加 %1: %2").arg(reader.file->entry_name, zip_archive_error_text(archive)));
        return -1;
    }
    return add_source(archive, source, reader.file->entry_name, password != nullptr,
                      password ? password->data() : nullptr, run);
}

// The program deflates the entry on several threads and, for the encrypted
// kind, encrypts it over OpenSSL; libzip stores the source's data as it
// comes. The entry's encryption is set without a password: with one,
// libzip would encrypt the data a second time.
zip_int64_t add_parallel_entry(zip_t* archive, const StagedFile& file, const Secret* password, int threads,
                               WriteRun& run)
{
    EntrySourceEvents events;
    events.completed = [&run, &file](const DeflatedStream& stored) {
        run.deflated.insert(file.entry_name, stored);
        if (!run.failed())
            run.entry_complete(file.entry_name);
    };
    events.progress = [&run, &file](std::uint64_t done) { run.entry_progress(static_cast<qint64>(done), file.size); };
    events.cancelled = [&run] { return run.should_stop(); };
    events.failed = [&run](const QString& description) { run.fail(description); };
    zip_error_t error;
    zip_error_init(&error);
    QString description;
    zip_source_t* source = create_parallel_entry_source(file.path, password, threads, std::move(events), &error,
                                                        &description);
    zip_error_fini(&error);
    if (!source) {
        run.fail(QStringLiteral("无法添加 %1: %2").arg(file.entry_name, description));
        return -1;
    }
    return add_source(archive, source, file.entry_name, password != nullptr, nullptr, run);
}

// How an entry's data is produced depends on the codec.
zip_int64_t add_entry(zip_t* archive, EntryReader& reader, const Secret* password, const ArchiveOptions& options,
                      WriteRun& run)
{
    switch (options.codec) {
    case ArchiveCodec::Parallel: return add_parallel_entry(archive, *reader.file, password, options.threads, run);
    case ArchiveCodec::Libzip: return add_libzip_entry(archive, reader, password, run);
    }
    Q_UNREACHABLE();
}

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

bool write_entries(const PackageDraft& draft, const std::vector<StagedFile>& files, const ArchiveOptions& options,
                   const Secret* password, WriteRun& run)
{
    if (files.empty())
        return write_empty_archive(draft, run);
    const QString& save_path = draft.target();
    run.total = static_cast<int>(files.size());

    // The readers and the output outlive the archive handle: libzip calls
    // them until the archive is closed or discarded.
    std::vector<std::unique_ptr<EntryReader>> readers;
    PackageOutput output(draft.path());
    zip_error_t open_error;
    zip_error_init(&open_error);
    std::unique_ptr<zip_t, ArchiveDiscard> archive(output.open_archive(&open_error));
    const QString open_failure = archive ? QString() : zip_error_text(&open_error);
    zip_error_fini(&open_error);
    if (!archive) {
        run.fail(QStringLiteral("无法创建 %1: %2").arg(shown_path(save_path), open_failure));
        return false;
    }
    if (zip_register_cancel_callback_with_state(archive.get(), &cancel_requested, nullptr, &run) != 0) {
        run.fail(QStringLiteral("无法创建 %1: %2").arg(shown_path(save_path), zip_archive_error_text(archive.get())));
        return false;
    }

    for (const StagedFile& file : files) {
        readers.push_back(std::make_unique<EntryReader>(run, file));
        EntryReader& reader = *readers.back();
        const zip_int64_t index = add_entry(archive.get(), reader, password, options, run);
        if (index < 0
            || zip_file_set_mtime(archive.get(), static_cast<zip_uint64_t>(index), entry_time(file.modified), 0) != 0) {
            run.fail(QStringLiteral("无法设置 %1: %2").arg(file.entry_name, zip_archive_error_text(archive.get())));
            return false;
        }
    }

    // zip_close has the output write the draft and flush it; on failure the
    // output removes the draft, and the handle is left to be discarded.
    if (zip_close(archive.get()) != 0) {
        if (!output.left_behind().isEmpty())
            run.note(output.left_behind());
        // A callback's failure came first and has the better description.
        run.fail(QStringLiteral("无法写入 %1: %2").arg(shown_path(save_path), zip_archive_error_text(archive.get())));
        return false;
    }
    archive.release();
    // A failure the callbacks met after libzip had read everything.
    return !run.failed();
}

// The entry as this writer means it: its headers, and what its data must
// match besides the staged file.
std::optional<ExpectedEntry> expected_entry(const StagedFile& file, const ArchiveOptions& options, bool encrypted,
                                            const WriteRun& run)
{
    ExpectedEntry entry;
    entry.staged_path = file.path;
    entry.entry_name = file.entry_name;
    const bool libzip_deflates = options.codec == ArchiveCodec::Libzip;
    const quint32 attributes = libzip_deflates ? LIBZIP_EXTERNAL_ATTRIBUTES
                                               : parallel_entry_attributes(QFileInfo(file.path).permissions());
    entry.layout = planned_layout(file.entry_name, file.size, entry_time(file.modified), attributes, encrypted,
                                  libzip_deflates ? EntryDeflater::Libzip : EntryDeflater::Program);
    if (!options.source_digests.isEmpty()) {
        const auto source = options.source_digests.constFind(QFileInfo(file.path).fileName());
        if (source == options.source_digests.constEnd())
            return std::nullopt;
        entry.source_digest = *source;
    }
    if (const auto stored = run.deflated.constFind(file.entry_name); stored != run.deflated.constEnd())
        entry.deflated = *stored;
    return entry;
}

// The package must be on the medium, and out of the system's cache, before
// the read-back can prove anything.
bool commit_written(const PackageDraft& draft, WriteRun& run)
{
    QString reason;
    if (commit_to_medium(draft.path(), &reason))
        return true;
    run.fail(QStringLiteral("无法写入 %1: %2").arg(shown_path(draft.target()), reason));
    return false;
}

// "Written" means the package on disk was read back by a second path, every
// header byte was as meant and every entry matched its staged file and the
// document it was copied from byte for byte: a fault in the copying, the
// writing, the memory or the disk must not reach the tender.
bool verify_written(const PackageDraft& draft, const std::vector<StagedFile>& files, const ArchiveOptions& options,
                    const Secret* password, WriteRun& run)
{
    if (options.after_close)
        options.after_close(draft.path());
    QList<ExpectedEntry> expected;
    for (const StagedFile& file : files) {
        std::optional<ExpectedEntry> entry = expected_entry(file, options, password != nullptr, run);
        if (!entry) {
            run.fail(QStringLiteral("投标文件校验失败：%1 没有原文件的摘要").arg(file.entry_name));
            return false;
        }
        expected.append(std::move(*entry));
    }
    if (const std::optional<Failure> failure = verify_package(
            draft.path(), expected, password, [&run] { return run.should_stop(); }, options.threads,
            [&run](std::uint64_t compared, std::uint64_t total) { run.checking_progress(compared, total); })) {
        run.fail(failure->description, failure->details);
        return false;
    }
    run.package_verified(static_cast<int>(files.size()));
    return true;
}

bool write_archive(const PackageDraft& draft, const QString& temp_dir, const ArchiveCallbacks& callbacks,
                   const ArchiveOptions& options, const Secret* password, Failure* failure)
{
    WriteRun run(callbacks);
    bool written = false;
    try {
        std::vector<StagedFile> files;
        written = list_staged_files(temp_dir, files, run) && write_entries(draft, files, options, password, run)
                  && commit_written(draft, run) && verify_written(draft, files, options, password, run);
    } catch (const std::exception& error) {
        run.fail(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        run.fail(QStringLiteral("未知错误"));
    }
    if (written)
        return true;

    const QString where =
        QStringLiteral("目标文件: %1\n暂存目录: %2").arg(shown_path(draft.target()), shown_path(temp_dir));
    if (failure)
        *failure = Failure{run.description(),
                           run.details().isEmpty() ? where : run.details() + QLatin1Char('\n') + where};
    if (const QString left = draft.discard(); !left.isEmpty() && failure)
        failure->details += QLatin1Char('\n') + left;
    return false;
}

// A draft of its own beside `save_path`, published once proven.
bool write_whole_package(const QString& save_path, const QString& temp_dir, const ArchiveCallbacks& callbacks,
                         const ArchiveOptions& options, const Secret* password, Failure* failure)
{
    PackageDraft draft(save_path);
    if (!write_archive(draft, temp_dir, callbacks, options, password, failure))
        return false;
    Failure publish_failure;
    if (draft.publish(&publish_failure))
        return true;
    if (failure)
        *failure = publish_failure;
    return false;
}

} // namespace

bool write_into_draft(const PackageDraft& draft, const QString& temp_dir, const Secret* password,
                      const ArchiveCallbacks& callbacks, const ArchiveOptions& options, Failure* failure)
{
    return write_archive(draft, temp_dir, callbacks, options, password, failure);
}

bool write_encrypted_archive(const QString& save_path, const QString& temp_dir, const Secret& password,
                             const ArchiveCallbacks& callbacks, const ArchiveOptions& options, Failure* failure)
{
    return write_whole_package(save_path, temp_dir, callbacks, options, &password, failure);
}

bool write_plain_archive(const QString& save_path, const QString& temp_dir, const ArchiveCallbacks& callbacks,
                         const ArchiveOptions& options, Failure* failure)
{
    return write_whole_package(save_path, temp_dir, callbacks, options, nullptr, failure);
}

bool write_package(const PackageDraft& draft, const QString& temp_dir, const SourceDigests& sources,
                   const Secret* password, const ArchiveCallbacks& callbacks, Failure* failure)
{
    ArchiveOptions options;
    options.source_digests = sources;
    return write_archive(draft, temp_dir, callbacks, options, password, failure);
}

bool aes_archives_supported()
{
    return zip_encryption_method_supported(ZIP_EM_AES_256, 1) != 0;
}
