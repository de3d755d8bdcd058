// The packaging job without a window: what it leaves on disk, the steps it
// reports in their order, and how each run ends.
#include "packaging/input/rules.h"
#include "packaging/packaging_job.h"
#include "packaging/target/same_file.h"
#include "packaging/target/target_lock.h"
#include "packaging/writing/leftover_drafts.h"
#include "support/core/document_fixtures.h"
#include "support/core/platform_fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>

namespace {

// Every step the job reports, as one line each.
class RecordingListener : public PackagingListener {
public:
    QStringList steps;
    std::function<void()> on_writing_started;
    std::function<void(int copied)> on_document_copied;

    void leftover_draft_found(const QString& path, const QString& reason) override
    {
        steps
            << QStringLiteral("leftover %1 %2").arg(QFileInfo(path).fileName(), reason.isEmpty() ? "removed" : reason);
    }
    void old_target_moved(const QString&, const OldPackagePlace& place) override
    {
        old_place = place;
        steps << QStringLiteral("old target removed");
    }
    void staging_created(const QString& folder) override
    {
        staging = folder;
        steps << QStringLiteral("staging created");
    }
    void copying_started(int total) override { steps << QStringLiteral("copying 0/%1").arg(total); }
    void document_copied(const QString& source_name, const QString& staged_name, int copied, int total) override
    {
        steps << QStringLiteral("copied %1 -> %2 %3/%4").arg(source_name, staged_name).arg(copied).arg(total);
        if (on_document_copied)
            on_document_copied(copied);
    }
    void writing_started(bool encrypted) override
    {
        steps << (encrypted ? QStringLiteral("writing encrypted") : QStringLiteral("writing plain"));
        if (on_writing_started)
            on_writing_started();
    }
    void entry_written(const QString& entry_name, int written, int total) override
    {
        steps << QStringLiteral("entry %1 %2/%3").arg(entry_name).arg(written).arg(total);
    }
    // Progress within an entry and of the read-back, apart from the steps.
    void entry_progress(int written, int total, qint64 done, qint64 size) override
    {
        progress << QStringLiteral("entry %1/%2 %3/%4").arg(written).arg(total).arg(done).arg(size);
    }
    void checking_progress(qint64 compared, qint64 total) override
    {
        progress << QStringLiteral("check %1/%2").arg(compared).arg(total);
    }
    void package_verified(int entries) override { steps << QStringLiteral("verified %1").arg(entries); }
    void writing_ended(const Failure* failure) override
    {
        steps << (failure ? QStringLiteral("writing failed: ") + failure->description : QStringLiteral("writing done"));
    }

    QString staging;
    QStringList progress;
    OldPackagePlace old_place;
};

// The form a run was started from: a mode and a path per slot, which a test
// may change while the run goes on. Each question can be recorded among the
// listener's steps.
class FakeForm : public PackagingForm {
public:
    bool bid_auction = false;
    QHash<QString, QString> paths; // by slot key
    QStringList* questions = nullptr;

    bool bid_auction_mode() override
    {
        if (questions)
            *questions << QStringLiteral("asked mode");
        return bid_auction;
    }
    QString document_path(const DocumentSlot& slot) override
    {
        const QString key = QString::fromLatin1(slot.key);
        if (questions)
            *questions << QStringLiteral("asked ") + key;
        return paths.value(key);
    }
};

} // namespace

