#include "packaging/read_back/package_verifier.h"

#include "packaging/common/shown_path.h"
#include "packaging/common/worker_threads.h"
#include "packaging/common/zip_error_text.h"
#include "packaging/common/zip_reading.h"
#include "packaging/read_back/chunked_entry_check.h"
#include "packaging/read_back/entry_data_check.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr auto CANCEL_POLL_INTERVAL = std::chrono::milliseconds(5);

// libzip's reading of one entry's record against the staged file: name,
// methods and size (the header bytes themselves, the flags among them, the
// layout check has held already). Fills `stat` for the data check.
std::optional<Failure> check_directory_entry(zip_t* archive, zip_uint64_t index, const ExpectedEntry& expected,
                                             bool encrypted, qint64 staged_size, zip_stat_t& stat)
{
    const char* raw_name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (raw_name == nullptr)
        return Failure{QStringLiteral("的名称读不出: %1").arg(zip_archive_error_text(archive)), {}};
    if (QByteArray(raw_name) != expected.entry_name.toUtf8())
        return Failure{QStringLiteral("的名称不符：包内该位置的文件名为 %1").arg(QString::fromUtf8(raw_name)), {}};

    zip_stat_init(&stat);
    // WinZip AES (AE-2) may leave the CRC out; the plain kind must carry it.
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD
                                | (encrypted ? 0 : ZIP_STAT_CRC);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & needed) != needed)
        return Failure{QStringLiteral("的目录记录读不出: %1").arg(zip_archive_error_text(archive)), {}};
    if (stat.comp_method != ZIP_CM_DEFLATE)
        return Failure{QStringLiteral("的压缩方式为 %1，应为 Deflate (8)").arg(stat.comp_method), {}};
    const zip_uint16_t expected_encryption = encrypted ? ZIP_EM_AES_256 : ZIP_EM_NONE;
    if (stat.encryption_method != expected_encryption)
        return Failure{encrypted ? QStringLiteral("未以 AES-256 加密") : QStringLiteral("不应加密，却已加密"),
                       QStringLiteral("加密方式: %1").arg(stat.encryption_method)};
    if (stat.size != static_cast<zip_uint64_t>(staged_size))
        return Failure{QStringLiteral("的大小不符：包内记为 %1 字节，暂存文件 %2 字节").arg(stat.size).arg(staged_size),
                       {}};
    return std::nullopt;
}

QString entry_list(const QList<ExpectedEntry>& expected)
{
    QStringList names;
    for (const ExpectedEntry& entry : expected)
        names.append(entry.entry_name);
    return names.join(QStringLiteral("、"));
}

// A failure of the package as a whole names every entry it leaves unchecked.
Failure package_failure(const QString& what, const QList<ExpectedEntry>& expected)
{
    const QString unchecked = expected.isEmpty() ? QString() : QStringLiteral("；未能校验：") + entry_list(expected);
    return {QStringLiteral("投标文件校验失败：%1%2").arg(what, unchecked), QString()};
}

Failure entry_failure(const QList<ExpectedEntry>& expected, qsizetype index, const Failure& failure)
{
    QString details = QStringLiteral("第 %1 个文件（共 %2 个）\n暂存文件: %3")
                          .arg(index + 1)
                          .arg(expected.size())
                          .arg(shown_path(expected[index].staged_path));
    if (!failure.details.isEmpty())
        details += QLatin1Char('\n') + failure.details;
    return {QStringLiteral("投标文件校验失败：%1 %2").arg(expected[index].entry_name, failure.description), details};
}

bool poll(const std::function<bool()>& cancelled)
{
    try {
        return cancelled && cancelled();
    } catch (...) {
        return true; // a poll that cannot answer stops the check
    }
}

} // namespace

