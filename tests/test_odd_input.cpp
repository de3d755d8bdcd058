// Odd and hostile input through the whole packaging run: company names and
// paths with unpaired surrogates, letters beyond the BMP, combining marks,
// right-to-left marks, "..", leading blanks and symbolic links; a company
// name too long for a file name; a staging folder that cannot be removed;
// sources that cannot be read or change while they are copied.
#include "packaging/archive_writer.h"
#include "packaging/input/rules.h"
#include "support/core/document_fixtures.h"
#include "support/core/file_flags.h"
#include "support/core/platform_fixtures.h"
#include "support/core/real_documents.h"
#include "support/core/zip_readers.h"
#include "support/window/run_fixture.h"
#include "support/window/window_widgets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <map>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString PASSWORD = QStringLiteral("Abc123!@#");
const QString KEYS[3] = {QStringLiteral("stamped_pdf"), QStringLiteral("editable_word"), QStringLiteral("quote_word")};

using Kind = ScriptedDialogs::Kind;

// The staged names, and so the entry names, of a package for this company
// name as entered.
QStringList expected_entry_names(const QString& company_name)
{
    QStringList names;
    for (const DocumentSlot& slot : document_slots())
        names << sanitize_filename_component(slot.entry_name(sanitize_company_name(company_name)));
    names.sort();
    return names;
}

std::map<QString, QByteArray> contents_by_name(const QList<PackageEntry>& entries)
{
    std::map<QString, QByteArray> contents;
    for (const PackageEntry& entry : entries)
        contents[entry.name] = entry.content;
    return contents;
}

QStringList names_of(const QList<PackageEntry>& entries)
{
    QStringList names;
    for (const PackageEntry& entry : entries)
        names << entry.name;
    names.sort();
    return names;
}

// The raw names of the central directory: UTF-8 and flagged as such.
bool names_stored_as_utf8(const QString& package, const QStringList& names, QString* problem)
{
    const std::optional<ZipHeaders> headers = read_zip_headers(package, problem);
    if (!headers)
        return false;
    QStringList stored;
    for (const ZipEntryHeaders& entry : headers->entries) {
        if (!(entry.flags & 0x0800)) {
            *problem = QStringLiteral("no UTF-8 flag on ") + QString::fromUtf8(entry.name);
            return false;
        }
        stored << QString::fromUtf8(entry.name);
        if (stored.last().toUtf8() != entry.name) {
            *problem = QStringLiteral("a name that is no UTF-8");
            return false;
        }
    }
    stored.sort();
    if (stored != names)
        *problem = QStringLiteral("stored names ") + stored.join(QLatin1Char('|'));
    return stored == names;
}

// The run's working folder for relative paths, restored at the end.
class WorkingFolder {
public:
    explicit WorkingFolder(const QString& path)
        : previous_(QDir::currentPath())
    {
        QDir::setCurrent(path);
    }
    ~WorkingFolder() { QDir::setCurrent(previous_); }

private:
    QString previous_;
};

// The error box and log of a failed run; the description after "生成失败：".
QString run_failure_description(RunFixture& run)
{
    const auto boxes = run.boxes();
    if (boxes.size() != 1 || boxes[0].kind != Kind::Error || boxes[0].title != QStringLiteral("错误")
        || !boxes[0].text.startsWith(QStringLiteral("生成失败：")))
        return QString();
    const QString log = run.log();
    const qsizetype at = log.indexOf(QStringLiteral("[ERROR] 打包异常\n"));
    if (at < 0 || log.mid(at).split(QLatin1Char('\n')).value(1).isEmpty())
        return QString();
    return boxes[0].text.mid(QStringLiteral("生成失败：").size());
}

} // namespace