class TestPackagingJob : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    const QString working_folder_ = QDir::currentPath(); // the process's, given back after each test
    QString temp_root_;
    QString docs_;
    QString target_;
    FakeForm form_;

    PackagingOrder order(const Secret* password = nullptr)
    {
        PackagingOrder made;
        made.form = &form_;
        made.supplier_name = QStringLiteral("ABC");
        made.target = target_;
        made.password = password;
        return made;
    }

    QStringList staging_folders() const
    {
        return QDir(temp_root_).entryList({QStringLiteral("qelto_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

private slots:
    void init()
    {
        QVERIFY(work_.isValid());
        temp_root_ = work_.filePath(QStringLiteral("tmp"));
        docs_ = work_.filePath(QStringLiteral("docs"));
        QDir(temp_root_).removeRecursively();
        QDir(docs_).removeRecursively();
        QVERIFY(QDir().mkpath(temp_root_) && QDir().mkpath(docs_));
        // The staging folder is made in the system temporary folder.
        set_temp_folder(temp_root_);
        // An old package goes to the desktop trash: one of the test's own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(work_.filePath(QStringLiteral("data"))));
        QVERIFY(write_random_file(QDir(docs_).filePath(QStringLiteral("seal.pdf")), 50000, 1));
        QVERIFY(write_random_file(QDir(docs_).filePath(QStringLiteral("edit.docx")), 40000, 2));
        target_ = work_.filePath(QStringLiteral("out.qelto"));
        QFile::remove(target_);
        QDir(target_).removeRecursively();
        // Two documents, as a bid-auction package has.
        form_ = FakeForm();
        form_.bid_auction = true;
        form_.paths = {{QStringLiteral("stamped_pdf"), QDir(docs_).filePath(QStringLiteral("seal.pdf"))},
                       {QStringLiteral("editable_word"), QDir(docs_).filePath(QStringLiteral("edit.docx"))}};
    }

    void cleanup()
    {
        restore_temp_folder();
        QDir::setCurrent(working_folder_);
    }

    // The drafts left beside the target.
    QStringList drafts() const
    {
        QStringList found;
        for (const QString& name : QDir(work_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (name.startsWith(QLatin1String(".qelto-draft-")))
                found << name;
        return found;
    }

    std::unique_ptr<TargetLock> lock_target(const QString& target)
    {
        std::unique_ptr<TargetLock> lock;
        QString reason;
        const TargetLock::Attempt attempt = TargetLock::take(work_.filePath(QStringLiteral("locks")),
                                                             TargetLock::key_of(target), &lock, &reason);
        return attempt == TargetLock::Attempt::taken ? std::move(lock) : nullptr;
    }

    void written_with_every_step_in_order_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }
    void written_with_every_step_in_order()
    {
        QFETCH(bool, encrypted);
        const Secret password = Secret::from_text(QStringLiteral("Abc123"));
        RecordingListener listener;
        const std::atomic<bool> cancelled{false};
        const PackagingResult result = run_packaging_job(order(encrypted ? &password : nullptr), listener, cancelled);

        QCOMPARE(result.end, PackagingEnd::written);
        QCOMPARE(result.size, QFileInfo(target_).size());
        QVERIFY(read_all(target_).startsWith("PK"));
        const QString kind = encrypted ? QStringLiteral("encrypted") : QStringLiteral("plain");
        QCOMPARE(listener.steps,
                 QStringList({QStringLiteral("staging created"), QStringLiteral("copying 0/2"),
                              QStringLiteral("copied seal.pdf -> ABC投标文件_盖章版.pdf 1/2"),
                              QStringLiteral("copied edit.docx -> ABC投标文件_可编辑版.docx 2/2"),
                              QStringLiteral("writing ") + kind, QStringLiteral("entry ABC投标文件_可编辑版.docx 1/2"),
                              QStringLiteral("entry ABC投标文件_盖章版.pdf 2/2"), QStringLiteral("verified 2"),
                              QStringLiteral("writing done")}));
        QCOMPARE(result.staging_folder, listener.staging);
        QVERIFY(result.staging_removed);
        QVERIFY(staging_folders().isEmpty());
        QCOMPARE(password.view(), QByteArrayView("Abc123")); // borrowed, not consumed
    }

    // Within a large entry the progress follows the bytes written, and the
    // read-back reports its own progress from 0 to the whole, in order.
    void progress_within_entries_and_of_the_check_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }
    void progress_within_entries_and_of_the_check()
    {
        QFETCH(bool, encrypted);
        const qint64 large = (3 << 20) + 12345;
        QVERIFY(write_random_file(QDir(docs_).filePath(QStringLiteral("seal.pdf")), large, 3));
        const Secret password = Secret::from_text(QStringLiteral("Abc123"));
        RecordingListener listener;
        const std::atomic<bool> cancelled{false};
        const PackagingResult result = run_packaging_job(order(encrypted ? &password : nullptr), listener, cancelled);
        QCOMPARE(result.end, PackagingEnd::written);

        // The PDF is the second entry: one written before it.
        QList<qint64> within_pdf;
        QList<qint64> checked;
        for (const QString& line : listener.progress) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts[0] == QLatin1String("entry") && parts[1] == QLatin1String("1/2")
                && parts[2].endsWith(QStringLiteral("/%1").arg(large)))
                within_pdf << parts[2].section(QLatin1Char('/'), 0, 0).toLongLong();
            if (parts[0] == QLatin1String("check"))
                checked << parts[1].section(QLatin1Char('/'), 0, 0).toLongLong();
        }
        QVERIFY2(within_pdf.size() >= 3, qPrintable(listener.progress.join(QLatin1Char('\n'))));
        QVERIFY(std::is_sorted(within_pdf.begin(), within_pdf.end()));
        QVERIFY(within_pdf.first() < large);
        QCOMPARE(within_pdf.last(), large);
        const qint64 whole = large + 40000;
        QVERIFY(!checked.isEmpty());
        QCOMPARE(checked.first(), 0);
        QCOMPARE(checked.last(), whole);
        QVERIFY(std::is_sorted(checked.begin(), checked.end()));
        for (const QString& line : listener.progress)
            if (line.startsWith(QLatin1String("check")))
                QVERIFY2(line.endsWith(QStringLiteral("/%1").arg(whole)), qPrintable(line));
        // The check comes after the last entry's writing.
        const qsizetype first_check = listener.progress.indexOf(QStringLiteral("check 0/%1").arg(whole));
        for (qsizetype i = first_check; i < listener.progress.size(); ++i)
            QVERIFY(listener.progress[i].startsWith(QLatin1String("check")));
    }

    // A fault between the source read and the package (here a byte of the
    // staged copy written wrong) must fail the run: the package would hold
    // bytes that are not the bidder's.
    void a_staged_copy_unlike_its_document_fails_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<int>("codec");
        QTest::addColumn<bool>("cut"); // the copy one byte short, or one byte changed
        for (const bool encrypted : {false, true})
            for (const ArchiveCodec codec : {ArchiveCodec::Libzip, ArchiveCodec::Parallel})
                for (const bool cut : {false, true})
                    QTest::addRow("%s, %s, %s", encrypted ? "encrypted" : "plain",
                                  codec == ArchiveCodec::Libzip ? "libzip" : "parallel",
                                  cut ? "a byte short" : "a byte changed")
                        << encrypted << static_cast<int>(codec) << cut;
    }

    void a_staged_copy_unlike_its_document_fails()
    {
        QFETCH(bool, encrypted);
        QFETCH(int, codec);
        QFETCH(bool, cut);
        const Secret password = Secret::from_text(QStringLiteral("Abc123"));
        QString damage_error = QStringLiteral("not called");
        const ArchiveWriter writer = [&](const PackageDraft& draft, const QString& temp_dir,
                                         const SourceDigests& sources, const Secret* secret,
                                         const ArchiveCallbacks& callbacks, Failure* failure) {
            QFile staged(QDir(temp_dir).filePath(QStringLiteral("ABC投标文件_盖章版.pdf")));
            const QByteArray bytes = read_all(staged.fileName());
            QByteArray damaged = bytes;
            if (cut)
                damaged.chop(1);
            else
                damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
            damage_error = (!bytes.isEmpty() && staged.open(QIODevice::WriteOnly | QIODevice::Truncate)
                            && staged.write(damaged) == damaged.size())
                               ? QString()
                               : staged.errorString();
            staged.close();
            ArchiveOptions options;
            options.codec = static_cast<ArchiveCodec>(codec);
            options.source_digests = sources;
            return secret ? write_into_draft(draft, temp_dir, secret, callbacks, options, failure)
                          : write_into_draft(draft, temp_dir, nullptr, callbacks, options, failure);
        };
        RecordingListener listener;
        const std::atomic<bool> cancelled{false};
        const PackagingResult result = run_packaging_job(order(encrypted ? &password : nullptr), listener, cancelled,
                                                         writer);
        QVERIFY2(damage_error.isEmpty(), qPrintable(damage_error));
        QCOMPARE(result.end, PackagingEnd::write_failed);
        QCOMPARE(listener.steps.last(), QStringLiteral("writing failed: 投标文件校验失败：ABC投标文件_盖章版.pdf "
                                                       "的内容与原文件不同（SHA-256 不符）"));
        QVERIFY(!exists_at(target_));
        QVERIFY(staging_folders().isEmpty());
    }

    void the_writer_gets_the_staging_folder_and_the_one_secret()
    {
        const Secret password = Secret::from_text(QStringLiteral("Abc123"));
        const Secret* seen_password = nullptr;
        QStringList staged;
        const ArchiveWriter writer = [&](const PackageDraft& draft, const QString& temp_dir, const SourceDigests&,
                                         const Secret* secret, const ArchiveCallbacks&, Failure*) {
            seen_password = secret;
            staged = QDir(temp_dir).entryList(QDir::Files, QDir::Name);
            return write_text_file(draft.path(), "PK");
        };
        RecordingListener listener;
        const std::atomic<bool> cancelled{false};
        QCOMPARE(run_packaging_job(order(&password), listener, cancelled, writer).end, PackagingEnd::written);
        QCOMPARE(seen_password, &password);
        QCOMPARE(staged,
                 QStringList({QStringLiteral("ABC投标文件_可编辑版.docx"), QStringLiteral("ABC投标文件_盖章版.pdf")}));
    }

    // The mode counts once the staging folder exists, each path right before
    // its copy: the user may change the form while the run goes on.
    // Every end but success leaves nothing at the target, and no end loses
    // the old package: it is in the trash where the drive has one, and set
    // aside beside the target where it has none (here the user's trash
    // cannot be made, and the folder Qt then takes in the working folder is
    // no trash). No draft is left at any end.
    void no_end_loses_the_old_package_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("trash");
        QTest::addColumn<PackagingEnd>("end");
        const QList<std::pair<const char*, PackagingEnd>> ends = {{"write failure", PackagingEnd::write_failed},
                                                                  {"read-back failure", PackagingEnd::write_failed},
                                                                  {"rename refused", PackagingEnd::write_failed},
                                                                  {"too large", PackagingEnd::too_large},
                                                                  {"cancelled", PackagingEnd::cancelled},
                                                                  {"copy failure", PackagingEnd::failed},
                                                                  {"no staging folder", PackagingEnd::staging_failed},
                                                                  {"success", PackagingEnd::written}};
#ifdef _WIN32
        // The tests' drive has no Recycle Bin under wine.
        const QList<bool> drives{false};
#else
        const QList<bool> drives{true, false};
#endif
        for (const bool trash : drives)
            for (const auto& [kind, end] : ends)
                QTest::addRow("%s, %s", kind, trash ? "drive with a trash" : "drive without a trash")
                    << QString::fromLatin1(kind) << trash << end;
    }
    void no_end_loses_the_old_package()
    {
        QFETCH(QString, kind);
        QFETCH(bool, trash);
        QFETCH(PackagingEnd, end);
        const QString blocker = work_.filePath(QStringLiteral("blocker"));
        // Qt takes the user's trash only under a data folder that exists.
        if (trash)
            QVERIFY(QDir().mkpath(work_.filePath(QStringLiteral("data"))));
        else {
            QVERIFY(write_text_file(blocker, "a file where the data folder would be"));
            qputenv("XDG_DATA_HOME", QFile::encodeName(QDir(blocker).filePath(QStringLiteral("data"))));
        }
        const QString cwd = work_.filePath(QStringLiteral("cwd"));
        QVERIFY(QDir().mkpath(cwd) && QDir::setCurrent(cwd));
        if (kind == QLatin1String("copy failure"))
            QVERIFY(QFile::remove(QDir(docs_).filePath(QStringLiteral("edit.docx"))));
        if (kind == QLatin1String("no staging folder"))
            set_temp_folder(work_.filePath(QStringLiteral("missing/tmp")));
        QVERIFY(write_text_file(target_, "old package"));
        const std::unique_ptr<TargetLock> lock = lock_target(target_);
        QVERIFY(lock);
        PackagingOrder replacing = order();
        replacing.replace_existing = true;
        replacing.lock = lock.get();

        std::atomic<bool> cancelled{false};
        const ArchiveWriter writer = [&](const PackageDraft& draft, const QString& temp_dir,
                                         const SourceDigests& sources, const Secret* secret,
                                         const ArchiveCallbacks& callbacks, Failure* failure) {
            ArchiveOptions options;
            options.source_digests = sources;
            if (kind == QLatin1String("write failure")) {
                failure->description = QStringLiteral("disk gone");
                return false;
            }
            if (kind == QLatin1String("too large"))
                return write_sparse_file(draft.path(), MAX_TOTAL_FILE_SIZE + 1);
            if (kind == QLatin1String("cancelled"))
                cancelled = true;
            if (kind == QLatin1String("read-back failure"))
                options.after_close = [](const QString& path) {
                    QFile file(path);
                    char byte = 0;
                    if (file.open(QIODevice::ReadWrite) && file.seek(file.size() / 2) && file.getChar(&byte)
                        && file.seek(file.size() / 2))
                        file.putChar(static_cast<char>(byte ^ 0x20));
                };
            const bool written = write_into_draft(draft, temp_dir, secret, callbacks, options, failure);
            if (kind == QLatin1String("rename refused"))
                QDir().mkpath(target_); // something that no file replaces came to stand there
            return written;
        };
        RecordingListener listener;
        const PackagingResult result = run_packaging_job(replacing, listener, cancelled, writer);
        QCOMPARE(result.end, end);

        QVERIFY(result.old_package);
        const OldPackagePlace& place = *result.old_package;
        QCOMPARE(listener.old_place.path, place.path);
        QCOMPARE(read_all(place.path), QByteArray("old package"));
        QCOMPARE(place.in_trash, trash);
        if (trash) {
            QCOMPARE(QFileInfo(place.path).absolutePath(), work_.filePath(QStringLiteral("data/Trash/files")));
            QVERIFY(QFileInfo::exists(work_.filePath(QStringLiteral("data/Trash/info/"))
                                      + QFileInfo(place.path).fileName() + QStringLiteral(".trashinfo")));
        } else {
            QCOMPARE(QFileInfo(place.path).absolutePath(), QFileInfo(target_).absolutePath());
            QVERIFY2(QFileInfo(place.path).fileName().startsWith(QStringLiteral("out.qelto.旧文件-")),
                     qPrintable(place.path));
        }
        if (end == PackagingEnd::written)
            QVERIFY(read_all(target_).startsWith("PK"));
        else if (kind == QLatin1String("rename refused"))
            QVERIFY(QFileInfo(target_).isDir() && QDir(target_).removeRecursively());
        else
            QVERIFY(!exists_at(target_));
        QCOMPARE(drafts(), QStringList());
        // Nothing of a trash in the working folder.
        QCOMPARE(QDir(cwd).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QFile::remove(blocker);
    }

    // Only success removes a set-aside copy, and never one in the trash.
    void a_set_aside_copy_goes_only_when_asked()
    {
        QVERIFY(write_text_file(target_, "old package"));
        const QDateTime now(QDate(2027, 1, 4), QTime(3, 15));
        QVERIFY(write_text_file(set_aside_path(target_, now), "an older run's copy"));
        const QString blocker = work_.filePath(QStringLiteral("blocker"));
        QVERIFY(write_text_file(blocker, "a file where the data folder would be"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(QDir(blocker).filePath(QStringLiteral("data"))));
        QVERIFY(QDir::setCurrent(work_.filePath(QStringLiteral("docs"))));

        const OldTargetMove move = move_old_target(target_, now);
        QVERIFY(move.moved);
        QVERIFY(!move.place.in_trash);
        // The older copy of the same second keeps its name and its bytes.
        QCOMPARE(move.place.path, set_aside_path(target_, now, 2));
        QCOMPARE(read_all(set_aside_path(target_, now)), QByteArray("an older run's copy"));
        QCOMPARE(read_all(move.place.path), QByteArray("old package"));
        QVERIFY(!exists_at(target_));
        QCOMPARE(remove_set_aside_copy(move.place), QString());
        QVERIFY(!exists_at(move.place.path));
        QVERIFY(exists_at(set_aside_path(target_, now)));
        QCOMPARE(remove_set_aside_copy({set_aside_path(target_, now), true}), QString());
        QVERIFY(exists_at(set_aside_path(target_, now)));
        QFile::remove(blocker);
    }

    // A draft whose run is over goes with a line for each; one whose run
    // holds its lock stays, and so do the old packages set aside.
    void leftover_drafts_of_runs_that_are_over_go()
    {
        const QString other_target = work_.filePath(QStringLiteral("other.qelto"));
        const QString live_target = work_.filePath(QStringLiteral("live.qelto"));
        const QString own = work_.filePath(draft_file_name(TargetLock::key_of(target_)));
        const QString other = work_.filePath(draft_file_name(TargetLock::key_of(other_target)));
        const QString live = work_.filePath(draft_file_name(TargetLock::key_of(live_target)));
        const QString aside = set_aside_path(target_, QDateTime(QDate(2027, 1, 4), QTime(3, 15)));
        for (const QString& path : {own, other, live, aside})
            QVERIFY(write_text_file(path, "left"));
        const std::unique_ptr<TargetLock> live_lock = lock_target(live_target);
        QVERIFY(live_lock);
        const std::unique_ptr<TargetLock> lock = lock_target(target_);
        QVERIFY(lock);
        PackagingOrder writing = order();
        writing.lock = lock.get();
        RecordingListener listener;
        const std::atomic<bool> cancelled{false};
        QCOMPARE(run_packaging_job(writing, listener, cancelled).end, PackagingEnd::written);

        QStringList expected{QStringLiteral("leftover %1 removed").arg(QFileInfo(own).fileName()),
                             QStringLiteral("leftover %1 removed").arg(QFileInfo(other).fileName())};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(listener.steps.mid(0, 2), expected);
        QCOMPARE(listener.steps[2], QStringLiteral("staging created"));
        QVERIFY(!exists_at(own) && !exists_at(other));
        QCOMPARE(read_all(live), QByteArray("left"));
        QCOMPARE(read_all(aside), QByteArray("left"));
        QCOMPARE(drafts(), QStringList{QFileInfo(live).fileName()});
        QVERIFY(QFile::remove(live) && QFile::remove(aside));
    }

    void the_form_is_asked_when_each_value_counts()
    {
        const QString quote = QDir(docs_).filePath(QUOTE_FILE_REQUIRED_NAME);
        QVERIFY(write_text_file(quote, "quotation sheet"));
        form_.bid_auction = false;
        form_.paths.insert(QStringLiteral("quote_word"), quote);
        QVERIFY(write_text_file(target_, "old package"));
        PackagingOrder replacing = order();
        replacing.replace_existing = true;
        RecordingListener listener;
        form_.questions = &listener.steps;
        const std::atomic<bool> cancelled{false};
        QCOMPARE(run_packaging_job(replacing, listener, cancelled).end, PackagingEnd::written);
        QCOMPARE(listener.steps.mid(0, 10),
                 QStringList({QStringLiteral("old target removed"), QStringLiteral("staging created"),
                              QStringLiteral("asked mode"), QStringLiteral("copying 0/3"),
                              QStringLiteral("asked stamped_pdf"),
                              QStringLiteral("copied seal.pdf -> ABC投标文件_盖章版.pdf 1/3"),
                              QStringLiteral("asked editable_word"),
                              QStringLiteral("copied edit.docx -> ABC投标文件_可编辑版.docx 2/3"),
                              QStringLiteral("asked quote_word"),
                              QStringLiteral("copied 投标报价一览表.docx -> 投标报价一览表.docx 3/3")}));
        QCOMPARE(listener.steps.count(QStringLiteral("asked mode")), 1);
    }

    void a_path_changed_during_an_earlier_copy_is_packed()
    {
        const QString other = QDir(docs_).filePath(QStringLiteral("other.docx"));
        QVERIFY(write_text_file(other, "the document dropped while the first was copied"));
        RecordingListener listener;
        listener.on_document_copied = [&](int copied) {
            if (copied == 1)
                form_.paths[QStringLiteral("editable_word")] = other;
        };
        QByteArray staged_word;
        const ArchiveWriter writer = [&](const PackageDraft& draft, const QString& temp_dir, const SourceDigests&,
                                         const Secret*, const ArchiveCallbacks&, Failure*) {
            staged_word = read_all(QDir(temp_dir).filePath(QStringLiteral("ABC投标文件_可编辑版.docx")));
            return write_text_file(draft.path(), "PK");
        };
        const std::atomic<bool> cancelled{false};
        QCOMPARE(run_packaging_job(order(), listener, cancelled, writer).end, PackagingEnd::written);
        QCOMPARE(staged_word, read_all(other));
        QVERIFY(listener.steps.contains(QStringLiteral("copied other.docx -> ABC投标文件_可编辑版.docx 2/2")));
    }

    void the_old_target_goes_first()
    {
        QVERIFY(write_text_file(target_, "old package"));
        PackagingOrder replacing = order();
        replacing.replace_existing = true;
        const ArchiveWriter writer = [&](const PackageDraft& draft, const QString&, const SourceDigests&, const Secret*,
                                         const ArchiveCallbacks&, Failure*) {
            // A run that fails from here on leaves nothing at the target.
            return !exists_at(target_) && write_text_file(draft.path(), "new");
        };
        RecordingListener listener;
        const std::atomic<bool> cancelled{false};
        QCOMPARE(run_packaging_job(replacing, listener, cancelled, writer).end, PackagingEnd::written);
        QCOMPARE(listener.steps.first(), QStringLiteral("old target removed"));
        QCOMPARE(read_all(target_), QByteArray("new"));
    }

    void a_folder_at_the_target_is_kept_and_nothing_is_staged()
    {
        QVERIFY(QDir().mkpath(target_));
        PackagingOrder replacing = order();
        replacing.replace_existing = true;
        RecordingListener listener;
        const std::atomic<bool> cancelled{false};
        const PackagingResult result = run_packaging_job(replacing, listener, cancelled);
        QCOMPARE(result.end, PackagingEnd::old_target_kept);
        QVERIFY2(result.failure.description.contains(QStringLiteral("是一个文件夹")),
                 qPrintable(result.failure.description));
        QVERIFY(listener.steps.isEmpty());
        QVERIFY(result.staging_folder.isEmpty());
        QVERIFY(QFileInfo(target_).isDir());
        QDir(target_).removeRecursively();
    }

    void no_staging_folder_no_run()
    {
        set_temp_folder(work_.filePath(QStringLiteral("missing/tmp")));
        RecordingListener listener;
        const std::atomic<bool> cancelled{false};
        const PackagingResult result = run_packaging_job(order(), listener, cancelled);
        QCOMPARE(result.end, PackagingEnd::staging_failed);
        QVERIFY(!result.failure.description.isEmpty());
        QVERIFY(result.failure.details.startsWith(QStringLiteral("无法创建临时目录: ")));
        QVERIFY(listener.steps.isEmpty());
        QVERIFY(!QFileInfo::exists(target_));
    }

    void the_size_limit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<PackagingEnd>("end");
        QTest::newRow("exactly the limit") << MAX_TOTAL_FILE_SIZE << PackagingEnd::written;
        QTest::newRow("one byte over") << MAX_TOTAL_FILE_SIZE + 1 << PackagingEnd::too_large;
    }
    void the_size_limit()
    {
        QFETCH(qint64, size);
        QFETCH(PackagingEnd, end);
        const ArchiveWriter writer = [size](const PackageDraft& draft, const QString&, const SourceDigests&,
                                            const Secret*, const ArchiveCallbacks&,
                                            Failure*) { return write_sparse_file(draft.path(), size); };
        RecordingListener listener;
        const std::atomic<bool> cancelled{false};
        const PackagingResult result = run_packaging_job(order(), listener, cancelled, writer);
        QCOMPARE(result.end, end);
        QCOMPARE(result.size, size);
        QCOMPARE(QFileInfo::exists(target_), end == PackagingEnd::written);
        QVERIFY(staging_folders().isEmpty());
    }

    void the_writer_fails_data()
    {
        QTest::addColumn<bool>("reports_failure");
        QTest::newRow("writer returns false") << true;
        QTest::newRow("writer leaves no file") << false;
    }
    void the_writer_fails()
    {
        QFETCH(bool, reports_failure);
        const ArchiveWriter writer = [reports_failure](const PackageDraft&, const QString&, const SourceDigests&,
                                                       const Secret*, const ArchiveCallbacks&, Failure* failure) {
            if (!reports_failure)
                return true;
            failure->description = QStringLiteral("disk gone");
            return false;
        };
        RecordingListener listener;
        const std::atomic<bool> cancelled{false};
        const PackagingResult result = run_packaging_job(order(), listener, cancelled, writer);
        QCOMPARE(result.end, PackagingEnd::write_failed);
        QCOMPARE(listener.steps.last(),
                 reports_failure ? QStringLiteral("writing failed: disk gone") : QStringLiteral("writing done"));
        QVERIFY(staging_folders().isEmpty());
    }

    void a_document_lost_before_its_copy()
    {
        QVERIFY(QFile::remove(QDir(docs_).filePath(QStringLiteral("edit.docx"))));
        RecordingListener listener;
        const std::atomic<bool> cancelled{false};
        const PackagingResult result = run_packaging_job(order(), listener, cancelled);
        QCOMPARE(result.end, PackagingEnd::failed);
        QVERIFY(!result.failure.description.isEmpty());
        QVERIFY2(result.failure.details.startsWith(QStringLiteral("复制 "))
                     && result.failure.details.contains(result.failure.description),
                 qPrintable(result.failure.details));
        QVERIFY(!listener.steps.contains(QStringLiteral("writing plain")));
        QVERIFY(!QFileInfo::exists(target_));
        QVERIFY(result.staging_removed);
        QVERIFY(staging_folders().isEmpty());
    }

    void cancelled_while_writing_leaves_no_package()
    {
        std::atomic<bool> cancelled{false};
        const ArchiveWriter writer = [&cancelled](const PackageDraft& draft, const QString&, const SourceDigests&,
                                                  const Secret*, const ArchiveCallbacks& callbacks, Failure*) {
            cancelled = true; // the window is closed while the package is written
            return callbacks.cancelled() && write_text_file(draft.path(), "PK");
        };
        RecordingListener listener;
        const PackagingResult result = run_packaging_job(order(), listener, cancelled, writer);
        QCOMPARE(result.end, PackagingEnd::cancelled);
        QVERIFY(!QFileInfo::exists(target_));
        QVERIFY(staging_folders().isEmpty());
    }

    void cancelled_before_copying()
    {
        const std::atomic<bool> cancelled{true};
        RecordingListener listener;
        const PackagingResult result = run_packaging_job(order(), listener, cancelled);
        QCOMPARE(result.end, PackagingEnd::cancelled);
        QVERIFY(!listener.steps.contains(QStringLiteral("writing plain")));
        QVERIFY(!QFileInfo::exists(target_));
        QVERIFY(staging_folders().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPackagingJob)
#include "test_packaging_job.moc"
