// Message boxes never leave one character alone on the last line of a
// wrapped paragraph: the width rule on its own, then the real box of an
// error at the end of a failed run ("生成失败：" and the failure), whose
// text is made to end in a lone character at the width the toolkit's own
// box would give it.
#include "app/widgets/message_text_width.h"
#include "app/window/dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <optional>

namespace {

// The last line of each paragraph of `text` wrapped at `width`, as a
// label wraps it.
QStringList last_lines(const QString& text, const QFont& font, int width)
{
    QStringList lasts;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QString last;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            last = paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        lasts << last;
    }
    return lasts;
}

bool lone_character_left(const QString& text, const QFont& font, int width)
{
    for (const QString& last : last_lines(text, font, width))
        if (last.toUcs4().size() == 1)
            return true;
    return false;
}

struct BoxLabel {
    int width = 0;
    QString text;
    QFont font;
};

// The message label of the box that `show` opens, as it stands on screen;
// the box is closed at once.
std::optional<BoxLabel> label_of_box(const std::function<void()>& show)
{
    std::optional<BoxLabel> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || seen || !box->isVisible())
            return;
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            seen = BoxLabel{label->contentsRect().width(), label->text(), label->font()};
        box->reject();
    });
    poll.start(20);
    show();
    return seen;
}

// The failure text of a document that cannot be read, its folder's name
// made as long as makes it end in a lone character at `width`; empty when
// no length up to 80 does.
QString end_of_failed_run(const QFont& font, int width)
{
    for (int length = 1; length <= 80; ++length) {
        const QString text = QStringLiteral("生成失败：无法读取 C:\\") + QString(length, QChar(0x8D44))
                             + QStringLiteral("\\可编辑投标文件.docx: 输入/输出错误");
        if (lone_character_left(text, font, width))
            return text;
    }
    return QString();
}

} // namespace

class TestMessageTextWidth : public QObject {
    Q_OBJECT
private slots:
    void no_lone_last_character_data()
    {
        QTest::addColumn<QString>("text");
        // A full stop never begins a line, so a text ending in one cannot
        // leave it alone; a Chinese character can.
        QTest::newRow("Chinese") << QStringLiteral("生成失败：无法打开这个文件，因为另一个程序正在使用此文件");
        QTest::newRow("a path, then Chinese")
            << QStringLiteral("生成失败：无法读取 C:\\投标资料\\可编辑投标文件.docx: 输入/输出错误");
        QTest::newRow("two paragraphs") << QStringLiteral(
            "生成失败：无法读取 C:\\投标资料\\可编辑投标文件.docx: 输入/输出错误\n请关闭正在使用此文件的程序");
    }
    void no_lone_last_character()
    {
        QFETCH(QString, text);
        const QFont font(QStringLiteral("Microsoft YaHei"), 9);
        int tried = 0;
        // Every width at which the text wraps into a lone character.
        for (int width = 60; width <= 400; ++width) {
            if (!lone_character_left(text, font, width))
                continue;
            ++tried;
            const int widened = message_text_width(text, font, width, 2000);
            QVERIFY(widened > width);
            QVERIFY2(!lone_character_left(text, font, widened), qPrintable(QString::number(widened)));
            // The least widening that does it.
            QVERIFY(lone_character_left(text, font, widened - 1));
        }
        QVERIFY(tried > 0);
    }

    void width_kept_where_nothing_is_alone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::newRow("one line") << QStringLiteral("文件生成失败，请查看日志。") << 1000;
        QTest::newRow("a single character") << QStringLiteral("错") << 5;
        QTest::newRow("empty") << QString() << 100;
    }
    void width_kept_where_nothing_is_alone()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QCOMPARE(message_text_width(text, QFont(QStringLiteral("Microsoft YaHei"), 9), width, 2000), width);
    }

    void width_kept_where_the_room_is_too_small()
    {
        const QFont font(QStringLiteral("Microsoft YaHei"), 9);
        const QString text = QStringLiteral("生成失败：无法打开这个文件，因为另一个程序正在使用此文件");
        for (int width = 60; width <= 400; ++width)
            if (lone_character_left(text, font, width)) {
                QCOMPARE(message_text_width(text, font, width, width), width);
                return;
            }
        QFAIL("no width leaves a lone character");
    }

    // The real error box at the end of a failed run.
    void error_box_leaves_no_lone_character()
    {
        // The width the toolkit's own box gives a long text.
        const auto plain = label_of_box(
            [] { QMessageBox::critical(nullptr, QStringLiteral("错误"), QString(200, QChar(0x5B57))); });
        QVERIFY(plain);
        const QFont font = plain->font;
        const QString text = end_of_failed_run(font, plain->width);
        QVERIFY2(!text.isEmpty(), "no folder name's length ends in a lone character");

        QtDialogService dialogs;
        const auto shown = label_of_box([&] { dialogs.error(nullptr, QStringLiteral("错误"), text); });
        QVERIFY(shown);
        QCOMPARE(shown->text, text);
        QVERIFY2(!lone_character_left(text, shown->font, shown->width),
                 qPrintable(last_lines(text, shown->font, shown->width).join(QLatin1Char('|'))));
    }
};

QTEST_MAIN(TestMessageTextWidth)
#include "test_message_text_width.moc"
