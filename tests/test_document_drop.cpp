// Files dropped onto the window fill the document rows: on the window's
// background and on the entries, the drop cursor's answer (accepted or not,
// and the action), the fields afterwards, validation of a dropped path, and
// a drop in the middle of a run.
#include "app/document_drop.h"
#include "app/encrypted_packer_app.h"
#include "packaging/rules.h"
#include "support/app_fixture.h"
#include "support/app_internals.h"
#include "support/document_fixtures.h"
#include "support/form_probe.h"
#include "support/run_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>
#include <QtTest>

namespace {

const QString TYPED = QStringLiteral("typed by hand");

// What the drop cursor is told at each step of one drag.
struct DragAnswer {
    bool enter_accepted = false;
    Qt::DropAction enter_action = Qt::IgnoreAction;
    bool move_accepted = false;
    Qt::DropAction move_action = Qt::IgnoreAction;
    bool drop_accepted = false;
};

// Drags `mime` in and drops it: through the window, as the platform delivers
// a drag, at the centre of `over`; or straight to `over` itself.
DragAnswer drag_and_drop(QWidget* root, QWidget* over, bool through_window, const QMimeData& mime)
{
    DragAnswer answer;
    QObject* receiver = over;
    QPointF position(over->width() / 2.0, over->height() / 2.0);
    if (through_window) {
        receiver = root->windowHandle();
        position = QPointF(over->mapTo(root, position.toPoint()));
    }
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(position.toPoint(), offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &enter);
    answer.enter_accepted = enter.isAccepted();
    answer.enter_action = enter.dropAction();
    QDragMoveEvent move(position.toPoint(), offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &move);
    answer.move_accepted = move.isAccepted();
    answer.move_action = move.dropAction();
    // Dropped all the same, even where refused: it must change nothing.
    QDropEvent drop(position, offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &drop);
    answer.drop_accepted = drop.isAccepted();
    return answer;
}

QMimeData* files_mime(const QList<QUrl>& urls)
{
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    // File managers offer the names as text too; an entry would insert it.
    QStringList text;
    for (const QUrl& url : urls)
        text << url.toString();
    mime->setText(text.join(QLatin1Char('\n')));
    return mime;
}

// The documents the tests drop, by the names the table uses.
struct Documents {
    Documents()
    {
        for (const QString& name :
             {QStringLiteral("盖章.pdf"), QStringLiteral("other.pdf"), QStringLiteral("SHOUTED.PDF"),
              QStringLiteral("可编辑.docx"), QStringLiteral("second.docx"), QUOTE_FILE_REQUIRED_NAME,
              QStringLiteral("投标报价一览表.DOCX"), QStringLiteral("notes.txt")})
            write_text_file(path(name), "document");
        QDir(dir.path()).mkdir(QStringLiteral("folder.pdf"));
        QFile::link(path(QStringLiteral("盖章.pdf")), path(QStringLiteral("link.pdf")));
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QUrl url(const QString& name) const
    {
        if (name.contains(QStringLiteral("://")))
            return QUrl(name);
        return QUrl::fromLocalFile(path(name));
    }
    QTemporaryDir dir;
};

QWidget* target_widget(EncryptedPackerApp& app, const QString& name)
{
    if (name == "background")
        return find_label(internals(app).main_frame, QStringLiteral("请按下列要求选择需要加密打包的投标文件"));
    if (name == "company entry")
        return internals(app).main_frame->findChildren<QLineEdit*>().at(0);
    if (name == "pdf entry")
        return internals(app).main_frame->findChildren<QLineEdit*>().at(1);
    if (name == "quote entry")
        return internals(app).quote_entry;
    if (name == "password entry")
        return internals(app).pwd_entry;
    return nullptr;
}

} // namespace

class TestDocumentDrop : public QObject {
    Q_OBJECT
private slots:
    void drops_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("bid_auction");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("through_window");
        QTest::addColumn<QStringList>("rows"); // stamped_pdf, editable_word, quote_word afterwards; "" unchanged

