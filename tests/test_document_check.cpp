// The look inside the documents before packing: what each kind of broken
// document is reported as, that clean ones pass unseen, and how the
// bidder's answer to the question ends or continues the run.

#include "packaging/document_check.h"
#include "packaging/rules.h"
#include "support/app_internals.h"
#include "support/document_fixtures.h"
#include "support/real_documents.h"
#include "support/run_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

using Kind = ScriptedDialogs::Kind;
using Maker = std::function<bool(const QString& path)>;

const QString PASSWORD = QStringLiteral("Abc123");

bool truncate_to_half(const QString& path)
{
    QFile file(path);
    return file.resize(file.size() / 2);
}

// Replaces the first occurrence of `from` by bytes of the same length.
bool replace_bytes(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QByteArray bytes = read_all(path);
    const qsizetype at = bytes.indexOf(from);
    if (at < 0 || from.size() != to.size())
        return false;
    bytes.replace(at, from.size(), to);
    return write_text_file(path, bytes);
}

// The offset after "startxref" made to point at the start of the file.
bool damage_cross_reference(const QString& path)
{
    QByteArray bytes = read_all(path);
    const qsizetype at = bytes.lastIndexOf("startxref\n");
    if (at < 0)
        return false;
    const qsizetype number = at + 10;
    const qsizetype end = bytes.indexOf('\n', number);
    bytes.replace(number, end - number, QByteArray(end - number, '0'));
    return write_text_file(path, bytes);
}

PdfParts with_passwords(const std::string& user, const std::string& owner)
{
    PdfParts parts;
    parts.user_password = user;
    parts.owner_password = owner;
    return parts;
}

DocxParts docx_parts(const std::function<void(DocxParts&)>& change)
{
    DocxParts parts;
    change(parts);
    return parts;
}

const DocumentSlot& pdf_slot()
{
    return document_slots()[0];
}

const DocumentSlot& word_slot()
{
    return document_slots()[1];
}

} // namespace

Q_DECLARE_METATYPE(Maker)

class TestDocumentCheck : public QObject {
    Q_OBJECT
private slots:
    void each_problem_is_named_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<Maker>("make");
        QTest::addColumn<QStringList>("problems");

        const QString opens_with_password = QStringLiteral("设置了打开密码，评标时可能无法打开");
        const QString not_pdf = QStringLiteral("不是PDF文件（可能是改了扩展名的图片或其他文件），评标时无法打开");
        const QString pdf_broken = QStringLiteral("已损坏（可能下载或复制不完整），评标时无法打开");
        const QString pdf_repaired = QStringLiteral("已损坏（只能经修复后打开），评标时可能无法打开");
        const QString docx_damaged = QStringLiteral("已损坏（可能复制不完整），评标时可能无法打开");
        const QString no_main_part = QStringLiteral("缺少正文部分，评标时无法打开");
        const QString malformed = QStringLiteral("内容格式有误（XML 不完整或有错），评标时可能无法打开");
        const QString not_word = QStringLiteral("不是Word文档（.docx），评标时无法打开");

