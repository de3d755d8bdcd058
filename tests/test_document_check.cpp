// The look inside the documents before packing: what each kind of broken
// document is reported as, that clean ones pass unseen, and how the
// bidder's answer to the question ends or continues the run.

#include "packaging/documents/document_check.h"
#include "packaging/input/rules.h"
#include "support/core/document_fixtures.h"
#include "support/core/real_documents.h"
#include "support/window/app_internals.h"
#include "support/window/run_fixture.h"
#include "support/window/window_widgets.h"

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

// The offset after "startxref" replaced by what `offset` makes of it.
bool rewrite_cross_reference(const QString& path, const std::function<QByteArray(const QByteArray&)>& offset)
{
    QByteArray bytes = read_all(path);
    const qsizetype at = bytes.lastIndexOf("startxref\n");
    if (at < 0)
        return false;
    const qsizetype number = at + 10;
    const qsizetype end = bytes.indexOf('\n', number);
    bytes.replace(number, end - number, offset(bytes.mid(number, end - number)));
    return write_text_file(path, bytes);
}

// The offset after "startxref" made to point at the start of the file.
bool damage_cross_reference(const QString& path)
{
    return rewrite_cross_reference(path, [](const QByteArray& old) { return QByteArray(old.size(), '0'); });
}

// The offset after "startxref" moved by `delta` bytes, as a tool that
// rewrites a line ending or two leaves it.
bool shift_cross_reference(const QString& path, int delta)
{
    return rewrite_cross_reference(
        path, [delta](const QByteArray& old) { return QByteArray::number(old.toLongLong() + delta); });
}

bool add_around(const QString& path, const QByteArray& before, const QByteArray& after)
{
    return write_text_file(path, before + read_all(path) + after);
}

// What a mail gateway or a web server's error page leaves after a download.
const QByteArray TRAILING_PAGE = "<html><body>" + repeated_text(QStringLiteral("<p>已检查，未发现病毒。</p>\n"), 5000)
                                 + "</body></html>\n";

bool zero_middle(const QString& path, qsizetype size)
{
    QByteArray bytes = read_all(path);
    if (bytes.size() < 3 * size)
        return false;
    bytes.replace((bytes.size() - size) / 2, size, QByteArray(size, '\0'));
    return write_text_file(path, bytes);
}

bool replace_every(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QByteArray bytes = read_all(path);
    if (!bytes.contains(from) || from.size() != to.size())
        return false;
    return write_text_file(path, bytes.replace(from, to));
}

// The first member's local header given another time than the central
// directory's, as Word itself writes some packages.
bool change_local_time(const QString& path)
{
    QByteArray bytes = read_all(path);
    if (!bytes.startsWith("PK\x03\x04"))
        return false;
    bytes[10] = static_cast<char>(bytes[10] ^ 0x21); // the minutes and seconds of the modification time
    return write_text_file(path, bytes);
}