class TestOddInput : public QObject {
    Q_OBJECT
private slots:
    void odd_company_name_data()
    {
        QTest::addColumn<QString>("company_name");
        QTest::addColumn<QString>("cleaned_prefix"); // what the entry names of the two bid documents begin with
        const QChar high(0xD800), low(0xDC00);
        QTest::newRow("unpaired high surrogate inside")
            << QStringLiteral("示例") + high + QStringLiteral("科技") << QStringLiteral("示例_科技");
        QTest::newRow("unpaired low surrogate at the end")
            << QStringLiteral("示例科技") + low << QStringLiteral("示例科技_");
        QTest::newRow("low before high, no pair")
            << QString(low) + high + QStringLiteral("ABC") << QStringLiteral("ABC");
        QTest::newRow("letters beyond the BMP")
            << QString::fromUcs4(U"\U00020000\U0001E5D0科技") << QString::fromUcs4(U"\U00020000\U0001E5D0科技");
        QTest::newRow("combining marks") << QStringLiteral("Cafe\u0301 Ltd\u0301") << QStringLiteral("Cafe__Ltd_");
        QTest::newRow("right-to-left marks")
            << QStringLiteral("\u200F示例\u202E科技\u200F") << QStringLiteral("示例_科技_");
        QTest::newRow("U+0000 inside") << QStringLiteral("A") + QChar(0) + QStringLiteral("B") << QStringLiteral("A_B");
    }
    void odd_company_name()
    {
        QFETCH(QString, company_name);
        QFETCH(QString, cleaned_prefix);
        RunFixture run;
        widgets(run.app()).supplier_entry->setText(company_name);
        const QString target = run.target();
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        run.generate_button()->click();

        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("成功"));
        const QStringList expected = expected_entry_names(company_name);
        QStringList literal{cleaned_prefix + QStringLiteral("投标文件_盖章版.pdf"),
                            cleaned_prefix + QStringLiteral("投标文件_可编辑版.docx"), QUOTE_FILE_REQUIRED_NAME};
        literal.sort();
        QCOMPARE(expected, literal);

