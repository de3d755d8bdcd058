// The packaging run from the Generate button to its end, through scripted
// dialogs: every end of a run, the extension and overwrite rules, a target
// that is one of the documents, the size limit, a source lost before
// copying, the clean-up and the emptied fields.
#include "app/startup/logging.h"
#include "app/widgets/pack_stack.h"
#include "app/widgets/progress_canvas.h"
#include "app/window/form_hold.h"
#include "packaging/input/rules.h"
#include "support/core/codec_rows.h"
#include "support/core/document_fixtures.h"
#include "support/core/platform_fixtures.h"
#include "support/core/real_documents.h"
#include "support/core/zip_readers.h"
#include "support/window/app_internals.h"
#include "support/window/run_fixture.h"
#include "support/window/window_widgets.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QString PASSWORD = QStringLiteral("Abc123!@#");

// The steps a run's progress went through: repeated updates of one text
// (the bar moving within an entry) as one, and the read-back by its first
// and last update, whose steps between depend on the machine's speed.
QStringList progress_steps(const QStringList& progress)
{
    QStringList steps;
    for (const QString& text : progress) {
        const bool checking = text.contains(QStringLiteral("校验文件中..."));
        if (!steps.isEmpty() && steps.last() == text)
            continue;
        if (checking && steps.size() >= 2 && steps.last().contains(QStringLiteral("校验文件中..."))
            && steps[steps.size() - 2].contains(QStringLiteral("校验文件中...")))
            steps.removeLast();
        steps << text;
    }
    return steps;
}

using Kind = ScriptedDialogs::Kind;

// Calls `act` once, when the watched widget becomes disabled.
class WhenDisabled : public QObject {
public:
    explicit WhenDisabled(std::function<void()> act)
        : act_(std::move(act))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && act_ && !static_cast<QWidget*>(watched)->isEnabled())
            std::exchange(act_, {})();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> act_;
};

// Whether this system moves a file of the tests' drive to a trash (wine's
// Recycle Bin does not take it).
bool has_trash()
{
    QTemporaryDir folder;
    const QString probe = folder.filePath(QStringLiteral("probe"));
    QString in_trash;
    const QByteArray data_home = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))));
    QDir().mkpath(folder.filePath(QStringLiteral("data")));
    const bool moved = write_text_file(probe, "probe") && QFile::moveToTrash(probe, &in_trash);
    qputenv("XDG_DATA_HOME", data_home);
    if (moved)
        QFile::remove(in_trash);
    return moved;
}

} // namespace

class TestPackageGeneration : public QObject {
    Q_OBJECT
private slots:
    void validation_refusal_keeps_everything()
    {
        RunFixture run;
        run.set_password(QStringLiteral("abc"));
        widgets(run.app()).confirm_pwd_entry->setText(QStringLiteral("abd"));
        run.generate_button()->click();
        QCOMPARE(run.boxes().size(), 1);
        QCOMPARE(run.boxes()[0].title, QStringLiteral("注意"));
        QCOMPARE(run.boxes()[0].text, QStringLiteral("两次输入的密码不一致！"));
        QCOMPARE(widgets(run.app()).pwd_entry->text(), QStringLiteral("abc"));
        QCOMPARE(widgets(run.app()).confirm_pwd_entry->text(), QStringLiteral("abd"));
        QVERIFY(run.generate_button()->isEnabled());
        QVERIFY(run.progress.isEmpty());
    }