        QTest::newRow("pdf, clean") << true << Maker([](const QString& p) { return write_pdf(p); }) << QStringList();
        QTest::newRow("pdf, signed, many pages") << true << Maker([](const QString& p) {
            PdfParts parts;
            parts.pages = 40;
            parts.signed_fields = 2;
            return write_pdf(p, parts);
        }) << QStringList();
        QTest::newRow("pdf, owner password only")
            << true << Maker([](const QString& p) { return write_pdf(p, with_passwords("", "owner-secret")); })
            << QStringList();
        QTest::newRow("pdf, open password")
            << true << Maker([](const QString& p) { return write_pdf(p, with_passwords("open-me", "owner-secret")); })
            << QStringList{opens_with_password};
        QTest::newRow("pdf, no pages") << true << Maker([](const QString& p) {
            PdfParts parts;
            parts.pages = 0;
            return write_pdf(p, parts);
        }) << QStringList{QStringLiteral("没有任何页面，评标时看不到内容")};
        QTest::newRow("pdf, cross-reference damaged")
            << true << Maker([](const QString& p) { return write_pdf(p) && damage_cross_reference(p); })
            << QStringList{pdf_repaired};
        QTest::newRow("pdf, truncated") << true << Maker([](const QString& p) {
            PdfParts parts;
            parts.filler_size = 64 * 1024;
            return write_pdf(p, parts) && truncate_to_half(p);
        }) << QStringList{pdf_broken};
        QTest::newRow("pdf, a renamed image") << true << Maker([](const QString& p) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::red);
            return image.save(p, "PNG");
        }) << QStringList{not_pdf};
        QTest::newRow("pdf, a Word package renamed")
            << true << Maker([](const QString& p) { return write_docx(p); }) << QStringList{not_pdf};

        QTest::newRow("docx, clean") << false << Maker([](const QString& p) { return write_docx(p); }) << QStringList();
        QTest::newRow("docx, large") << false
                                     << Maker([](const QString& p) { return write_docx_of_size(p, 3 << 20, 5); })
                                     << QStringList();
        QTest::newRow("docx, a member's bytes changed") << false << Maker([](const QString& p) {
            // The stored filler's bytes lie in the file as they are.
            DocxParts parts;
            parts.filler = repeated_text(QStringLiteral("filler "), 4096);
            return write_docx(p, parts) && replace_bytes(p, "filler filler", "FILLER filler");
        }) << QStringList{docx_damaged};
        QTest::newRow("docx, truncated") << false << Maker([](const QString& p) {
            return write_docx_of_size(p, 256 * 1024, 6) && truncate_to_half(p);
        }) << QStringList{docx_damaged};
        QTest::newRow("docx, no main part") << false << Maker([](const QString& p) {
            return write_docx(p, docx_parts([](DocxParts& parts) { parts.with_main_part = false; }));
        }) << QStringList{no_main_part};
        QTest::newRow("docx, malformed main part") << false << Maker([](const QString& p) {
            return write_docx(
                p, docx_parts([](DocxParts& parts) {
                    parts.main_xml = "<?xml version=\"1.0\"?><w:document xmlns:w=\"urn:w\"><w:body></w:document>";
                }));
        }) << QStringList{malformed};
        QTest::newRow("docx, macro-enabled") << false << Maker([](const QString& p) {
            return write_docx(p, docx_parts([](DocxParts& parts) { parts.main_type = WORD_MACRO_MAIN_TYPE; }));
        }) << QStringList{QStringLiteral("是启用宏的文档（含宏），评标时可能被安全设置拦截")};
        QTest::newRow("docx, a spreadsheet's main part") << false << Maker([](const QString& p) {
            return write_docx(
                p, docx_parts([](DocxParts& parts) {
                    parts.main_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
                }));
        }) << QStringList{not_word};
        QTest::newRow("docx, saved with an open password") << false << Maker([](const QString& p) {
            return write_compound_file(p, {QStringLiteral("EncryptionInfo"), QStringLiteral("EncryptedPackage")});
        }) << QStringList{opens_with_password};
        QTest::newRow("docx, an old .doc renamed") << false << Maker([](const QString& p) {
            return write_compound_file(p, {QStringLiteral("WordDocument"), QStringLiteral("1Table")});
        }) << QStringList{QStringLiteral("是旧版 Word 文档（.doc）改名而来，评标时可能无法打开")};
        QTest::newRow("docx, a PDF renamed")
            << false << Maker([](const QString& p) { return write_pdf(p); }) << QStringList{not_word};
    }
    void each_problem_is_named()
    {
        QFETCH(bool, pdf);
        QFETCH(Maker, make);
        QFETCH(QStringList, problems);
        QTemporaryDir dir;
        const QString path = dir.filePath(pdf ? QStringLiteral("标书.pdf") : QStringLiteral("标书.docx"));
        QVERIFY(make(path));
        const std::atomic<bool> cancelled{false};
        const DocumentCheckReport report = check_documents({DocumentToCheck{pdf ? &pdf_slot() : &word_slot(), path}},
                                                           cancelled);
        QVERIFY(!report.cancelled);
        QCOMPARE(report.documents.size(), 1);
        QCOMPARE(report.documents[0].examination.problems, problems);
        QCOMPARE(report.has_problems(), !problems.isEmpty());
        // A document that opens has its facts for the log.
        if (problems.isEmpty())
            QVERIFY(!report.documents[0].examination.facts.isEmpty());
    }

    void the_facts_of_a_pdf()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.pdf"));
        PdfParts parts = with_passwords("", "owner-secret");
        parts.pages = 3;
        parts.signed_fields = 2;
        QVERIFY(write_pdf(path, parts));
        const std::atomic<bool> cancelled{false};
        const DocumentCheckReport report = check_documents({DocumentToCheck{&pdf_slot(), path}}, cancelled);
        QCOMPARE(report.documents[0].examination.facts,
                 QStringLiteral("版本 1.7, 页数 3, 加密: 仅权限密码 (R6), 已签名的签名域 2, qpdf 警告 0"));
    }

    void the_question_names_each_document()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("盖章.pdf"));
        const QString word = dir.filePath(QStringLiteral("可编辑.docx"));
        const QString quote = dir.filePath(QUOTE_FILE_REQUIRED_NAME);
        QVERIFY(write_pdf(pdf, with_passwords("open-me", "owner")));
        QVERIFY(write_docx(word));
        QVERIFY(write_compound_file(quote, {QStringLiteral("WordDocument")}));
        const std::atomic<bool> cancelled{false};
        const DocumentCheckReport report = check_documents(
            {{&pdf_slot(), pdf}, {&word_slot(), word}, {&document_slots()[2], quote}}, cancelled);
        QCOMPARE(report.question_text(),
                 QStringLiteral("检查发现以下问题：\n\n"
                                "• 盖章版PDF（盖章.pdf）设置了打开密码，评标时可能无法打开\n"
                                "• 投标报价一览表（投标报价一览表.docx）是旧版 Word 文档（.doc）改名而来，"
                                "评标时可能无法打开\n\n"
                                "仍要生成投标文件吗？"));
    }

    void a_cancelled_check_stops_before_the_next_document()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("a.pdf"));
        QVERIFY(write_pdf(pdf));
        const std::atomic<bool> cancelled{true};
        const DocumentCheckReport report = check_documents({{&pdf_slot(), pdf}}, cancelled);
        QVERIFY(report.cancelled);
        QVERIFY(report.documents.isEmpty());
    }

    void clean_documents_pass_without_a_box()
    {
        RunFixture run;
        const QString target = run.target();
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        internals(run.app())._generate_package();
        QCOMPARE(run.boxes().size(), 1);
        QCOMPARE(run.boxes()[0].title, QStringLiteral("成功"));
        QVERIFY(!run.log().contains(QStringLiteral("文件检查")));
    }

    void the_bidders_answer_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("否: the run ends like a refused input") << false;
        QTest::newRow("是: the run goes on to the save dialog") << true;
    }
    void the_bidders_answer()
    {
        QFETCH(bool, yes);
        RunFixture run;
        QVERIFY(write_pdf(run.pdf, with_passwords("open-me", "owner")));
        QVERIFY(write_docx(run.word) && truncate_to_half(run.word));
        const QString target = run.target();
        run.dialogs().queue_question(yes);
        if (yes)
            run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        QString status_while_asked;
        bool generate_enabled_while_asked = false;
        run.dialogs().while_each_box_is_open([&](const ScriptedDialogs::Shown& shown) {
            if (shown.title == QStringLiteral("文件检查")) {
                status_while_asked = internals(run.app()).status_label->text();
                generate_enabled_while_asked = run.generate_button()->isEnabled();
            }
        });
        internals(run.app())._generate_package();

        const QList<ScriptedDialogs::Shown> boxes = run.boxes();
        QVERIFY(!boxes.isEmpty());
        QCOMPARE(boxes[0].kind, Kind::Question);
        QCOMPARE(boxes[0].title, QStringLiteral("文件检查"));
        QVERIFY(boxes[0].text.contains(QStringLiteral("• 盖章版PDF（盖章.pdf）设置了打开密码，评标时可能无法打开")));
        QVERIFY(boxes[0].text.contains(
            QStringLiteral("• 可编辑版Word（可编辑.docx）已损坏（可能复制不完整），评标时可能无法打开")));
        QVERIFY(boxes[0].text.endsWith(QStringLiteral("\n\n仍要生成投标文件吗？")));
        QVERIFY(run.status_idle());
        QVERIFY(status_while_asked != QStringLiteral("正在检查文件..."));
        QVERIFY(generate_enabled_while_asked);
        const QString log = run.log();
        QVERIFY2(log.contains(QStringLiteral("[WARNING] 文件检查发现问题: ") + QDir::toNativeSeparators(run.pdf)),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("[WARNING] 文件检查发现问题: ") + QDir::toNativeSeparators(run.word)));
        QVERIFY(!log.contains(QStringLiteral("[WARNING] 文件检查发现问题: ") + QDir::toNativeSeparators(run.quote)));
        QVERIFY(run.dialogs().all_answers_used());
        if (yes) {
            QCOMPARE(run.dialogs().shown()[1].kind, Kind::SaveFile);
            QCOMPARE(boxes.last().title, QStringLiteral("成功"));
            QVERIFY(QFileInfo::exists(target));
            QVERIFY(run.fields_emptied());
        } else {
            QCOMPARE(run.dialogs().shown().size(), 1); // no save dialog
            QVERIFY(!QFileInfo::exists(target));
            QVERIFY(run.staging_folders().isEmpty());
            QCOMPARE(internals(run.app()).password.get(), PASSWORD);
            QCOMPARE(internals(run.app()).confirm_password.get(), PASSWORD);
            QCOMPARE(internals(run.app()).supplier_name.get(), QStringLiteral(" ABC "));
            QCOMPARE(internals(run.app()).file_vars[QStringLiteral("stamped_pdf")].get(), run.pdf);
            QVERIFY(run.generate_button()->isEnabled());
            QVERIFY(run.progress.isEmpty());
        }
    }

    void the_status_line_tells_of_the_check()
    {
        RunFixture run;
        // A document that takes far longer to check than one turn of the
        // event loop, in which the watcher looks.
        QVERIFY(write_docx_of_size(run.word, 32 << 20, 3));
        run.dialogs().queue_save_file(QString());
        QStringList statuses;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] { statuses << internals(run.app()).status_label->text(); });
        watcher.start(0);
        internals(run.app())._generate_package();
        QVERIFY(statuses.contains(QStringLiteral("正在检查文件...")));
        QVERIFY(run.status_idle());
    }

    // Closing the window while the documents are looked at ends the run
    // there: no box, no save dialog, nothing written.
    void closing_the_window_during_the_check()
    {
        RunFixture run;
        QVERIFY(write_docx_of_size(run.word, 32 << 20, 4));
        QVERIFY(run.fixture->show());
        run.set_password(PASSWORD);
        // The first events processed after the press are those of the
        // check's wait: the window closes while the check runs.
        QTimer::singleShot(0, run.fixture->root.get(), [&] { run.fixture->root->close(); });
        internals(run.app())._generate_package();
        QVERIFY(run.dialogs().shown().isEmpty());
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.fields_emptied());
        QVERIFY(!internals(run.app()).run_in_progress());
        QVERIFY(QDir(run.out).isEmpty());
    }
};

QTEST_MAIN(TestDocumentCheck)
#include "test_document_check.moc"