// A package re-zipped by a zip tool, kept as the tool wrote it.
bool copy_rezipped(const QString& name, const QString& path)
{
    return QFile::copy(QStringLiteral(":/documents/") + name, path);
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
        // Readers rebuild the table unasked, and so does the check.
        QTest::newRow("pdf, cross-reference offset lost")
            << true << Maker([](const QString& p) { return write_pdf(p) && damage_cross_reference(p); })
            << QStringList();
        QTest::newRow("pdf, 2 KB of zeros after its end")
            << true << Maker([](const QString& p) { return write_pdf(p) && add_around(p, {}, QByteArray(2048, '\0')); })
            << QStringList();
        QTest::newRow("pdf, a web page after its end")
            << true << Maker([](const QString& p) { return write_pdf(p) && add_around(p, {}, TRAILING_PAGE); })
            << QStringList();
        QTest::newRow("pdf with object streams, a web page after its end") << true << Maker([](const QString& p) {
            PdfParts parts;
            parts.object_streams = true;
            return write_pdf(p, parts) && add_around(p, {}, TRAILING_PAGE);
        }) << QStringList();
        QTest::newRow("pdf, startxref 3 bytes off")
            << true << Maker([](const QString& p) { return write_pdf(p) && shift_cross_reference(p, 3); })
            << QStringList();
        QTest::newRow("pdf, 4 KB before its header")
            << true << Maker([](const QString& p) { return write_pdf(p) && add_around(p, QByteArray(4096, '\0'), {}); })
            << QStringList();
        QTest::newRow("pdf with object streams, 4 KB before its header") << true << Maker([](const QString& p) {
            PdfParts parts;
            parts.object_streams = true;
            return write_pdf(p, parts) && add_around(p, QByteArray(4096, '\0'), {});
        }) << QStringList();
        QTest::newRow("pdf, 16 KB zeroed among the objects its pages use") << true << Maker([](const QString& p) {
            PdfParts parts;
            parts.pages = 300;
            return write_pdf(p, parts) && zero_middle(p, 16 * 1024);
        }) << QStringList{QStringLiteral("已损坏（部分页面的内容无法读取），评标时可能无法打开")};
        QTest::newRow("pdf, page count 0 over a page")
            << true << Maker([](const QString& p) { return write_pdf(p) && replace_bytes(p, "/Count 1", "/Count 0"); })
            << QStringList{QStringLiteral("没有任何页面，评标时看不到内容")};
        QTest::newRow("pdf, only the attachments encrypted")
            << true << Maker([](const QString& p) { return write_pdf(p) && encrypt_attachments_only(p, "open-me"); })
            << QStringList();
        QTest::newRow("pdf, a 128-bit key without its length") << true << Maker([](const QString& p) {
            PdfParts parts = with_passwords("", "owner-secret");
            parts.rc4_encryption = true;
            return write_pdf(p, parts) && replace_bytes(p, "/Length 128", "/Wength 128");
        }) << QStringList{QStringLiteral("加密信息有误（阅读器会要求输入密码），评标时无法打开")};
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
        QTest::newRow("docx, local and central times differ")
            << false << Maker([](const QString& p) { return write_docx(p) && change_local_time(p); }) << QStringList();
        QTest::newRow("docx, data descriptors (zip -fd)") << false << Maker([](const QString& p) {
            return copy_rezipped(QStringLiteral("data_descriptors.docx"), p);
        }) << QStringList();
        QTest::newRow("docx, re-zipped by bsdtar")
            << false << Maker([](const QString& p) { return copy_rezipped(QStringLiteral("bsdtar.docx"), p); })
            << QStringList();
        QTest::newRow("docx, BZip2 members")
            << false << Maker([](const QString& p) { return copy_rezipped(QStringLiteral("bzip2.docx"), p); })
            << QStringList{
                   QStringLiteral("用了 Word 不支持的压缩或加密方式（可能经其他工具重新打包），评标时可能无法打开")};
        QTest::newRow("docx, styles cut short") << false << Maker([](const QString& p) {
            return write_docx(p, docx_parts([](DocxParts& parts) {
                                  parts.changed_members.insert(
                                      "word/styles.xml", "<?xml version=\"1.0\"?><w:styles xmlns:w=\"urn:w\"><w:st");
                              }));
        }) << QStringList{malformed};
        QTest::newRow("docx, main relationships cut short") << false << Maker([](const QString& p) {
            return write_docx(p, docx_parts([](DocxParts& parts) {
                                  parts.changed_members.insert("word/_rels/document.xml.rels",
                                                               "<?xml version=\"1.0\"?><Relationships");
                              }));
        }) << QStringList{malformed};
        QTest::newRow("docx, settings garbage") << false << Maker([](const QString& p) {
            return write_docx(p, docx_parts([](DocxParts& parts) {
                                  parts.changed_members.insert("word/settings.xml", random_bytes(600, 7));
                              }));
        }) << QStringList{malformed};
        QTest::newRow("docx, styles named but left out") << false << Maker([](const QString& p) {
            return write_docx(p, docx_parts([](DocxParts& parts) { parts.left_out << "word/styles.xml"; }));
        }) << QStringList{QStringLiteral("缺少其中引用的部分（word/styles.xml），评标时可能无法打开")};
        QTest::newRow("docx, two members of one name") << false << Maker([](const QString& p) {
            return write_docx(p) && replace_every(p, "docProps/core.xml", "word/settings.xml");
        }) << QStringList{QStringLiteral("已损坏（其中有重名的部分），评标时可能无法打开")};
        QTest::newRow("docx, a Word package imported whole") << false << Maker([](const QString& p) {
            // An imported chunk's content type is the main part's, as SDKs
            // write it, though it is a package of its own.
            const QString chunk = p + QStringLiteral(".chunk");
            if (!write_docx(chunk))
                return false;
            DocxParts parts;
            parts.changed_members.insert("word/chunk.docx", read_all(chunk));
            parts.changed_members.insert(
                "word/_rels/document.xml.rels",
                "<?xml version=\"1.0\"?><Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/aFChunk\" "
                "Target=\"chunk.docx\"/></Relationships>");
            parts.changed_members.insert(
                "[Content_Types].xml",
                "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"docx\" "
                "ContentType=\""
                    + WORD_MAIN_TYPE + "\"/><Override PartName=\"/word/document.xml\" ContentType=\"" + WORD_MAIN_TYPE
                    + "\"/></Types>");
            return write_docx(p, parts) && QFile::remove(chunk);
        }) << QStringList();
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
        QTest::newRow("docx, a ZIP archive of other files") << false << Maker([](const QString& p) {
            return write_docx(p, docx_parts([](DocxParts& parts) {
                                  parts.left_out = {"[Content_Types].xml", "_rels/.rels"};
                              }));
        }) << QStringList{not_word};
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

    // What the log is told of a PDF that opens, repairs among it.
    void the_facts_of_a_pdf_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::addColumn<QString>("facts");
        QTest::newRow("signed, an owner password") << Maker([](const QString& p) {
            PdfParts parts = with_passwords("", "owner-secret");
            parts.pages = 3;
            parts.signed_fields = 2;
            return write_pdf(p, parts);
        }) << QStringLiteral("版本 1.7, 页数 3, 加密: 仅权限密码 (R6), 已签名的签名域 2, qpdf 警告 0");
        QTest::newRow("its cross-reference table rebuilt")
            << Maker([](const QString& p) { return write_pdf(p) && damage_cross_reference(p); })
            << QStringLiteral("版本 1.3, 页数 1, 加密: 无, 已签名的签名域 0, qpdf 警告 3（首条: file is damaged）");
        QTest::newRow("read from its header on")
            << Maker([](const QString& p) { return write_pdf(p) && add_around(p, QByteArray(4096, '\0'), {}); })
            << QStringLiteral(
                   "版本 1.3, 页数 1, 加密: 无, 已签名的签名域 0, qpdf 警告 0, 文档位于文件的 4096 至 4639 字节");
        QTest::newRow("only the attachments encrypted")
            << Maker([](const QString& p) { return write_pdf(p) && encrypt_attachments_only(p, "open-me"); })
            << QStringLiteral("版本 1.3, 页数 1, 加密: 仅附件加密 (R6), 已签名的签名域 0, qpdf 警告 0");
    }
    void the_facts_of_a_pdf()
    {
        QFETCH(Maker, make);
        QFETCH(QString, facts);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.pdf"));
        QVERIFY(make(path));
        const std::atomic<bool> cancelled{false};
        const DocumentCheckReport report = check_documents({DocumentToCheck{&pdf_slot(), path}}, cancelled);
        QVERIFY(!report.has_problems());
        QCOMPARE(report.documents[0].examination.facts, facts);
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
        run.generate_button()->click();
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
                status_while_asked = widgets(run.app()).status_label->text();
                generate_enabled_while_asked = run.generate_button()->isEnabled();
            }
        });
        run.generate_button()->click();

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
            QCOMPARE(widgets(run.app()).pwd_entry->text(), PASSWORD);
            QCOMPARE(widgets(run.app()).confirm_pwd_entry->text(), PASSWORD);
            QCOMPARE(widgets(run.app()).supplier_entry->text(), QStringLiteral(" ABC "));
            QCOMPARE(widgets(run.app()).document_entry(QStringLiteral("stamped_pdf"))->text(), run.pdf);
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
        QObject::connect(&watcher, &QTimer::timeout, [&] { statuses << widgets(run.app()).status_label->text(); });
        watcher.start(0);
        run.generate_button()->click();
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
        run.generate_button()->click();
        QVERIFY(run.dialogs().shown().isEmpty());
        QVERIFY(run.staging_folders().isEmpty());
        QVERIFY(run.fields_emptied());
        QVERIFY(!internals(run.app()).run_in_progress());
        QVERIFY(QDir(run.out).isEmpty());
    }
};

QTEST_MAIN(TestDocumentCheck)
#include "test_document_check.moc"
