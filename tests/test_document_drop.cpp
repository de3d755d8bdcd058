// Files dropped onto the window fill the document rows: on the window's
// background and on the entries, the drop cursor's answer (accepted or not,
// and the action), the fields afterwards, validation of a dropped path, and
// a drop in the middle of a run; every refused drop says why, in a tooltip
// where the files are held and in the status line, which then returns to
// its own text.
#include "app/window/document_drop.h"
#include "app/window/encrypted_packer_app.h"
#include "app/window/form_layout.h"
#include "app/window/status_note.h"
#include "packaging/input/rules.h"
#include "support/core/document_fixtures.h"
#include "support/window/app_fixture.h"
#include "support/window/form_probe.h"
#include "support/window/run_fixture.h"
#include "support/window/window_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>
#include <QUrl>
#include <QWindow>
#include <QtTest>

namespace {

// Put in every document row before a drop, so a row the drop left alone can be told from one it
// filled or emptied.
const QString TYPED = QStringLiteral("typed by hand");

// What the drop cursor is told at each step of one drag.
struct DragAnswer {
    // The defaults read as a refusal. A test that fills this from a callback must therefore prove
    // the callback ran before it trusts a refused answer.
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
    // The position starts as the centre of `over` in its own coordinates. Through the window it
    // has to be mapped to the root's coordinates, because there the window works out which widget
    // lies under the cursor.
    DragAnswer answer;
    QObject* receiver = over;
    QPointF position(over->width() / 2.0, over->height() / 2.0);
    if (through_window) {
        // A widget has a window handle once its native window exists, so the tests show the form
        // before they drag through it.
        receiver = root->windowHandle();
        position = QPointF(over->mapTo(root, position.toPoint()));
    }
    // Copy, move and link are all on offer, as a file manager may do. The answer then matters:
    // drops() requires a taken drag to settle on copy.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // Enter, move and drop are sent in the order of a real drag. The events borrow `mime` without
    // owning it, so it must outlive the whole call.
    QDragEnterEvent enter(position.toPoint(), offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &enter);
    // sendEvent() returns after the receiver has handled the event, so the answer can be read
    // straight from it.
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

// The tooltip's window, while one is shown.
QWidget* shown_tooltip()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
            return widget;
    return nullptr;
}

// A drag through the window as the platform delivers it: in at `path`'s
// first point, moved along the rest, then let go (`dropped`) or taken away.
void drag_along(QWidget* root, const QList<QPoint>& path, bool dropped, const QMimeData& mime)
{
    QWindow* window = root->windowHandle();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(path.first(), offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    for (const QPoint& point : path) {
        QDragMoveEvent move(point, offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
    }
    if (dropped) {
        QDropEvent drop(QPointF(path.last()), offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
    } else {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window, &leave);
    }
}

// The caller owns the result; the tests hold it in a unique_ptr that lives until the drag is over.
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
    // Every file gets the same text, so the cases differ by name and kind, not by content.
    // "missing.pdf" is left out on purpose: the table needs a path with nothing behind it.
    Documents()
    {
        for (const QString& name :
             {QStringLiteral("盖章.pdf"), QStringLiteral("other.pdf"), QStringLiteral("SHOUTED.PDF"),
              QStringLiteral("可编辑.docx"), QStringLiteral("second.docx"), QUOTE_FILE_REQUIRED_NAME,
              QStringLiteral("投标报价一览表.DOCX"), QStringLiteral("投标报价一览表 (1).docx"),
              QStringLiteral("投标报价一览表（2）.docx"), QStringLiteral("投标报价一览表 - 副本.docx"),
              QStringLiteral("投 标报价一览表.docx"), QStringLiteral("投标报价一览表 - 副本 (2).docx"),
              QStringLiteral("ＡＢＣ公司投标报价一览表.docx"), QStringLiteral("notes.txt"),
              QStringLiteral("投标文件.doc")})
            write_text_file(path(name), "document");
        // The name ends like a document, so the extension alone cannot refuse it.
        QDir(dir.path()).mkdir(QStringLiteral("folder.pdf"));
        // The table expects the row to hold the path of link.pdf itself, not that of the document
        // it points to.
        QFile::link(path(QStringLiteral("盖章.pdf")), path(QStringLiteral("link.pdf")));
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QUrl url(const QString& name) const
    {
        // A name with "://" is a complete URL and is used as it stands; "notes.txt" becomes a file
        // URL inside the temporary folder. This lets one table column hold local files, web
        // addresses and network shares.
        if (name.contains(QStringLiteral("://")))
            return QUrl(name);
        return QUrl::fromLocalFile(path(name));
    }
    // The folder and its files are deleted with this object, so it has to live as long as the form
    // may look at the dropped paths.
    QTemporaryDir dir;
};

QWidget* target_widget(EncryptedPackerApp& app, const QString& name)
{
    if (name == "background")
        return find_label(widgets(app).main_frame, QStringLiteral("请按下列要求选择需要加密打包的投标文件"));
    if (name == "company entry")
        return widgets(app).main_frame->findChildren<QLineEdit*>().at(0);
    if (name == "pdf entry")
        return widgets(app).main_frame->findChildren<QLineEdit*>().at(1);
    if (name == "quote entry")
        return widgets(app).quote_entry;
    if (name == "password entry")
        return widgets(app).pwd_entry;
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
        QTest::addColumn<QString>("note");     // why the drop was refused; empty when taken

        const QString pdf = QStringLiteral("盖章.pdf"), word = QStringLiteral("可编辑.docx");
        const QString quote = QUOTE_FILE_REQUIRED_NAME;
        const QStringList unchanged{"", "", ""};
        const QString not_a_document = QStringLiteral("只能拖入 .pdf 或 .docx 文件");
        const QString one_per_row = QStringLiteral("一次只能为每一项拖入一个文件");
        const QString misnamed = QStringLiteral("投标报价一览表的文件名必须为“投标报价一览表.docx”");
        QTest::newRow("pdf on the window")
            << QStringList{pdf} << false << "background" << true << QStringList{pdf, "", ""} << "";
        QTest::newRow("a link to a pdf") << QStringList{"link.pdf"} << false << "background" << true
                                         << QStringList{"link.pdf", "", ""} << "";
        QTest::newRow("pdf with capitals")
            << QStringList{"SHOUTED.PDF"} << false << "background" << true << QStringList{"SHOUTED.PDF", "", ""} << "";
        QTest::newRow("docx on the company entry")
            << QStringList{word} << false << "company entry" << true << QStringList{"", word, ""} << "";
        QTest::newRow("quotation sheet on the password entry")
            << QStringList{quote} << false << "password entry" << true << QStringList{"", "", quote} << "";
        QTest::newRow("three at once, straight onto the pdf entry")
            << QStringList{quote, word, pdf} << false << "pdf entry" << false << QStringList{pdf, word, quote} << "";
        QTest::newRow("two at once onto the quotation entry")
            << QStringList{pdf, quote} << false << "quote entry" << false << QStringList{pdf, "", quote} << "";
        QTest::newRow("two pdfs are refused")
            << QStringList{pdf, "other.pdf"} << false << "background" << true << unchanged << one_per_row;
        QTest::newRow("two editable documents are refused")
            << QStringList{word, "second.docx"} << false << "background" << true << unchanged << one_per_row;
        QTest::newRow("a file of no row")
            << QStringList{"notes.txt"} << false << "background" << true << unchanged << not_a_document;
        QTest::newRow("an old Word document")
            << QStringList{"投标文件.doc"} << false << "pdf entry" << true << unchanged << not_a_document;
        QTest::newRow("one file of no row spoils the drop")
            << QStringList{pdf, "notes.txt"} << false << "company entry" << true << unchanged << not_a_document;
        QTest::newRow("a folder named like a pdf")
            << QStringList{"folder.pdf"} << false << "background" << true << unchanged
            << QStringLiteral("不能拖入文件夹，请拖入 .pdf 或 .docx 文件");
        QTest::newRow("a file that is not there") << QStringList{"missing.pdf"} << false << "pdf entry" << true
                                                  << unchanged << QStringLiteral("找不到拖入的文件");
        QTest::newRow("a web address") << QStringList{"https://example.com/盖章.pdf"} << false << "background" << true
                                       << unchanged << QStringLiteral("只能拖入本机磁盘上的文件");
        QTest::newRow("a share on another machine")
            << QStringList{"file://server/share/盖章.pdf"} << false << "company entry" << false << unchanged
            << QStringLiteral("只能拖入本机磁盘上的文件");
        QTest::newRow("bid auction: the sheet has no row") << QStringList{quote} << true << "background" << true
                                                           << unchanged << QStringLiteral("竞价项目无需投标报价一览表");
        QTest::newRow("bid auction: onto the disabled quotation entry")
            << QStringList{pdf, word} << true << "quote entry" << true << QStringList{pdf, word, ""} << "";
        // The quotation sheet under a name a browser or a file manager gave
        // a second copy is refused, never taken as the editable document.
        for (const char* name : {"投标报价一览表 (1).docx", "投标报价一览表（2）.docx", "投标报价一览表 - 副本.docx",
                                 "投标报价一览表.DOCX", "投 标报价一览表.docx", "投标报价一览表 - 副本 (2).docx"})
            QTest::newRow(qPrintable(QStringLiteral("near name: ") + QString::fromUtf8(name)))
                << QStringList{QString::fromUtf8(name)} << false << "background" << true << unchanged << misnamed;
        QTest::newRow("near name beside the real documents spoils the drop")
            << QStringList{pdf, word, "投标报价一览表 (1).docx"} << false << "background" << true << unchanged
            << misnamed;
        QTest::newRow("a bid document named after the sheet is an editable document")
            << QStringList{"ＡＢＣ公司投标报价一览表.docx"} << false << "background" << true
            << QStringList{"", "ＡＢＣ公司投标报价一览表.docx", ""} << "";
    }
    void drops()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, bid_auction);
        QFETCH(QString, target);
        QFETCH(bool, through_window);
        QFETCH(QStringList, rows);
        QFETCH(QString, note);

        Documents documents;
        AppFixture f;
        QVERIFY(f.show());
        EncryptedPackerApp& app = *f.app;
        const QStringList keys = widgets(app).document_keys();
        for (const QString& key : keys)
            widgets(app).document_entry(key)->setText(TYPED);
        if (bid_auction)
            widgets(app).quote_check_btn->click();
        widgets(app).supplier_entry->setText(QStringLiteral("公司"));
        widgets(app).pwd_entry->setText(QStringLiteral("Secret1"));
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
            QCOMPARE(widgets(app).document_entry(keys[i])->text(), expected);
        }
        // No entry took the files' names as text.
        QCOMPARE(widgets(app).supplier_entry->text(), QStringLiteral("公司"));
        QCOMPARE(widgets(app).pwd_entry->text(), QStringLiteral("Secret1"));
        QVERIFY(f.dialogs.shown().isEmpty());
        // Why, where the bidder looks: at the files and in the status line.
        QCOMPARE(widgets(app).status_label->text(), note.isEmpty() ? form_layout::IDLE_STATUS : note);
        if (!note.isEmpty())
            QCOMPARE(QToolTip::text(), note);
        QToolTip::hideText();
    }

    void refusal_note_gives_way_to_the_status_line()
    {
        Documents documents;
        AppFixture f;
        QVERIFY(f.show());
        std::unique_ptr<QMimeData> mime(files_mime({documents.url(QStringLiteral("notes.txt"))}));
        QLabel* status = widgets(*f.app).status_label;
        const QColor idle_color = status->palette().color(QPalette::WindowText);
        drag_and_drop(f.root.get(), f.root.get(), true, *mime);
        QCOMPARE(status->text(), QStringLiteral("只能拖入 .pdf 或 .docx 文件"));
        QVERIFY(status->palette().color(QPalette::WindowText) != idle_color);
        // Back to its own text and colour once the note has stood its time.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), form_layout::IDLE_STATUS, StatusNote::NOTE_MS * 3);
        QCOMPARE(status->palette().color(QPalette::WindowText), idle_color);
    }

    // The reason stands where the bidder holds the files: where they came
    // in, and where the pointer went with them, to where they were let go.
    void refusal_tooltip_follows_the_files_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("held where they came in") << false << false;
        QTest::newRow("moved and let go") << true << true;
        QTest::newRow("moved and taken away") << true << false;
    }
    void refusal_tooltip_follows_the_files()
    {
        QFETCH(bool, moved);
        QFETCH(bool, dropped);
        Documents documents;
        AppFixture f;
        QVERIFY(f.show());
        std::unique_ptr<QMimeData> mime(files_mime({documents.url(QStringLiteral("notes.txt"))}));
        // Two corners of the window, on its background, far apart.
        const QPoint came_in(f.root->width() - 40, 30);
        const QPoint held(30, f.root->height() - 80);
        QList<QPoint> path{came_in};
        if (moved)
            path << QPoint((came_in + held) / 2) << held;
        drag_along(f.root.get(), path, dropped, *mime);

        QWidget* tip = shown_tooltip();
        QVERIFY(tip);
        QCOMPARE(QToolTip::text(), QStringLiteral("只能拖入 .pdf 或 .docx 文件"));
        const QRect near_tip = tip->geometry().adjusted(-40, -40, 40, 40);
        const QPoint pointer = f.root->mapToGlobal(path.last());
        QVERIFY2(near_tip.contains(pointer), qPrintable(QStringLiteral("tip at (%1, %2), pointer at (%3, %4)")
                                                            .arg(tip->x())
                                                            .arg(tip->y())
                                                            .arg(pointer.x())
                                                            .arg(pointer.y())));
        if (moved)
            QVERIFY(!near_tip.contains(f.root->mapToGlobal(came_in)));
        QToolTip::hideText();
    }

    // A drop the rows take ends the note of an earlier refusal at once: it
    // no longer holds.
    void taken_drop_withdraws_the_refusal()
    {
        Documents documents;
        AppFixture f;
        QVERIFY(f.show());
        QLabel* status = widgets(*f.app).status_label;
        const QColor idle_color = status->palette().color(QPalette::WindowText);
        std::unique_ptr<QMimeData> refused(files_mime({documents.url(QStringLiteral("notes.txt"))}));
        drag_and_drop(f.root.get(), f.root.get(), true, *refused);
        QCOMPARE(status->text(), QStringLiteral("只能拖入 .pdf 或 .docx 文件"));
        std::unique_ptr<QMimeData> taken(files_mime({documents.url(QStringLiteral("盖章.pdf"))}));
        QVERIFY(drag_and_drop(f.root.get(), f.root.get(), true, *taken).drop_accepted);
        QCOMPARE(status->text(), form_layout::IDLE_STATUS);
        QCOMPARE(status->palette().color(QPalette::WindowText), idle_color);
        QTRY_VERIFY(!shown_tooltip());
    }

    // A close right after a refused drop during a run is asked about, as
    // every close during a run is, whether the drag was let go or taken
    // away, with the reason still on the screen; No lets the run finish.
    void close_right_after_a_refused_drop_asks_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("let go") << true;
        QTest::newRow("taken away") << false;
    }
    void close_right_after_a_refused_drop_asks()
    {
        QFETCH(bool, dropped);
        RunFixture run;
        Documents documents;
        QVERIFY(run.fixture->show());
        std::unique_ptr<QMimeData> mime(files_mime({documents.url(QStringLiteral("other.pdf"))}));
        QWidget* root = run.fixture->root.get();
        bool closed = false;
        bool tip_shown = false;
        QObject::connect(&run.app(), &EncryptedPackerApp::progress_shown, [&](qint64, qint64, const QString& text) {
            if (closed || !text.contains(QStringLiteral("打包中...")))
                return;
            closed = true;
            drag_along(root, {QPoint(root->width() - 40, 30), QPoint(30, root->height() - 80)}, dropped, *mime);
            tip_shown = shown_tooltip() != nullptr;
            // The window system's close, as the title bar's button sends it.
            root->windowHandle()->close();
        });
        run.dialogs().queue_save_file(run.target());
        run.dialogs().queue_question(false); // the run goes on
        run.generate_button()->click();

        QVERIFY(closed);
        QVERIFY(tip_shown);
        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].title, QStringLiteral("确认退出"));
        QCOMPARE(boxes[1].title, QStringLiteral("成功"));
        QVERIFY(root->isVisible());
    }

    void dropped_path_shown_as_a_picker_shows_it()
    {
        Documents documents;
        AppFixture f;
        QVERIFY(f.show());
        std::unique_ptr<QMimeData> mime(files_mime({documents.url(QStringLiteral("盖章.pdf"))}));
        drag_and_drop(f.root.get(), f.root.get(), true, *mime);
        const QString native = QDir::toNativeSeparators(documents.path(QStringLiteral("盖章.pdf")));
        // Reads the entry itself rather than the variable behind it, so this covers what the
        // bidder sees. The property is used because target_widget() returns a plain QWidget.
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
        QCOMPARE(widgets(*f.app).supplier_entry->text(), QStringLiteral("拖入的文字"));
    }

    void validation_reads_a_dropped_path_as_typed_text()
    {
        RunFixture run;
        Documents documents;
        std::unique_ptr<QMimeData> mime(files_mime({documents.url(QStringLiteral("盖章.pdf"))}));
        QVERIFY(run.fixture->show());
        drag_and_drop(run.fixture->root.get(), run.fixture->root.get(), true, *mime);
        const QString dropped = QDir::toNativeSeparators(documents.path(QStringLiteral("盖章.pdf")));
        QCOMPARE(widgets(run.app()).document_entry(QStringLiteral("stamped_pdf"))->text(), dropped);
        // Gone from the disk after the drop: refused as a typed path would be.
        QVERIFY(QFile::remove(documents.path(QStringLiteral("盖章.pdf"))));
        run.generate_button()->click();
        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("注意"));
        QCOMPARE(boxes[0].text, QStringLiteral("文件不存在：\n") + dropped);
        QVERIFY(run.log().contains(QStringLiteral("[WARNING] 文件不存在: ") + dropped));
    }

    void drop_during_a_run_is_refused_and_changes_nothing()
    {
        RunFixture run;
        Documents documents;
        QVERIFY(run.fixture->show());
        std::unique_ptr<QMimeData> mime(
            files_mime({documents.url(QStringLiteral("other.pdf")), documents.url(QStringLiteral("second.docx"))}));
        bool dropped = false;
        DragAnswer answer;
        QString note;
        QString tooltip;
        // Once the documents are staged, while the package is written.
        QObject::connect(&run.app(), &EncryptedPackerApp::progress_shown, [&](qint64, qint64, const QString& text) {
            if (dropped || !text.contains(QStringLiteral("打包中...")))
                return;
            dropped = true;
            answer = drag_and_drop(run.fixture->root.get(), run.fixture->root.get(), true, *mime);
            note = widgets(run.app()).status_label->text();
            tooltip = QToolTip::text();
        });
        const QString target = run.target();
        run.dialogs().queue_save_file(target);
        run.generate_button()->click();

        QVERIFY(dropped);
        QVERIFY(!answer.enter_accepted);
        QVERIFY(!answer.drop_accepted);
        QCOMPARE(answer.enter_action, Qt::IgnoreAction);
        QCOMPARE(note, DROP_REFUSED_DURING_RUN);
        QCOMPARE(tooltip, DROP_REFUSED_DURING_RUN);
        // The form still shows the documents the package holds.
        QCOMPARE(widgets(run.app()).document_entry(QStringLiteral("stamped_pdf"))->text(), run.pdf);
        QCOMPARE(widgets(run.app()).document_entry(QStringLiteral("editable_word"))->text(), run.word);
        const auto boxes = run.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("成功"));
        QVERIFY(run.dialogs().all_answers_used());
        QVERIFY(run.generate_button()->isEnabled());
        QVERIFY(run.status_idle());

        // After the run the same drop is taken.
        answer = drag_and_drop(run.fixture->root.get(), run.fixture->root.get(), true, *mime);
        QVERIFY(answer.drop_accepted);
        QCOMPARE(widgets(run.app()).document_entry(QStringLiteral("stamped_pdf"))->text(),
                 QDir::toNativeSeparators(documents.path(QStringLiteral("other.pdf"))));
    }
};

// Widgets, tooltips and window events need a full QApplication, which this macro creates before it
// runs the tests.
QTEST_MAIN(TestDocumentDrop)
#include "test_document_drop.moc"