        const QList<PackageEntry> entries = read_package(target, PASSWORD);
        QCOMPARE(names_of(entries), expected);
        QString problem;
        QVERIFY2(names_stored_as_utf8(target, expected, &problem), qPrintable(problem));
        auto contents = contents_by_name(entries);
        QCOMPARE(contents[cleaned_prefix + QStringLiteral("投标文件_盖章版.pdf")], read_all(run.pdf));
        QCOMPARE(contents[cleaned_prefix + QStringLiteral("投标文件_可编辑版.docx")], read_all(run.word));
        QCOMPARE(contents[QUOTE_FILE_REQUIRED_NAME], read_all(run.quote));
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.fields_emptied());
    }

    void odd_document_path_data()
    {
        // Paths: "%1" stands for the documents folder, which is also the
        // working folder of the run. `made` is what the test creates in the
        // documents folder: "file:NAME", "link-file:NAME" (a link to a file
        // elsewhere), "link-folder:NAME", "dangling:NAME", "fifo:NAME".
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("warning"); // empty: accepted and packed
        const QString missing = QStringLiteral("文件不存在：\n");
        QTest::newRow("\"..\" through a folder") << 0 << "%1/sub/../odd.pdf"
                                                 << "file:odd.pdf"
                                                 << "";
#ifdef _WIN32
        // Windows drops "name\.." from a path before it looks: a missing
        // folder there does not matter.
        QTest::newRow("\"..\" through nothing") << 0 << "%1/nothing/../odd.pdf"
                                                << "file:odd.pdf"
                                                << "";
#else
        QTest::newRow("\"..\" through nothing") << 0 << "%1/nothing/../odd.pdf"
                                                << "file:odd.pdf" << missing + "%1/nothing/../odd.pdf";
#endif
        QTest::newRow("\"..\" up to the documents folder") << 2 << "%1/sub/../../docs/sub/../投标报价一览表.docx"
                                                           << ""
                                                           << "";
        QTest::newRow("leading blank, nothing there") << 0 << " %1/盖章.pdf"
                                                      << "" << missing + " %1/盖章.pdf";
        QTest::newRow("leading blank, a file there") << 1 << " 副本.docx"
                                                     << "file: 副本.docx"
                                                     << "";
        QTest::newRow("trailing blank, nothing there") << 0 << "%1/盖章.pdf "
                                                       << "" << missing + "%1/盖章.pdf ";
        QTest::newRow("letters beyond the BMP") << 1 << QString::fromUcs4(U"%1/\U00020000\U0001E5D0.docx")
                                                << QString::fromUcs4(U"file:\U00020000\U0001E5D0.docx") << "";
        QTest::newRow("combining mark") << 1 << "%1/Cafe\u0301.docx"
                                        << "file:Cafe\u0301.docx"
                                        << "";
        QTest::newRow("composed form of a decomposed name") << 1 << "%1/Caf\u00E9.docx"
                                                            << "file:Cafe\u0301.docx" << missing + "%1/Caf\u00E9.docx";
        QTest::newRow("right-to-left override before a false suffix")
            << 0 << "%1/abc\u202Efdp.docx"
            << "file:abc\u202Efdp.docx"
            << "文件格式不正确：\nabc\u202Efdp.docx\n期望格式：.pdf";
        QTest::newRow("right-to-left mark in the name") << 0 << "%1/\u200F盖章.pdf"
                                                        << "file:\u200F盖章.pdf"
                                                        << "";
#ifdef _WIN32
        QTest::newRow("unpaired surrogate, nothing there")
            << 0 << QStringLiteral("%1/盖章") + QChar(0xD800) + QStringLiteral(".pdf") << ""
            << missing + QStringLiteral("%1/盖章") + QChar(0xD800) + QStringLiteral(".pdf");
#else
        // UTF-8 cannot write it: the system is never asked for that name.
        QTest::newRow("unpaired surrogate, nothing there")
            << 0 << QStringLiteral("%1/盖章") + QChar(0xD800) + QStringLiteral(".pdf") << ""
            << QStringLiteral("系统无法打开此路径（路径过长或含有系统无法表示的字符）：\n%1/盖章") + QChar(0xD800)
                   + QStringLiteral(".pdf");
#endif
#ifdef _WIN32
        // Windows takes the path in UTF-16, unpaired surrogate and all: a
        // file named with U+FFFD is another file.
        QTest::newRow("unpaired surrogate, U+FFFD file there")
            << 0 << QStringLiteral("%1/盖章") + QChar(0xD800) + QStringLiteral(".pdf") << "file:盖章\uFFFD.pdf"
            << missing + QStringLiteral("%1/盖章") + QChar(0xD800) + QStringLiteral(".pdf");
#else
        // The system takes the path in UTF-8, where Qt writes U+FFFD for an
        // unpaired surrogate: checked and copied, it is the same file.
        QTest::newRow("unpaired surrogate, U+FFFD file there")
            << 0 << QStringLiteral("%1/盖章") + QChar(0xD800) + QStringLiteral(".pdf") << "file:盖章\uFFFD.pdf"
            << "";
#endif
        QTest::newRow("link to a file") << 0 << "%1/link.pdf"
                                        << "link-file:link.pdf"
                                        << "";
        QTest::newRow("link to a file, quotation sheet") << 2 << "%1/links/投标报价一览表.docx"
                                                         << "link-file:links/投标报价一览表.docx"
                                                         << "";
        QTest::newRow("link to a folder")
            << 0 << "%1/folder.pdf"
            << "link-folder:folder.pdf" << QStringLiteral("不是普通文件（是一个文件夹）：\n%1/folder.pdf");
        QTest::newRow("dangling link") << 1 << "%1/gone.docx"
                                       << "dangling:gone.docx" << missing + "%1/gone.docx";
        QTest::newRow("named pipe") << 1 << "%1/pipe.docx"
                                    << "fifo:pipe.docx"
                                    << QStringLiteral("不是普通文件（是设备、管道等特殊文件）：\n%1/pipe.docx");
    }
    void odd_document_path()
    {
        QFETCH(int, slot);
        QFETCH(QString, entered);
        QFETCH(QString, made);
        QFETCH(QString, warning);
        RunFixture run;
        const WorkingFolder working_folder(run.docs);
        const QDir docs(run.docs);
        entered = entered.contains(QStringLiteral("%1")) ? entered.arg(run.docs) : entered;
        warning = warning.contains(QStringLiteral("%1")) ? warning.arg(run.docs) : warning;
        QVERIFY(docs.mkpath(QStringLiteral("sub")));

        // The document the package must hold for this slot.
        QString packed_source = slot == 0 ? run.pdf : slot == 1 ? run.word : run.quote;
        if (!made.isEmpty()) {
            const qsizetype colon = made.indexOf(QLatin1Char(':'));
            const QString kind = made.left(colon);
            const QString path = docs.filePath(made.mid(colon + 1));
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            const QString elsewhere = docs.filePath(QStringLiteral("elsewhere/target.bin"));
            if (kind == QStringLiteral("file")) {
                QVERIFY(write_document_for(path, slot));
                packed_source = path;
            } else if (kind == QStringLiteral("link-file")) {
                SKIP_WITHOUT_SYMBOLIC_LINKS();
                QVERIFY(docs.mkpath(QStringLiteral("elsewhere")));
                QVERIFY(write_document_for(elsewhere, slot));
                QVERIFY(QFile::link(elsewhere, path));
                packed_source = elsewhere;
            } else if (kind == QStringLiteral("link-folder")) {
                SKIP_WITHOUT_SYMBOLIC_LINKS();
                QVERIFY(docs.mkpath(QStringLiteral("elsewhere")));
                QVERIFY(QFile::link(docs.filePath(QStringLiteral("elsewhere")), path));
            } else if (kind == QStringLiteral("dangling")) {
                SKIP_WITHOUT_SYMBOLIC_LINKS();
                QVERIFY(QFile::link(docs.filePath(QStringLiteral("never made")), path));
            } else {
                QCOMPARE(kind, QStringLiteral("fifo"));
#ifdef _WIN32
                QSKIP("no named pipes in the file system");
#else
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
            }
        }
        widgets(run.app()).document_entry(KEYS[slot])->setText(entered);
        run.set_password(PASSWORD);
        const QString target = run.target();
        if (warning.isEmpty())
            run.dialogs().queue_save_file(target);
        run.generate_button()->click();

        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 1);
        if (!warning.isEmpty()) {
            // Refused by validation: the check's warning, the fields as entered.
            QCOMPARE(boxes[0].title, QStringLiteral("注意"));
            QCOMPARE(boxes[0].text, warning);
            if (warning.startsWith(QStringLiteral("文件不存在：\n")))
                // The log is UTF-8: an unpaired surrogate shows there as U+FFFD.
                QVERIFY(run.log().contains(QStringLiteral("[WARNING] 文件不存在: ")
                                           + QString::fromUtf8(entered.toUtf8()) + QLatin1Char('\n')));
            QCOMPARE(widgets(run.app()).document_entry(KEYS[slot])->text(), entered);
            QCOMPARE(widgets(run.app()).pwd_entry->text(), PASSWORD);
            QCOMPARE(run.dialogs().shown().size(), 1); // no save dialog
            QVERIFY(!QFileInfo::exists(target));
            return;
        }
        QCOMPARE(boxes[0].title, QStringLiteral("成功"));
        const QList<PackageEntry> entries = read_package(target, PASSWORD);
        const QStringList expected = expected_entry_names(QStringLiteral(" ABC "));
        QCOMPARE(names_of(entries), expected);
        auto contents = contents_by_name(entries);
        const QString entry = sanitize_filename_component(document_slots()[slot].entry_name(QStringLiteral("ABC")));
        QCOMPARE(contents[entry], read_all(packed_source));
        QVERIFY(!contents[entry].isEmpty());
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.fields_emptied());
    }

    void long_company_name_data()
    {
        // The longer staged name is that of the editable document: the
        // company name followed by "投标文件_可编辑版.docx" (30 bytes of UTF-8).
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("packed");
#ifdef _WIN32
        // NTFS counts UTF-16 units.
        const qsizetype suffix_bytes = QStringLiteral("投标文件_可编辑版.docx").size();
        const long limit = 255;
#else
        const qsizetype suffix_bytes = QStringLiteral("投标文件_可编辑版.docx").toUtf8().size();
        const long limit = ::pathconf(QFile::encodeName(QDir::tempPath()).constData(), _PC_NAME_MAX);
#endif
        QTest::newRow("staged name at the file-name limit") << int(limit - suffix_bytes) << true;
        QTest::newRow("staged name one byte over") << int(limit - suffix_bytes + 1) << false;
        QTest::newRow("10000 characters") << 10000 << false;
    }
    void long_company_name()
    {
        QFETCH(int, length);
        QFETCH(bool, packed);
        if (running_under_wine() && length < 1000)
            QSKIP("under wine the Linux file system below limits names to 255 bytes of UTF-8, not NTFS's 255 UTF-16 "
                  "units");
        RunFixture run;
        QString company_name(length, QLatin1Char('A'));
        for (int i = 0; i < length; i += 7)
            company_name[i] = QLatin1Char('B');
        widgets(run.app()).supplier_entry->setText(company_name);
        const QString target = run.target();
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        run.generate_button()->click();

        if (packed) {
            QCOMPARE(run.boxes().size(), 1);
            QCOMPARE(run.boxes()[0].title, QStringLiteral("成功"));
            QCOMPARE(names_of(read_package(target, PASSWORD)), expected_entry_names(company_name));
        } else {
            // The run failed, with a description that names the problem and stays
            // readable: not the whole name of thousands of characters.
            const QString description = run_failure_description(run);
            QVERIFY2(!description.isEmpty(), qPrintable(run.log().right(2000)));
            QVERIFY2(description.contains(QStringLiteral("文件名过长")), qPrintable(description));
            QVERIFY2(description.size() < 400, qPrintable(description.left(600)));
            QVERIFY(!QFileInfo::exists(target));
            QVERIFY(QDir(run.out).isEmpty());
        }
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.fields_emptied());
        QVERIFY(run.generate_button()->isEnabled());
        QVERIFY(run.status_idle());
    }

    void staging_folder_that_cannot_be_removed()
    {
#ifndef __linux__
        QSKIP("making a file immutable is done here with the Linux file flags");
#else
        // After the real writer has finished, one staged copy is made
        // immutable (chattr +i): nobody, root included, can then remove it.
        QString staged_locked;
        QString lock_problem;
        RunFixture run([&](AppEnvironment& environment) {
            environment.archive_writer = [&](const PackageDraft& draft, const QString& temp_dir,
                                             const SourceDigests& sources, const Secret* password,
                                             const ArchiveCallbacks& callbacks, Failure* failure) {
                ArchiveOptions options;
                options.source_digests = sources;
                const bool written = write_into_draft(draft, temp_dir, password, callbacks, options, failure);
                const QString staged = QDir(temp_dir).filePath(QUOTE_FILE_REQUIRED_NAME);
                if (set_immutable(staged, true, &lock_problem))
                    staged_locked = staged;
                return written;
            };
        });
        {
            const QString probe = QDir(run.temp_root).filePath(QStringLiteral("probe"));
            QVERIFY(write_text_file(probe, "probe"));
            QString problem;
            if (!set_immutable(probe, true, &problem))
                QSKIP(qPrintable(QStringLiteral("cannot make a file immutable here (needs root or CAP_LINUX_IMMUTABLE "
                                                "and a file system with chattr +i): ")
                                 + problem));
            QVERIFY(set_immutable(probe, false));
            QVERIFY(QFile::remove(probe));
        }
        const auto undo = qScopeGuard([&] {
            if (!staged_locked.isEmpty()) {
                set_immutable(staged_locked, false);
                QDir(QFileInfo(staged_locked).path()).removeRecursively();
            }
        });
        const QString target = run.target();
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        run.generate_button()->click();
        QVERIFY2(!staged_locked.isEmpty(), qPrintable(lock_problem));
        const QString staging = QFileInfo(staged_locked).path();

        // The outcome of a successful run, unchanged.
        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].kind, Kind::Information);
        QCOMPARE(boxes[0].title, QStringLiteral("成功"));
        QCOMPARE(read_package(target, PASSWORD).size(), 3);
        QVERIFY(run.fields_emptied());
        QVERIFY(run.generate_button()->isEnabled());
        QVERIFY(run.status_idle());
        // Only the WARNING line tells of it; the folder stays with the locked copy.
        const QString log = run.log();
        const QString warning =
            QStringLiteral("[WARNING] 临时目录清理异常 (%1): ").arg(QDir::toNativeSeparators(staging));
        QVERIFY2(log.count(warning) == 1, qPrintable(log));
        QCOMPARE(log.count(QStringLiteral("[WARNING]")), 1);
        QVERIFY(!log.contains(QStringLiteral("[ERROR]")));
        const QString described = log.mid(log.indexOf(warning) + warning.size()).section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(described.contains(QUOTE_FILE_REQUIRED_NAME), qPrintable(described));
        QCOMPARE(run.staging_folders(), QStringList{QFileInfo(staging).fileName()});
        QCOMPARE(QDir(staging).entryList(QDir::Files), QStringList{QUOTE_FILE_REQUIRED_NAME});