        const QString pdf = QStringLiteral("盖章.pdf"), word = QStringLiteral("可编辑.docx");
        const QString quote = QUOTE_FILE_REQUIRED_NAME;
        const QStringList unchanged{"", "", ""};
        QTest::newRow("pdf on the window")
            << QStringList{pdf} << false << "background" << true << QStringList{pdf, "", ""};
        QTest::newRow("a link to a pdf") << QStringList{"link.pdf"} << false << "background" << true
                                         << QStringList{"link.pdf", "", ""};
        QTest::newRow("pdf with capitals")
            << QStringList{"SHOUTED.PDF"} << false << "background" << true << QStringList{"SHOUTED.PDF", "", ""};
        QTest::newRow("docx on the company entry")
            << QStringList{word} << false << "company entry" << true << QStringList{"", word, ""};
        QTest::newRow("quotation sheet on the password entry")
            << QStringList{quote} << false << "password entry" << true << QStringList{"", "", quote};
        QTest::newRow("the sheet's name in capitals is another docx")
            << QStringList{"投标报价一览表.DOCX"} << false << "background" << true
            << QStringList{"", "投标报价一览表.DOCX", ""};
        QTest::newRow("three at once, straight onto the pdf entry")
            << QStringList{quote, word, pdf} << false << "pdf entry" << false << QStringList{pdf, word, quote};
        QTest::newRow("two at once onto the quotation entry")
            << QStringList{pdf, quote} << false << "quote entry" << false << QStringList{pdf, "", quote};
        QTest::newRow("two pdfs are refused")
            << QStringList{pdf, "other.pdf"} << false << "background" << true << unchanged;
        QTest::newRow("two editable documents are refused")
            << QStringList{word, "second.docx"} << false << "background" << true << unchanged;
        QTest::newRow("a file of no row") << QStringList{"notes.txt"} << false << "background" << true << unchanged;
        QTest::newRow("one file of no row spoils the drop")
            << QStringList{pdf, "notes.txt"} << false << "company entry" << true << unchanged;
        QTest::newRow("a folder named like a pdf")
            << QStringList{"folder.pdf"} << false << "background" << true << unchanged;
        QTest::newRow("a file that is not there")
            << QStringList{"missing.pdf"} << false << "pdf entry" << true << unchanged;
        QTest::newRow("a web address") << QStringList{"https://example.com/盖章.pdf"} << false << "background" << true
                                       << unchanged;
        QTest::newRow("a share on another machine")
            << QStringList{"file://server/share/盖章.pdf"} << false << "company entry" << false << unchanged;
        QTest::newRow("bid auction: the sheet has no row")
            << QStringList{quote} << true << "background" << true << unchanged;
        QTest::newRow("bid auction: onto the disabled quotation entry")
            << QStringList{pdf, word} << true << "quote entry" << true << QStringList{pdf, word, ""};
    }
    void drops()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, bid_auction);
        QFETCH(QString, target);
        QFETCH(bool, through_window);
        QFETCH(QStringList, rows);

        Documents documents;
        AppFixture f;
        QVERIFY(f.show());
        EncryptedPackerApp& app = *f.app;
        const QStringList keys = internals(app).file_vars.keys();
        for (const QString& key : keys)
            internals(app).file_vars[key].set(TYPED);
        if (bid_auction)
            internals(app).quote_check_btn->click();
        internals(app).supplier_name.set(QStringLiteral("公司"));
        internals(app).password.set(QStringLiteral("Secret1"));
        QList<QUrl> urls;
        for (const QString& file : files)
            urls << documents.url(file);
        std::unique_ptr<QMimeData> mime(files_mime(urls));

        QWidget* over = target_widget(app, target);
        QVERIFY(over);
        QCOMPARE(over->isEnabled(), !(bid_auction && target == "quote entry"));
        const DragAnswer answer = drag_and_drop(f.root.get(), over, through_window, *mime);

        const bool accepted = rows != QStringList{"", "", ""};
        QCOMPARE(answer.enter_accepted, accepted);
        QCOMPARE(answer.move_accepted, accepted);
        QCOMPARE(answer.drop_accepted, accepted);
        // The paths are copied into the form; the files stay where they are.
        QCOMPARE(answer.enter_action, accepted ? Qt::CopyAction : Qt::IgnoreAction);
        if (accepted)
            QCOMPARE(answer.move_action, Qt::CopyAction);
        for (int i = 0; i < keys.size(); ++i) {
            QString expected = rows[i].isEmpty() ? TYPED : QDir::toNativeSeparators(documents.path(rows[i]));
            if (bid_auction && i == 2)
                expected.clear(); // emptied when the mode began
            QCOMPARE(internals(app).file_vars[keys[i]].get(), expected);
        }
        // No entry took the files' names as text.
        QCOMPARE(internals(app).supplier_name.get(), QStringLiteral("公司"));
        QCOMPARE(internals(app).password.get(), QStringLiteral("Secret1"));
        QVERIFY(f.dialogs.shown().isEmpty());
    }

    void dropped_path_shown_as_a_picker_shows_it()
    {
        Documents documents;
        AppFixture f;
        QVERIFY(f.show());
        std::unique_ptr<QMimeData> mime(files_mime({documents.url(QStringLiteral("盖章.pdf"))}));
        drag_and_drop(f.root.get(), f.root.get(), true, *mime);
        const QString native = QDir::toNativeSeparators(documents.path(QStringLiteral("盖章.pdf")));
        QCOMPARE(target_widget(*f.app, "pdf entry")->property("text").toString(), native);
    }

    void text_without_files_is_left_to_the_entry()
    {
        AppFixture f;
        QVERIFY(f.show());
        QMimeData mime;
        mime.setText(QStringLiteral("拖入的文字"));
        auto* company = static_cast<QLineEdit*>(target_widget(*f.app, "company entry"));
        const DragAnswer answer = drag_and_drop(f.root.get(), company, true, mime);
        QVERIFY(answer.drop_accepted);
        QCOMPARE(internals(*f.app).supplier_name.get(), QStringLiteral("拖入的文字"));
    }

    void validation_reads_a_dropped_path_as_typed_text()
    {
        RunFixture run;
        Documents documents;
        std::unique_ptr<QMimeData> mime(files_mime({documents.url(QStringLiteral("盖章.pdf"))}));
        QVERIFY(run.fixture->show());
        drag_and_drop(run.fixture->root.get(), run.fixture->root.get(), true, *mime);
        const QString dropped = QDir::toNativeSeparators(documents.path(QStringLiteral("盖章.pdf")));
        QCOMPARE(internals(run.app()).file_vars[QStringLiteral("stamped_pdf")].get(), dropped);
        // Gone from the disk after the drop: refused as a typed path would be.
        QVERIFY(QFile::remove(documents.path(QStringLiteral("盖章.pdf"))));
        internals(run.app())._generate_package();
        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("注意"));
        QCOMPARE(boxes[0].text, QStringLiteral("文件不存在：\n") + dropped);
        QVERIFY(run.log().contains(QStringLiteral("[WARNING] 文件不存在: ") + dropped));
    }

    void drop_during_a_run_fills_the_fields_and_leaves_the_run_alone()
    {
        RunFixture run;
        Documents documents;
        QVERIFY(run.fixture->show());
        std::unique_ptr<QMimeData> mime(
            files_mime({documents.url(QStringLiteral("other.pdf")), documents.url(QStringLiteral("second.docx"))}));
        bool dropped = false;
        bool generate_disabled_meanwhile = false;
        // Once the documents are staged, while the package is written.
        QObject::connect(&run.app(), &EncryptedPackerApp::progress_shown, [&](qint64, qint64, const QString& text) {
            if (dropped || !text.contains(QStringLiteral("打包中...")))
                return;
            dropped = true;
            const DragAnswer answer = drag_and_drop(run.fixture->root.get(), run.fixture->root.get(), true, *mime);
            QVERIFY(answer.drop_accepted);
            generate_disabled_meanwhile = !run.generate_button()->isEnabled();
        });
        const QString target = run.target();
        run.dialogs().queue_save_file(target);
        internals(run.app())._generate_package();

        QVERIFY(dropped);
        QVERIFY(generate_disabled_meanwhile);
        QCOMPARE(internals(run.app()).file_vars[QStringLiteral("stamped_pdf")].get(),
                 QDir::toNativeSeparators(documents.path(QStringLiteral("other.pdf"))));
        QCOMPARE(internals(run.app()).file_vars[QStringLiteral("editable_word")].get(),
                 QDir::toNativeSeparators(documents.path(QStringLiteral("second.docx"))));
        // One run, to its end, of the documents it had staged.
        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("成功"));
        QVERIFY(run.dialogs().all_answers_used());
        const QList<PackageEntry> entries = read_package(target, QString());
        QCOMPARE(entries.size(), 3);
        QList<QByteArray> contents;
        for (const PackageEntry& entry : entries)
            contents << entry.content;
        for (const QString& staged : {run.pdf, run.word, run.quote})
            QVERIFY(contents.contains(read_all(staged)));
        QVERIFY(run.generate_button()->isEnabled());
        QVERIFY(run.status_idle());
    }
};

QTEST_MAIN(TestDocumentDrop)
#include "test_document_drop.moc"