    void save_dialog_offers_the_time_stamped_name()
    {
        RunFixture run;
        run.dialogs().queue_save_file(QString());
        run.set_password(PASSWORD);
        run.generate_button()->click();
        const auto& shown = run.dialogs().shown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, Kind::SaveFile);
        QCOMPARE(shown[0].title, QStringLiteral("保存加密文件"));
        QCOMPARE(shown[0].default_suffix, QStringLiteral(".qelto"));
        QCOMPARE(shown[0].filters,
                 (QStringList{QStringLiteral("加密文件 (*.qelto)"), QStringLiteral("所有文件 (*.*)")}));
        static const QRegularExpression name(QStringLiteral("^投标文件_\\d{14}\\.qelto$"));
        QVERIFY2(name.match(shown[0].initial_name).hasMatch(), qPrintable(shown[0].initial_name));
        // The save dialog cancelled: fields emptied, nothing else.
        QVERIFY(run.log().contains(QStringLiteral("[INFO] 用户取消保存")));
        QVERIFY(run.fields_emptied());
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.generate_button()->isEnabled());
    }

    void overwrite_question_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("declined keeps the old file") << false;
        QTest::newRow("accepted replaces it") << true;
    }
    void overwrite_question()
    {
        QFETCH(bool, yes);
        RunFixture run;
        const QString target = run.target();
        QVERIFY(write_text_file(target, "old package"));
        run.dialogs().queue_save_file(target);
        run.dialogs().queue_question(yes);
        run.set_password(PASSWORD);
        run.generate_button()->click();
        const auto boxes = run.boxes();
        QCOMPARE(boxes[0].title, QStringLiteral("确认覆盖"));
        QCOMPARE(boxes[0].text, QStringLiteral("文件已存在：\n包.qelto\n\n是否覆盖？"));
        if (yes) {
            QCOMPARE(boxes.size(), 2);
            QCOMPARE(boxes[1].title, QStringLiteral("成功"));
            QCOMPARE(read_package(target, PASSWORD).size(), 3);
        } else {
            QCOMPARE(boxes.size(), 1); // the overwrite question only
            QCOMPARE(read_all(target), QByteArray("old package"));
            QVERIFY(run.log().contains(QStringLiteral("[INFO] 用户拒绝覆盖，操作取消")));
            QVERIFY(run.progress.isEmpty());
        }
        QVERIFY(run.fields_emptied());
        QVERIFY(run.staging_folders().isEmpty());
    }

    // A target that is one of the documents, through whatever link, is
    // refused before the overwrite question: nothing is removed and the form
    // keeps every field, as after a refused input.
    void target_that_is_a_document_is_refused_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("password");
        const QStringList links = {
            QStringLiteral("PDF symbolic link to the target"), QStringLiteral("target symbolic link to the PDF"),
            QStringLiteral("hard link to the PDF"), QStringLiteral("hard link to the quotation sheet")};
        for (const QString& link : links) {
            QTest::addRow("%s, encrypted", qPrintable(link)) << link << PASSWORD;
            QTest::addRow("%s, plain", qPrintable(link)) << link << QString();
        }
    }
    void target_that_is_a_document_is_refused()
    {
        QFETCH(QString, link);
        QFETCH(QString, password);
        if (link.contains(QStringLiteral("symbolic")))
            SKIP_WITHOUT_SYMBOLIC_LINKS();
        RunFixture run;
        const QString target = run.target();
        QString document;
        if (link == QStringLiteral("PDF symbolic link to the target")) {
            // An old file the bidder gave a .pdf name through a link; it
            // opens as a PDF, so only the target's own check refuses it.
            QVERIFY(write_pdf(target));
            document = QDir(run.docs).filePath(QStringLiteral("链接.pdf"));
            QVERIFY(QFile::link(target, document));
            widgets(run.app()).document_entry(QStringLiteral("stamped_pdf"))->setText(document);
        } else if (link == QStringLiteral("target symbolic link to the PDF")) {
            document = run.pdf;
            QVERIFY(QFile::link(document, target));
        } else {
            document = link.contains(QStringLiteral("PDF")) ? run.pdf : run.quote;
            QVERIFY(make_hard_link(document, target));
        }
        const QByteArray document_bytes = read_all(document);
        const QByteArray target_bytes = read_all(target);
        QVERIFY(!document_bytes.isEmpty());
        run.dialogs().queue_save_file(target);
        run.dialogs().queue_question(true); // were the overwrite question asked, it would be answered yes
        run.set_password(password);
        run.generate_button()->click();

        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].kind, Kind::Warning);
        QCOMPARE(boxes[0].title, QStringLiteral("注意"));
        QCOMPARE(boxes[0].text, QStringLiteral("保存位置不能是要打包的文件：\n") + QDir::toNativeSeparators(document));
        for (const auto& shown : run.dialogs().shown())
            QVERIFY(shown.title != QStringLiteral("确认覆盖"));
        const QString log = run.log();
        QVERIFY2(log.contains(QStringLiteral("[WARNING] 保存位置是要打包的文件: ") + QDir::toNativeSeparators(document)
                              + QLatin1Char('\n')),
                 qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("已删除旧文件")));

        QVERIFY(QFileInfo::exists(document));
        QVERIFY(QFileInfo::exists(target));
        QCOMPARE(read_all(document), document_bytes);
        QCOMPARE(read_all(target), target_bytes);
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.progress.isEmpty());
        QVERIFY(run.generate_button()->isEnabled());
        // Every field kept, both password fields included.
        QCOMPARE(widgets(run.app()).pwd_entry->text(), password);
        QCOMPARE(widgets(run.app()).confirm_pwd_entry->text(), password);
        QCOMPARE(widgets(run.app()).supplier_entry->text(), QStringLiteral(" ABC "));
        if (link != QStringLiteral("PDF symbolic link to the target"))
            QCOMPARE(widgets(run.app()).document_entry(QStringLiteral("stamped_pdf"))->text(), run.pdf);
        QCOMPARE(widgets(run.app()).document_entry(QStringLiteral("editable_word"))->text(), run.word);
        QCOMPARE(widgets(run.app()).document_entry(QStringLiteral("quote_word"))->text(), run.quote);
    }

    // In bid-auction mode the quotation sheet is no document in use: a
    // target that is it is only asked about, and a second name of it goes
    // while the sheet itself stays.
    void target_that_is_the_unused_quotation_sheet_is_only_asked_about()
    {
        RunFixture run;
        const QString target = run.target();
        widgets(run.app()).quote_check_btn->setChecked(true);
        QVERIFY(make_hard_link(run.quote, target));
        const QByteArray quote_bytes = read_all(run.quote);
        run.dialogs().queue_save_file(target);
        run.dialogs().queue_question(true);
        run.generate_button()->click();

        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].title, QStringLiteral("确认覆盖"));
        QCOMPARE(boxes[1].title, QStringLiteral("成功"));
        QCOMPARE(read_package(target, QString()).size(), 2);
        QCOMPARE(read_all(run.quote), quote_bytes);
    }

    void folder_at_the_target_cannot_be_removed()
    {
        RunFixture run;
        const QString target = run.target();
        QVERIFY(QDir().mkpath(target));
        run.dialogs().queue_save_file(target);
        run.dialogs().queue_question(true);
        run.set_password(PASSWORD);
        run.generate_button()->click();
        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].title, QStringLiteral("确认覆盖"));
        QCOMPARE(boxes[1].kind, Kind::Error);
        QCOMPARE(boxes[1].title, QStringLiteral("错误"));
        QVERIFY(boxes[1].text.startsWith(QStringLiteral("无法删除旧文件：\n")));
        QVERIFY(run.log().contains(QStringLiteral("[ERROR] 删除旧文件失败: ")));
        QVERIFY(QFileInfo(target).isDir());
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.generate_button()->isEnabled());
        QVERIFY(run.fields_emptied());
        QVERIFY(run.progress.isEmpty());
    }

    // The old package goes to the trash, not into nothing: whether the run
    // then succeeds or fails, the bidder can restore it from there.
    void overwritten_package_goes_to_the_trash_data()
    {
        QTest::addColumn<bool>("writer_fails");
        QTest::newRow("run succeeds") << false;
        QTest::newRow("writer fails") << true;
    }
    void overwritten_package_goes_to_the_trash()
    {
        QFETCH(bool, writer_fails);
        if (!has_trash())
            QSKIP("this system has no trash for the test's drive: the old package is set aside beside the target");
        RunFixture run([writer_fails](AppEnvironment& environment) {
            if (writer_fails)
                environment.archive_writer = [](const PackageDraft&, const QString&, const SourceDigests&,
                                                const Secret*, const ArchiveCallbacks&, Failure*) { return false; };
        });
        const QString target = run.target();
        QVERIFY(write_text_file(target, "old package"));
        run.dialogs().queue_save_file(target);
        run.dialogs().queue_question(true);
        run.set_password(PASSWORD);
        run.generate_button()->click();
        QCOMPARE(run.boxes().last().title, writer_fails ? QStringLiteral("错误") : QStringLiteral("成功"));

        const QString in_trash = run.trashed_path(target);
        QVERIFY2(!in_trash.isEmpty(), qPrintable(run.log()));
        QCOMPARE(read_all(in_trash), QByteArray("old package"));
#ifndef _WIN32
        // The desktop's trash restores a file to the path its record holds.
        QVERIFY(in_trash.startsWith(run.trash_home));
        const QString record = QDir(run.trash_home).filePath(QStringLiteral("Trash/info/"))
                               + QFileInfo(in_trash).fileName() + QStringLiteral(".trashinfo");
        const QByteArray info = read_all(record);
        const qsizetype path_at = info.indexOf("\nPath=") + 6;
        QVERIFY2(path_at >= 6, info.constData());
        QCOMPARE(QUrl::fromPercentEncoding(info.mid(path_at, info.indexOf('\n', path_at) - path_at)), target);
#endif
        // Restored: moved back to where it stood.
        QFile::remove(target);
        QVERIFY(QFile::rename(in_trash, target));
        QCOMPARE(read_all(target), QByteArray("old package"));
    }

    // A line break in a file name is written as an escape: one event, one
    // log line, and no name can forge a line of its own.
    void a_control_character_in_a_path_stays_on_its_line()
    {
#ifdef _WIN32
        QSKIP("Windows takes no control character in a file name (refused up front)");
#endif
        RunFixture run;
        const QString target = run.target(QStringLiteral("包\n1999-12-31 23:59:59,000 [INFO] 文件生成成功.qelto"));
        QVERIFY(write_text_file(target, "old package"));
        run.dialogs().queue_save_file(target);
        run.dialogs().queue_question(true);
        run.set_password(PASSWORD);
        run.generate_button()->click();
        QCOMPARE(run.boxes().last().title, QStringLiteral("成功"));
        const QStringList lines = run.log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        static const QRegularExpression line_start(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3} \\["));
        for (const QString& line : lines)
            QVERIFY2(line_start.match(line).hasMatch() && !line.startsWith(QStringLiteral("1999-12-31")),
                     qPrintable(line));
        QVERIFY2(run.log().contains(QStringLiteral("包\\x0a1999-12-31 23:59:59,000 [INFO] 文件生成成功.qelto (")),
                 qPrintable(run.log()));
    }

    void encrypted_package_end_to_end()
    {
        RunFixture run;
        const QString target = run.target();
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        run.generate_button()->click();

        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].kind, Kind::Information);
        QCOMPARE(boxes[0].title, QStringLiteral("成功"));
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("投标文件已生成！\n\n文件名：包.qelto\n大小：")),
                 qPrintable(boxes[0].text));
        QVERIFY(!boxes[0].text.contains(PASSWORD));
        QVERIFY(!boxes[0].text.contains(QStringLiteral("未加密")));

        QCOMPARE(
            progress_steps(run.progress),
            (QList<QString>{
                QStringLiteral("[处理中] 复制文件中... 0/3 (0%)"), QStringLiteral("[处理中] 复制文件中... 1/3 (33%)"),
                QStringLiteral("[处理中] 复制文件中... 2/3 (66%)"), QStringLiteral("[处理中] 复制文件中... 3/3 (100%)"),
                QStringLiteral("[处理中] 压缩文件中... 0/3 (0%)"), QStringLiteral("[处理中] 压缩文件中... 1/3 (33%)"),
                QStringLiteral("[处理中] 压缩文件中... 2/3 (66%)"), QStringLiteral("[处理中] 压缩文件中... 3/3 (100%)"),
                QStringLiteral("[处理中] 校验文件中... 0/100 (0%)"),
                QStringLiteral("[处理中] 校验文件中... 100/100 (100%)"),
                QStringLiteral("[处理中] 完成！ 100/100 (100%)")}));

        const QList<PackageEntry> entries = read_package(target, PASSWORD);
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].name, QStringLiteral("ABC投标文件_可编辑版.docx"));
        QCOMPARE(entries[1].name, QStringLiteral("ABC投标文件_盖章版.pdf"));
        QCOMPARE(entries[2].name, QStringLiteral("投标报价一览表.docx"));
        QCOMPARE(entries[0].content, read_all(run.word));
        QCOMPARE(entries[1].content, read_all(run.pdf));
        QCOMPARE(entries[2].content, read_all(run.quote));
        QVERIFY(read_package(target, QStringLiteral("wrong")).first().content.startsWith("<un"));

        const QString log = run.log();
        QVERIFY(log.contains(QStringLiteral("[INFO] 输入验证通过")));
        QVERIFY(log.contains(QStringLiteral("[INFO] 文件生成成功: %1 (%2 bytes)")
                                 .arg(QDir::toNativeSeparators(target), QString::number(QFileInfo(target).size()))));
        QVERIFY(!log.contains(PASSWORD));
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.fields_emptied());
        QVERIFY(run.generate_button()->isEnabled());
        QVERIFY(run.status_idle());
        // Right after the run the area still shows the completion step; the
        // timer takes it away later.
        QVERIFY(widgets(run.app()).main_stack->contains(widgets(run.app()).progress_frame));
        QCOMPARE(widgets(run.app()).progress_label->text(), QStringLiteral("[处理中] 完成！ 100/100 (100%)"));
        QTRY_VERIFY_WITH_TIMEOUT(!widgets(run.app()).main_stack->contains(widgets(run.app()).progress_frame), 3000);
        QVERIFY(widgets(run.app()).progress_label->text().isEmpty());
    }

    void progress_area_goes_1200_ms_after_the_completion_step()
    {
        RunFixture run;
        QVERIFY(run.fixture->show());
        QElapsedTimer since_completion;
        QObject::connect(&run.app(), &EncryptedPackerApp::progress_shown,
                         [&](qint64 current, qint64 total, const QString&) {
                             if (current == 100 && total == 100)
                                 since_completion.start();
                         });
        run.dialogs().queue_save_file(run.target());
        run.set_password(PASSWORD);
        run.generate_button()->click();
        QVERIFY(since_completion.isValid());
        QFrame* area = widgets(run.app()).progress_frame;
        QVERIFY(area->isVisible());

        // The moment the area goes, seen to within a few milliseconds.
        qint64 hidden_after = -1;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (hidden_after < 0 && !area->isVisible())
                hidden_after = since_completion.elapsed();
        });
        watch.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(hidden_after >= 0, 6000);
        // Shown until shortly before 1200 ms, gone soon after; the margins
        // leave room for a busy machine.
        QVERIFY2(hidden_after >= 1150 && hidden_after <= 2400, qPrintable(QString::number(hidden_after)));
        QVERIFY(widgets(run.app()).progress_label->text().isEmpty());
    }

    // Within a large entry the bar follows the bytes written while the text
    // still counts whole entries; the read-back then shows its own text
    // with the bar, before the completion step.
    void progress_within_an_entry_and_the_read_back_data()
    {
        add_codec_rows();
    }
    void progress_within_an_entry_and_the_read_back()
    {
        QFETCH(ArchiveCodec, codec);
        QFETCH(int, threads);
        RunFixture run([&](AppEnvironment& environment) {
            environment.archive_writer = [&](const PackageDraft& draft, const QString& temp_dir,
                                             const SourceDigests& sources, const Secret* password,
                                             const ArchiveCallbacks& callbacks, Failure* failure) {
                ArchiveOptions options;
                options.source_digests = sources;
                options.codec = codec;
                options.threads = threads;
                return password ? write_into_draft(draft, temp_dir, password, callbacks, options, failure)
                                : write_into_draft(draft, temp_dir, nullptr, callbacks, options, failure);
            };
        });
        // The PDF, packed second, is nearly all of the package.
        PdfParts large;
        large.filler_size = 6 << 20;
        large.seed = 11;
        QVERIFY(write_pdf(run.pdf, large));
        QList<std::pair<QString, qreal>> shown; // text and bar width at each update
        QObject::connect(&run.app(), &EncryptedPackerApp::progress_shown, [&](qint64, qint64, const QString& text) {
            const auto& items = widgets(run.app()).progress_canvas->items();
            shown.append({text, items.isEmpty() ? 0.0 : items.first().rect.width()});
        });
        run.dialogs().queue_save_file(run.target());
        run.set_password(PASSWORD);
        run.generate_button()->click();
        QCOMPARE(run.boxes().last().title, QStringLiteral("成功"));

        // Entry 1 of 3 is written: the text stays at 1/3 while the bar grows
        // from 133 px towards 266 px.
        QList<qreal> within_pdf;
        for (const auto& [text, width] : shown)
            if (text == QStringLiteral("[处理中] 压缩文件中... 1/3 (33%)"))
                within_pdf << width;
        QVERIFY2(within_pdf.size() >= 3, qPrintable(QString::number(within_pdf.size())));
        QVERIFY(std::is_sorted(within_pdf.begin(), within_pdf.end()));
        QVERIFY(within_pdf.first() < 140);
        QVERIFY(within_pdf.last() > 240);
        QVERIFY(within_pdf.last() <= 267);

        // The read-back after the last entry, with its own text and bar, then the completion.
        qsizetype last_entry = -1, first_check = -1, last_check = -1;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (shown[i].first == QStringLiteral("[处理中] 压缩文件中... 3/3 (100%)"))
                last_entry = i;
            if (shown[i].first.startsWith(QStringLiteral("[处理中] 校验文件中... "))) {
                if (first_check < 0)
                    first_check = i;
                last_check = i;
            }
        }
        QVERIFY(last_entry >= 0 && first_check > last_entry);
        QCOMPARE(shown[first_check].first, QStringLiteral("[处理中] 校验文件中... 0/100 (0%)"));
        QCOMPARE(shown[first_check].second, 0.0);
        QCOMPARE(shown[last_check].first, QStringLiteral("[处理中] 校验文件中... 100/100 (100%)"));
        QCOMPARE(shown[last_check].second, 400.0);
        QCOMPARE(last_check, shown.size() - 2);
        QCOMPARE(shown.last().first, QStringLiteral("[处理中] 完成！ 100/100 (100%)"));
    }

    // Steps within an entry that a busy UI thread has not shown yet give
    // way to the latest one, which then comes in one repaint; the entry's
    // end is never overtaken by them.
    void missed_steps_within_an_entry_give_way_to_the_latest()
    {
        QSemaphore ui_busy;
        QSemaphore steps_reported;
        RunFixture run([&](AppEnvironment& environment) {
            environment.archive_writer = [&](const PackageDraft& draft, const QString&, const SourceDigests&,
                                             const Secret*, const ArchiveCallbacks& callbacks, Failure*) {
                callbacks.entry_progress(0, 1, 10, 100);
                ui_busy.acquire(); // the UI thread shows that step and stays there
                for (qint64 done = 20; done <= 90; done += 10)
                    callbacks.entry_progress(0, 1, done, 100);
                callbacks.entry_written(QStringLiteral("entry"), 1, 1);
                steps_reported.release();
                QFile package(draft.path());
                return package.open(QIODevice::WriteOnly) && package.write("package") == 7;
            };
        });
        QList<std::pair<QString, qreal>> shown; // the writing's steps: text and bar width
        QObject::connect(&run.app(), &EncryptedPackerApp::progress_shown, [&](qint64, qint64, const QString& text) {
            if (!text.startsWith(QStringLiteral("[处理中] 打包中... ")))
                return;
            const auto& items = widgets(run.app()).progress_canvas->items();
            shown.append({text, items.isEmpty() ? 0.0 : items.first().rect.width()});
            if (shown.size() == 1) {
                ui_busy.release();
                steps_reported.acquire();
            }
        });
        run.dialogs().queue_save_file(run.target());
        run.generate_button()->click();
        QCOMPARE(run.boxes().last().title, QStringLiteral("成功"));

        const QList<std::pair<QString, qreal>> expected{{QStringLiteral("[处理中] 打包中... 0/1 (0%)"), 40.0},
                                                        {QStringLiteral("[处理中] 打包中... 0/1 (0%)"), 360.0},
                                                        {QStringLiteral("[处理中] 打包中... 1/1 (100%)"), 400.0}};
        QCOMPARE(shown, expected);
    }

    void status_line_while_the_writer_runs_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("busy_text");
        QTest::newRow("encrypted") << true << QStringLiteral("正在加密打包（AES-256）...");
        QTest::newRow("plain") << false << QStringLiteral("正在明文打包（无加密）...");
    }
    void status_line_while_the_writer_runs()
    {
        QFETCH(bool, encrypted);
        QFETCH(QString, busy_text);
        RunFixture run;
        const QLabel* status = widgets(run.app()).status_label;
        const auto shown_status = [status] {
            return status->text() + QLatin1Char(' ') + status->palette().color(QPalette::WindowText).name();
        };
        const QString idle = QStringLiteral("将创建 .qelto 加密文件（AES-256），请勿改变加密文件格式！ #008000");
        const QString busy = busy_text + QStringLiteral(" #e67e22");
        QStringList while_copying, while_writing;
        QObject::connect(&run.app(), &EncryptedPackerApp::progress_shown, [&](qint64, qint64, const QString& text) {
            if (text.contains(QStringLiteral("复制文件中...")))
                while_copying << shown_status();
            else if (text.contains(QStringLiteral("压缩文件中...")) || text.contains(QStringLiteral("打包中...")))
                while_writing << shown_status();
        });
        QString while_the_box_is_open;
        run.dialogs().while_each_box_is_open(
            [&](const ScriptedDialogs::Shown&) { while_the_box_is_open = shown_status(); });
        run.dialogs().queue_save_file(run.target());
        if (encrypted)
            run.set_password(PASSWORD);
        run.generate_button()->click();

        QCOMPARE(while_copying, QStringList(4, idle));
        QVERIFY(while_writing.size() >= 3);
        QCOMPARE(while_writing, QStringList(while_writing.size(), busy));
        // The idle text comes back only after the box.
        QCOMPARE(while_the_box_is_open, busy);
        QCOMPARE(shown_status(), idle);
        QCOMPARE(run.boxes().last().title, QStringLiteral("成功"));
    }

    void box_comes_before_its_log_line_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("logged_before_the_box");
        QTest::newRow("missing document") << "missing document"
                                          << "[WARNING] 文件不存在: " << false;
        QTest::newRow("estimate over the limit") << "estimate over the limit"
                                                 << "[WARNING] 文件大小超限: 估算=" << false;
        QTest::newRow("package too large") << "package too large"
                                           << "[WARNING] 最终文件超限: 209715201 bytes" << false;
        QTest::newRow("writer failed") << "writer failed"
                                       << "[ERROR] 文件生成失败" << false;
        QTest::newRow("package written") << "package written"
                                         << "[INFO] 文件生成成功: " << true;
    }
    void box_comes_before_its_log_line()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, line);
        QFETCH(bool, logged_before_the_box);
        RunFixture run([scenario](AppEnvironment& environment) {
            if (scenario == "package too large")
                environment.archive_writer = [](const PackageDraft& draft, const QString&, const SourceDigests&,
                                                const Secret*, const ArchiveCallbacks&, Failure*) {
                    return write_sparse_file(draft.path(), MAX_TOTAL_FILE_SIZE + 1);
                };
            if (scenario == "writer failed")
                environment.archive_writer = [](const PackageDraft&, const QString&, const SourceDigests&,
                                                const Secret*, const ArchiveCallbacks&, Failure*) { return false; };
        });
        if (scenario == "missing document")
            widgets(run.app())
                .document_entry(QStringLiteral("stamped_pdf"))
                ->setText(QDir(run.docs).filePath(QStringLiteral("不在.pdf")));
        else if (scenario == "estimate over the limit")
            QVERIFY(write_sparse_file(run.pdf, 600LL * 1024 * 1024));
        else
            run.dialogs().queue_save_file(run.target());
        run.set_password(PASSWORD);
        int boxes_open = 0;
        bool logged_while_open = false;
        run.dialogs().while_each_box_is_open([&](const ScriptedDialogs::Shown&) {
            ++boxes_open;
            logged_while_open = run.log().contains(line);
        });
        run.generate_button()->click();
        QCOMPARE(boxes_open, 1);
        QCOMPARE(logged_while_open, logged_before_the_box);
        QVERIFY2(run.log().contains(line), qPrintable(run.log()));
    }

    void run_writes_its_debug_lines_below_the_file_threshold()
    {
        RunFixture run;
        QStringList debug_lines;
        watch_log([&debug_lines](LogLevel level, const QString& message) {
            if (level == LogLevel::Debug)
                debug_lines << message;
        });
        const auto unwatch = qScopeGuard([] { watch_log({}); });
        const QString target = run.target();
        QVERIFY(write_text_file(target, "old package"));
        run.dialogs().queue_save_file(target);
        run.dialogs().queue_question(true);
        run.set_password(PASSWORD);
        run.generate_button()->click();
        QCOMPARE(run.boxes().last().title, QStringLiteral("成功"));

        // The document check's facts come first, one line per document.
        QVERIFY2(debug_lines.size() >= 4, qPrintable(debug_lines.join('\n')));
        for (const QString& facts : debug_lines.mid(0, 3))
            QVERIFY2(facts.startsWith(QStringLiteral("文件检查: ")), qPrintable(facts));
        debug_lines.remove(0, 3);
        // Where the old package went is an INFO line, in the trash or set
        // aside: none of these.
        QVERIFY2(!debug_lines.isEmpty(), qPrintable(debug_lines.join('\n')));
        const QString staging = debug_lines[0].mid(QStringLiteral("临时目录: ").size());
        QVERIFY2(staging.startsWith(QDir::toNativeSeparators(QDir(run.temp_root).filePath(QStringLiteral("qelto_")))),
                 qPrintable(staging));
        QCOMPARE(debug_lines, (QStringList{QStringLiteral("临时目录: ") + staging,
                                           QStringLiteral("复制: 盖章.pdf → ABC投标文件_盖章版.pdf"),
                                           QStringLiteral("复制: 可编辑.docx → ABC投标文件_可编辑版.docx"),
                                           QStringLiteral("复制: 投标报价一览表.docx → 投标报价一览表.docx"),
                                           QStringLiteral("写入压缩包: ABC投标文件_可编辑版.docx"),
                                           QStringLiteral("写入压缩包: ABC投标文件_盖章版.pdf"),
                                           QStringLiteral("写入压缩包: 投标报价一览表.docx"),
                                           QStringLiteral("临时目录已清理: ") + staging}));
        // The file keeps its threshold: INFO and above only.
        const QString log = run.log();
        QVERIFY(log.contains(QStringLiteral("[INFO] 文件生成成功: ")));
        QVERIFY2(!log.contains(QStringLiteral("[DEBUG]")), qPrintable(log));
    }

    // Paths reach the log as Explorer shows them, at every level: on
    // Windows with backslashes, never Qt's forward slashes.
    void every_path_in_the_log_has_the_systems_separators_data()
    {
        QTest::addColumn<bool>("document_lost");
        QTest::newRow("run succeeds over an old package") << false;
        QTest::newRow("a document lost before its copy") << true;
    }
    void every_path_in_the_log_has_the_systems_separators()
    {
        QFETCH(bool, document_lost);
        RunFixture run;
        QStringList lines;
        watch_log([&lines](LogLevel level, const QString& message) {
            lines << QStringLiteral("[%1] %2").arg(log_level_name(level), message);
        });
        const auto unwatch = qScopeGuard([] { watch_log({}); });
        if (document_lost)
            QObject::connect(&run.app(), &EncryptedPackerApp::progress_shown,
                             [&run](qint64 current, qint64, const QString&) {
                                 if (current == 0)
                                     QFile::remove(run.word);
                             });
        const QString target = run.target();
        QVERIFY(write_text_file(target, "old package"));
        run.dialogs().queue_save_file(target);
        run.dialogs().queue_question(true);
        run.set_password(PASSWORD);
        run.generate_button()->click();
        QCOMPARE(run.boxes().last().title, document_lost ? QStringLiteral("错误") : QStringLiteral("成功"));

        const QString work = run.work.path();
        const QString shown = QDir::toNativeSeparators(work);
        int with_paths = 0;
        for (const QString& line : lines) {
            if (shown != work)
                QVERIFY2(!line.contains(work), qPrintable(line));
            with_paths += line.contains(shown) ? 1 : 0;
        }
        // The documents' check, the old package, the staging folder made and
        // removed, and the package or the lost document.
        QVERIFY2(with_paths >= 6, qPrintable(lines.join(QLatin1Char('\n'))));
    }

    void plain_package_in_bid_auction_mode()
    {
        RunFixture run;
        const QString target = run.target(QStringLiteral("plain.QELTO"));
        widgets(run.app()).quote_check_btn->click();
        run.dialogs().queue_save_file(target);
        run.generate_button()->click();

        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 1); // ".QELTO" is kept as chosen, without the "提示" box
        QCOMPARE(boxes[0].title, QStringLiteral("成功"));
        QVERIFY(boxes[0].text.endsWith(QStringLiteral(" MB\n（未加密，明文打包）")));
        QCOMPARE(run.progress.mid(0, 3), (QList<QString>{QStringLiteral("[处理中] 复制文件中... 0/2 (0%)"),
                                                         QStringLiteral("[处理中] 复制文件中... 1/2 (50%)"),
                                                         QStringLiteral("[处理中] 复制文件中... 2/2 (100%)")}));
        QCOMPARE(progress_steps(run.progress).mid(3),
                 (QList<QString>{QStringLiteral("[处理中] 打包中... 0/2 (0%)"),
                                 QStringLiteral("[处理中] 打包中... 1/2 (50%)"),
                                 QStringLiteral("[处理中] 打包中... 2/2 (100%)"),
                                 QStringLiteral("[处理中] 校验文件中... 0/100 (0%)"),
                                 QStringLiteral("[处理中] 校验文件中... 100/100 (100%)"),
                                 QStringLiteral("[处理中] 完成！ 100/100 (100%)")}));
        const QList<PackageEntry> entries = read_package(target, QString());
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[1].content, read_all(run.pdf));
    }

    // The run asks for each path right before its copy: a path typed while
    // an earlier document is copied is the one packed.
    void a_quote_path_typed_during_the_first_copy_is_packed()
    {
        RunFixture run;
        const QString target = run.target();
        const QString later_quote = QDir(run.docs).filePath(QStringLiteral("later/") + QUOTE_FILE_REQUIRED_NAME);
        QVERIFY(QDir().mkpath(QFileInfo(later_quote).path()));
        QVERIFY(write_text_file(later_quote, "the quotation sheet typed in during the run"));
        QObject::connect(&run.app(), &EncryptedPackerApp::progress_shown,
                         [&](qint64 current, qint64, const QString& text) {
                             if (current == 1 && text.contains(QStringLiteral("复制文件中")))
                                 widgets(run.app()).quote_entry->setText(later_quote);
                         });
        run.dialogs().queue_save_file(target);
        run.generate_button()->click();

        QCOMPARE(run.boxes().size(), 1);
        QCOMPARE(run.boxes()[0].title, QStringLiteral("成功"));
        const QList<PackageEntry> entries = read_package(target, QString());
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[2].name, QUOTE_FILE_REQUIRED_NAME);
        QCOMPARE(entries[2].content, read_all(later_quote));
        QCOMPARE(entries[1].content, read_all(run.pdf));
    }

    // The run packs the mode it began in: ticking "竞价" once the Generate
    // button has gone, before the copies, is refused and changes nothing.
    void bid_auction_ticked_during_the_run_before_the_copies()
    {
        RunFixture run;
        const QString target = run.target();
        // Queued when the button goes: it runs once the run waits for its
        // job, ahead of every question the job asks.
        QString status;
        WhenDisabled tick_when_started([&] {
            QTimer::singleShot(0, &run.app(), [&] {
                widgets(run.app()).quote_check_btn->click();
                status = widgets(run.app()).status_label->text();
            });
        });
        run.generate_button()->installEventFilter(&tick_when_started);
        run.dialogs().queue_save_file(target);
        run.generate_button()->click();

        QCOMPARE(status, BID_AUCTION_REFUSED_DURING_RUN);
        QCOMPARE(internals(run.app()).bid_auction.get(), QStringLiteral("0"));
        QVERIFY(!widgets(run.app()).quote_check_btn->isChecked());
        QCOMPARE(run.boxes().size(), 1);
        QCOMPARE(run.boxes()[0].title, QStringLiteral("成功"));
        QCOMPARE(run.progress.first(), QStringLiteral("[处理中] 复制文件中... 0/3 (0%)"));
        const QList<PackageEntry> entries = read_package(target, QString());
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[2].name, QUOTE_FILE_REQUIRED_NAME);
    }

    void extension_is_forced_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("told");
        QTest::newRow(".zip gets .qelto") << "包.zip"
                                          << "包.zip.qelto" << true;
        QTest::newRow("no extension") << "包"
                                      << "包.qelto" << true;
        QTest::newRow(".QELTO kept") << "包.QELTO"
                                     << "包.QELTO" << false;
        QTest::newRow(".qelto kept") << "包.qelto"
                                     << "包.qelto" << false;
    }
    void extension_is_forced()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, saved);
        QFETCH(bool, told);
        RunFixture run;
        run.dialogs().queue_save_file(run.target(chosen));
        run.set_password(PASSWORD);
        run.generate_button()->click();
        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), told ? 2 : 1);
        if (told) {
            QCOMPARE(boxes[0].title, QStringLiteral("提示"));
            QCOMPARE(boxes[0].text, QStringLiteral("文件将保存为：\n") + saved);
        }
        QCOMPARE(boxes.last().title, QStringLiteral("成功"));
        QVERIFY(QFileInfo(run.target(saved)).isFile());
        if (chosen != saved)
            QVERIFY(!QFileInfo::exists(run.target(chosen)));
    }

    void percent_signs_in_the_target_data()
    {
        // Windows paths may hold "%": nothing in them may be taken for a
        // placeholder of the texts they go into.
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("saved");
        QTest::newRow("%2") << QStringLiteral("a%2b.qelto") << QStringLiteral("a%2b.qelto");
        QTest::newRow("%1 with the extension forced") << QStringLiteral("x%1y.zip") << QStringLiteral("x%1y.zip.qelto");
        QTest::newRow("%%") << QStringLiteral("p%%q.qelto") << QStringLiteral("p%%q.qelto");
        QTest::newRow("folder with %1") << QStringLiteral("d%1/%2.qelto") << QStringLiteral("d%1/%2.qelto");
    }
    void percent_signs_in_the_target()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, saved);
        RunFixture run;
        QVERIFY(QDir().mkpath(QFileInfo(run.target(chosen)).path()));
        run.dialogs().queue_save_file(run.target(chosen));
        run.set_password(PASSWORD);
        run.generate_button()->click();
        const QString target = run.target(saved);
        QVERIFY(QFileInfo(target).isFile());
        const auto boxes = run.boxes();
        QCOMPARE(boxes.last().title, QStringLiteral("成功"));
        QVERIFY2(
            boxes.last().text.contains(QStringLiteral("文件名：") + QFileInfo(saved).fileName() + QLatin1Char('\n')),
            qPrintable(boxes.last().text));
        if (chosen != saved)
            QCOMPARE(boxes[0].text, QStringLiteral("文件将保存为：\n") + saved);
        const QString expected = QStringLiteral("[INFO] 文件生成成功: ") + QDir::toNativeSeparators(target)
                                 + QStringLiteral(" (") + QString::number(QFileInfo(target).size())
                                 + QStringLiteral(" bytes)\n");
        QVERIFY2(run.log().contains(expected), qPrintable(run.log()));
    }

    void finished_size_limit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exactly the limit") << MAX_TOTAL_FILE_SIZE << true;
        QTest::newRow("one byte over") << MAX_TOTAL_FILE_SIZE + 1 << false;
    }
    void finished_size_limit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        // A writer of the test's own makes a package of an exact size.
        RunFixture run([size](AppEnvironment& environment) {
            environment.archive_writer = [size](const PackageDraft& draft, const QString&, const SourceDigests&,
                                                const Secret*, const ArchiveCallbacks&,
                                                Failure*) { return write_sparse_file(draft.path(), size); };
        });
        const QString target = run.target();
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        run.generate_button()->click();
        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 1);
        if (accepted) {
            QCOMPARE(boxes[0].title, QStringLiteral("成功"));
            QVERIFY2(boxes[0].text.contains(QStringLiteral("\n大小：200.00 MB\n")), qPrintable(boxes[0].text));
            QVERIFY(QFileInfo(target).isFile());
        } else {
            QCOMPARE(boxes[0].kind, Kind::Warning);
            QCOMPARE(boxes[0].title, QStringLiteral("注意"));
            QCOMPARE(boxes[0].text, QStringLiteral("加密打包的投标文件大小超过 200 MB，\n请重新优化投标文件！"));
            QVERIFY(!QFileInfo::exists(target));
            QVERIFY(run.log().contains(QStringLiteral("[WARNING] 最终文件超限: 209715201 bytes")));
        }
        QVERIFY(run.status_idle());
        QVERIFY(run.generate_button()->isEnabled());
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.fields_emptied());
    }

    void the_writer_gets_the_password_as_entered_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("encrypted") << PASSWORD;
        QTest::newRow("plain") << QString();
    }
    void the_writer_gets_the_password_as_entered()
    {
        QFETCH(QString, password);
        // The one Secret of validation reaches the writer; a plain package
        // gets none.
        std::optional<QByteArray> seen;
        RunFixture run([&seen](AppEnvironment& environment) {
            environment.archive_writer = [&seen](const PackageDraft& draft, const QString&, const SourceDigests&,
                                                 const Secret* secret, const ArchiveCallbacks&, Failure*) {
                if (secret)
                    seen = secret->view().toByteArray();
                return write_text_file(draft.path(), "PK");
            };
        });
        run.dialogs().queue_save_file(run.target());
        run.set_password(password);
        run.generate_button()->click();
        QCOMPARE(run.boxes().size(), 1);
        QCOMPARE(run.boxes()[0].title, QStringLiteral("成功"));
        QCOMPARE(seen.has_value(), !password.isEmpty());
        if (seen)
            QCOMPARE(*seen, password.toUtf8());
        QVERIFY(run.fields_emptied());
    }

    void writer_failure_is_reported_after_completion()
    {
        RunFixture run([](AppEnvironment& environment) {
            environment.archive_writer = [](const PackageDraft&, const QString&, const SourceDigests&, const Secret*,
                                            const ArchiveCallbacks&, Failure*) { return false; };
        });
        run.dialogs().queue_save_file(run.target());
        run.generate_button()->click();
        QCOMPARE(run.progress.last(), QStringLiteral("[处理中] 完成！ 100/100 (100%)"));
        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].kind, Kind::Error);
        QCOMPARE(boxes[0].text, QStringLiteral("文件生成失败，请查看日志。"));
        QVERIFY(run.log().contains(QStringLiteral("[ERROR] 文件生成失败")));
        QVERIFY(run.status_idle());
        QVERIFY(run.staging_folders().isEmpty());
    }

    void source_lost_between_validation_and_copying_data()
    {
        QTest::addColumn<bool>("replaced_by_folder");
        QTest::newRow("removed") << false;
        QTest::newRow("replaced by a folder") << true;
    }
    void source_lost_between_validation_and_copying()
    {
        QFETCH(bool, replaced_by_folder);
        RunFixture run;
        const QString target = run.target();
        const QString word = run.word;
        run.dialogs().queue_save_file(target);
        run.dialogs().on_next_save([word, replaced_by_folder] {
            QFile::remove(word);
            if (replaced_by_folder)
                QDir().mkpath(word);
        });
        run.set_password(PASSWORD);
        run.generate_button()->click();
        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("错误"));
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("生成失败：")), qPrintable(boxes[0].text));
        QVERIFY(boxes[0].text.size() > QStringLiteral("生成失败：").size());
        const QString log = run.log();
        const qsizetype at = log.indexOf(QStringLiteral("[ERROR] 打包异常\n"));
        QVERIFY2(at >= 0, qPrintable(log));
        QVERIFY(log.mid(at).split(QLatin1Char('\n')).value(1).size() > 0); // the details follow
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.fields_emptied());
        QVERIFY(run.status_idle());
        QVERIFY(run.generate_button()->isEnabled());
        // No completion step came, so the run itself took the area away.
        QVERIFY(widgets(run.app()).progress_label->text().isEmpty());
        QVERIFY(!widgets(run.app()).main_stack->contains(widgets(run.app()).progress_frame));
    }

    void closing_the_window_mid_run_ends_it_quietly()
    {
        // The writer runs until the run tells it to stop, as a large package would.
        std::atomic<bool> writer_started{false};
        RunFixture run([&writer_started](AppEnvironment& environment) {
            environment.archive_writer = [&writer_started](const PackageDraft& draft, const QString&,
                                                           const SourceDigests&, const Secret*,
                                                           const ArchiveCallbacks& callbacks, Failure*) {
                write_text_file(draft.path(), "partial");
                writer_started = true;
                while (!callbacks.cancelled())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                QFile::remove(draft.path());
                return false;
            };
        });
        QVERIFY(run.fixture->show());
        const QString target = run.target();
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        run.dialogs().queue_question(true); // the bidder confirms the close
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (writer_started)
                run.fixture->root->close();
        });
        closer.start(10);
        run.generate_button()->click();
        // Only the question before the close; nothing after it.
        QCOMPARE(run.boxes().size(), 1);
        QCOMPARE(run.boxes()[0].title, QStringLiteral("确认退出"));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.fields_emptied());
        QVERIFY(!internals(run.app()).run_in_progress());
    }

    // Closing the window while the package is read back ends the run as
    // closing it while writing does: no box, nothing at the target. A 32 MiB
    // document takes far longer to check than the window takes to close.
    void closing_the_window_while_the_package_is_read_back_data()
    {
        add_codec_rows();
    }

    void closing_the_window_while_the_package_is_read_back()
    {
        QFETCH(ArchiveCodec, codec);
        QFETCH(int, threads);
        std::atomic<bool> reading_back{false};
        std::atomic<bool> stopped_while_reading_back{false};
        std::atomic<bool> written{true};
        RunFixture run([&](AppEnvironment& environment) {
            environment.archive_writer = [&](const PackageDraft& draft, const QString& temp_dir,
                                             const SourceDigests& sources, const Secret* password,
                                             const ArchiveCallbacks& callbacks, Failure* failure) {
                ArchiveOptions options;
                options.source_digests = sources;
                options.codec = codec;
                options.threads = threads;
                options.after_close = [&](const QString&) { reading_back = true; };
                ArchiveCallbacks watched = callbacks;
                watched.cancelled = [&] {
                    const bool cancelled = callbacks.cancelled();
                    if (cancelled && reading_back)
                        stopped_while_reading_back = true;
                    return cancelled;
                };
                written = password ? write_into_draft(draft, temp_dir, password, watched, options, failure)
                                   : write_into_draft(draft, temp_dir, nullptr, watched, options, failure);
                return written.load();
            };
        });
        // Letters at random: literal after literal, the slowest data to inflate.
        QByteArray letters = random_bytes(32 << 20, 7);
        for (char& c : letters)
            c = static_cast<char>('a' + (c & 15));
        DocxParts slow;
        slow.filler = letters;
        QVERIFY(write_docx(run.word, slow));
        QVERIFY(run.fixture->show());
        const QString target = run.target();
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        run.dialogs().queue_question(true);
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (reading_back)
                run.fixture->root->close();
        });
        closer.start(1);
        run.generate_button()->click();

        QVERIFY(stopped_while_reading_back);
        QVERIFY(!written);
        QCOMPARE(run.boxes().size(), 1);
        QCOMPARE(run.boxes()[0].title, QStringLiteral("确认退出"));
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(files_under(run.out), QStringList());
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.fields_emptied());
        QVERIFY(!run.log().contains(QStringLiteral("投标文件校验通过")));
        QVERIFY(!internals(run.app()).run_in_progress());
    }

    // Closing the window during a run asks first. No: the run goes on to
    // its package. Yes: it is cancelled, logged as the bidder's choice, and
    // the question has said where this run had put the file that stood at
    // the chosen path: in the trash, or set aside beside it where the drive
    // has no trash; after Yes a WARNING line says it again, after success
    // the set-aside copy is gone.
    void closing_mid_run_asks_first_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("old_package");
        QTest::addColumn<bool>("trash");
        QTest::newRow("no, nothing stood at the target") << false << false << true;
        QTest::newRow("no, an old package was set aside") << false << true << false;
        QTest::newRow("yes, nothing stood at the target") << true << false << true;
        QTest::newRow("yes, an old package was set aside") << true << true << false;