#endif
    }

    void source_replaced_by_a_named_pipe()
    {
#ifdef _WIN32
        QSKIP("no named pipes in the file system");
#else
        // Between validation and copying: a FIFO with no writer, which would
        // block a plain open or read for ever.
        RunFixture run;
        const QString word = run.word;
        run.dialogs().queue_save_file(run.target());
        run.dialogs().on_next_save([word] {
            QFile::remove(word);
            ::mkfifo(QFile::encodeName(word).constData(), 0600);
        });
        run.set_password(PASSWORD);
        run.generate_button()->click();
        QVERIFY(QFileInfo(word).exists() && !QFileInfo(word).isFile());
        const QString description = run_failure_description(run);
        QVERIFY2(description.contains(QDir::toNativeSeparators(word))
                     && description.contains(QStringLiteral("不是普通文件")),
                 qPrintable(description));
        QVERIFY(QDir(run.out).isEmpty());
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.fields_emptied());
        QVERIFY(run.generate_button()->isEnabled());
        QVERIFY(run.status_idle());
#endif
    }

    void source_changed_while_copied_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("packed"); // false: the run fails
        // An open file stays readable when its name goes: the copy is whole.
        QTest::newRow("removed") << "remove" << true;
        QTest::newRow("replaced by another file") << "replace" << true;
        // Cut short under the copy: what was read is neither the old nor the
        // new document, and must not be packed as if it were.
        QTest::newRow("truncated") << "truncate" << false;
        QTest::newRow("grown") << "append" << false;
    }
    void source_changed_while_copied()
    {
        QFETCH(QString, change);
        QFETCH(bool, packed);
        // A source large enough that its copy takes many chunks; the change is
        // made on the UI thread, which keeps running while a worker copies,
        // as soon as part of the staged copy exists.
        constexpr qint64 SIZE = 96LL * 1024 * 1024;
        RunFixture run;
        DocxParts large;
        large.filler = QByteArray(SIZE, '\0');
        QVERIFY(write_docx(run.word, large));
        const QByteArray original = read_all(run.word);
        const QString staged_name = sanitize_filename_component(document_slots()[1].entry_name(QStringLiteral("ABC")));
        const QString target = run.target();
        run.dialogs().queue_save_file(target);

        qint64 staged_size_when_changed = -1;
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            for (const QString& folder : run.staging_folders()) {
                const QFileInfo staged(QDir(run.temp_root).filePath(folder + QLatin1Char('/') + staged_name));
                if (!staged.exists() || staged.size() == 0)
                    continue;
                staged_size_when_changed = staged.size();
                watcher.stop();
                if (change == QStringLiteral("remove")) {
                    QFile::remove(run.word);
                } else if (change == QStringLiteral("replace")) {
                    const QString other = run.word + QStringLiteral(".new");
                    write_text_file(other, "another document");
                    std::rename(QFile::encodeName(other).constData(), QFile::encodeName(run.word).constData());
                } else if (change == QStringLiteral("truncate")) {
                    QFile(run.word).resize(1024);
                } else {
                    QFile file(run.word);
                    if (file.open(QIODevice::Append))
                        file.write(QByteArray(4 * 1024 * 1024, 'x'));
                }
            }
        });
        watcher.start();
        run.generate_button()->click();
        if (staged_size_when_changed < 0 || staged_size_when_changed >= original.size())
            QSKIP("the copy ended before the test could change the source");

        if (packed) {
            QCOMPARE(run.boxes().size(), 1);
            QCOMPARE(run.boxes()[0].title, QStringLiteral("成功"));
            const auto contents = contents_by_name(read_package(target, QString()));
            QCOMPARE(contents.at(staged_name).size(), original.size());
            QVERIFY(contents.at(staged_name) == original);
        } else {
            const QString description = run_failure_description(run);
            QVERIFY2(description.contains(QDir::toNativeSeparators(run.word)), qPrintable(description));
            QVERIFY(QDir(run.out).isEmpty());
        }
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.generate_button()->isEnabled());
    }
};

QTEST_MAIN(TestOddInput)
#include "test_odd_input.moc"