std::optional<Failure> verify_package(const QString& package_path, const QList<ExpectedEntry>& expected,
                                      const Secret* password, const std::function<bool()>& cancelled, int threads,
                                      const std::function<void(std::uint64_t compared, std::uint64_t total)>& progress)
{
    const Failure cancelled_result{QStringLiteral("校验已取消"), QString()};
    if (poll(cancelled))
        return cancelled_result;

    // Every header byte first: libzip's reader passes over fields that
    // other readers refuse or read otherwise.
    QList<EntryLayout> layouts;
    for (const ExpectedEntry& entry : expected)
        layouts.append(entry.layout);
    QList<StoredEntry> stored;
    if (const std::optional<LayoutMismatch> mismatch = check_package_layout(package_path, layouts, &stored)) {
        if (mismatch->entry)
            return entry_failure(expected, *mismatch->entry, Failure{mismatch->reason, {}});
        return package_failure(mismatch->reason, expected);
    }

    // The layout check has compared every local header with the central
    // directory already; libzip's own consistency check would do it again.
    QString error;
    Archive archive = open_archive(package_path, 0, &error);
    if (!archive)
        return package_failure(QStringLiteral("无法作为 ZIP 文件读取（%1）").arg(error), expected);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count != expected.size())
        return package_failure(QStringLiteral("包内有 %1 个文件，应有 %2 个").arg(count).arg(expected.size()),
                               expected);

    std::vector<zip_stat_t> stats(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QFileInfo staged(expected[i].staged_path);
        std::optional<Failure> failure = staged.isFile()
                                             ? check_directory_entry(archive.get(), static_cast<zip_uint64_t>(i),
                                                                     expected[i], password != nullptr, staged.size(),
                                                                     stats[static_cast<std::size_t>(i)])
                                             : Failure{QStringLiteral("的暂存文件不存在"), {}};
        if (failure)
            return entry_failure(expected, i, *failure);
        // libzip leaves the CRC of a small WinZip AES entry out of its
        // record; the data check takes it as the headers hold it.
        stats[static_cast<std::size_t>(i)].crc = stored[i].crc;
        stats[static_cast<std::size_t>(i)].valid |= ZIP_STAT_CRC;
    }
    archive.reset();
    if (expected.isEmpty())
        return std::nullopt;

    std::uint64_t total = 0;
    for (const ExpectedEntry& entry : expected)
        total += entry.layout.uncompressed_size;
    std::atomic<std::uint64_t> compared{0};
    auto tell = [&] {
        if (progress)
            progress(compared.load(std::memory_order_relaxed), total);
    };
    tell();

    const int budget = worker_thread_count(threads);
    const bool pipelined = budget >= ENTRY_CHECK_THREADS;
    const int workers = static_cast<int>(std::clamp<qsizetype>(pipelined ? budget / ENTRY_CHECK_THREADS : budget, 1,
                                                               std::max<qsizetype>(1, expected.size())));
    const int digest_threads = std::max(1, budget / workers);
    std::atomic<bool> stop{false};
    std::atomic<qsizetype> next{0};
    std::vector<std::optional<Failure>> failures(static_cast<std::size_t>(expected.size()));
    std::mutex mutex;
    std::condition_variable finished;
    int running = workers;

    auto verify_entries = [&] {
        QString open_error;
        const Archive own = open_archive(package_path, 0, &open_error);
        for (qsizetype i = next++; i < expected.size() && !stop.load(); i = next++) {
            auto& failure = failures[static_cast<std::size_t>(i)];
            if (!own) {
                failure = Failure{QStringLiteral("无法读取: %1").arg(open_error), {}};
                stop.store(true);
                break;
            }
            try {
                // The program's own Deflate streams are inflated chunk by
                // chunk on every core; the rest stream through one pipeline.
                if (checkable_by_chunks(expected[i]))
                    failure = check_entry_chunks(package_path, stored[i], expected[i], password, budget, stop,
                                                 compared);
                else
                    failure = check_entry_data(own.get(), static_cast<zip_uint64_t>(i),
                                               stats[static_cast<std::size_t>(i)], expected[i], password, stop,
                                               compared, pipelined, digest_threads);
            } catch (const std::exception& exception) {
                failure = Failure{QStringLiteral("校验时出错: %1").arg(QString::fromLocal8Bit(exception.what())), {}};
                stop.store(true);
            }
        }
        const std::lock_guard lock(mutex);
        --running;
        finished.notify_all();
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < workers; ++i)
        pool.push_back(start_worker_thread(verify_entries));
    {
        // Closing the window must stop the check as promptly as the writing.
        std::unique_lock lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, CANCEL_POLL_INTERVAL);
            lock.unlock();
            if (!stop.load() && poll(cancelled))
                stop.store(true);
            tell();
            lock.lock();
        }
    }
    for (std::thread& thread : pool)
        thread.join();

    for (qsizetype i = 0; i < expected.size(); ++i)
        if (const auto& failure = failures[static_cast<std::size_t>(i)])
            return entry_failure(expected, i, *failure);
    if (stop.load())
        return cancelled_result;
    tell();
    return std::nullopt;
}