#ifndef _WIN32
        // The tests' drive has no Recycle Bin under wine.
        QTest::newRow("no, an old package went to the trash") << false << true << true;
        QTest::newRow("yes, an old package went to the trash") << true << true << true;
#endif
    }
    void closing_mid_run_asks_first()
    {
        QFETCH(bool, yes);
        QFETCH(bool, old_package);
        QFETCH(bool, trash);
        std::atomic<bool> writer_started{false};
        std::atomic<bool> carry_on{false};
        RunFixture run([&](AppEnvironment& environment) {
            environment.archive_writer = [&](const PackageDraft& draft, const QString&, const SourceDigests&,
                                             const Secret*, const ArchiveCallbacks& callbacks, Failure* failure) {
                writer_started = true;
                while (!carry_on && !callbacks.cancelled())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (callbacks.cancelled()) {
                    // As the program's writers report a stop on request.
                    failure->description = QStringLiteral("打包已取消");
                    return false;
                }
                return write_text_file(draft.path(), "package");
            };
        });
        QVERIFY(run.fixture->show());
        if (!trash)
            run.without_trash();
        const QString target = run.target();
        if (old_package) {
            QVERIFY(write_text_file(target, "old package"));
            run.dialogs().queue_question(true); // overwrite it
        }
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        run.dialogs().queue_question(yes);
        bool asked = false;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (!writer_started || asked)
                return;
            asked = true;
            run.fixture->root->close();
            carry_on = true; // a refused close lets the writer finish
        });
        closer.start(5);
        run.generate_button()->click();

        QVERIFY(asked);
        const auto boxes = run.boxes();
        const qsizetype question = old_package ? 1 : 0;
        QVERIFY(boxes.size() > question);
        QCOMPARE(boxes[question].kind, ScriptedDialogs::Kind::Question);
        QCOMPARE(boxes[question].title, QStringLiteral("确认退出"));
        QVERIFY(boxes[question].text.contains(QStringLiteral("正在生成的投标文件不会写入")));
        // The question says where the old package went.
        const QString place = run.old_package_place(target);
        QCOMPARE(!place.isEmpty(), old_package);
        if (old_package) {
            QCOMPARE(place.startsWith(run.trash_home), trash);
            QVERIFY2(boxes[question].text.contains(QDir::toNativeSeparators(place)), qPrintable(boxes[question].text));
        }
        QCOMPARE(boxes[question].text.contains(QStringLiteral("原有的同名文件已在本次生成开始时移至回收站")),
                 old_package && trash);
        QCOMPARE(
            boxes[question].text.contains(QStringLiteral("原有的同名文件已在本次生成开始时改名，保留在原文件夹中")),
            old_package && !trash);
        QVERIFY(run.dialogs().all_answers_used());
        if (yes) {
            QCOMPARE(boxes.size(), question + 1);
            QVERIFY(!QFileInfo::exists(target));
            QVERIFY(run.log().contains(QStringLiteral("[WARNING] 用户取消了打包")));
            QVERIFY2(!run.log().contains(QStringLiteral("[ERROR]")), qPrintable(run.log()));
            if (old_package) {
                QCOMPARE(read_all(place), QByteArray("old package"));
                const QString warning = trash ? QStringLiteral("[WARNING] 旧文件现位于回收站: ")
                                              : QStringLiteral("[WARNING] 旧文件已改名保留在: ");
                QVERIFY2(run.log().contains(warning + QDir::toNativeSeparators(place)), qPrintable(run.log()));
            }
        } else {
            QVERIFY(run.fixture->root->isVisible());
            QCOMPARE(boxes.size(), question + 2);
            QCOMPARE(boxes.last().title, QStringLiteral("成功"));
            QCOMPARE(read_all(target), QByteArray("package"));
            QVERIFY(!run.log().contains(QStringLiteral("用户取消了打包")));
            // The trash keeps its copy; the one set aside has served.
            if (old_package)
                QCOMPARE(QFileInfo::exists(place), trash);
            QCOMPARE(files_under(run.out), QStringList{QFileInfo(target).fileName()});
        }
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.fields_emptied());
    }
};

QTEST_MAIN(TestPackageGeneration)
#include "test_package_generation.moc"
