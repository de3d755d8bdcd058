// The program's application object, made the way main makes it but with
// Qt's own command-line options on the command line: none of them may change
// the program, and Qt's own words are Chinese.
#include "app/startup/program_application.h"
#include "support/window/app_fixture.h"
#include "support/window/window_widgets.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

class TestProgramApplication : public QObject {
    Q_OBJECT
private slots:
    void toolkit_options_are_ignored()
    {
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        // The platform the environment chose ("offscreen" under CTest, Windows'
        // own under wine), never the "-platform" of the command line.
#ifdef _WIN32
        const QString chosen = QStringLiteral("windows");
#else
        const QString chosen = QStringLiteral("offscreen");
#endif
        QCOMPARE(QGuiApplication::platformName(),
                 qEnvironmentVariable("QT_QPA_PLATFORM", chosen).section(QLatin1Char(':'), 0, 0));
        QVERIFY(qApp->styleSheet().isEmpty());
        QVERIFY2(qApp->style()->name().compare(QStringLiteral("windows"), Qt::CaseInsensitive) != 0,
                 qPrintable(qApp->style()->name()));
    }

    void window_is_neither_mirrored_nor_moved()
    {
        AppFixture f;
        QVERIFY(f.show());
        QWidget& root = *f.root;
        QCOMPARE(root.layoutDirection(), Qt::LeftToRight);
        QCOMPARE(root.windowTitle(), QStringLiteral("Tolvenar投标文件加密打包工具 v1.0"));
        QCOMPARE(root.size(), QSize(980, 760));
        // Mirrored, "竞价" stood over its row's label.
        const QLabel* label = widgets(*f.app).quote_label;
        const QCheckBox* box = widgets(*f.app).quote_check_btn;
        const int label_text_right = label->x() + label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(label_text_right <= box->x(),
                 qPrintable(QStringLiteral("label ends at %1, box starts at %2").arg(label_text_right).arg(box->x())));
    }

    void qt_speaks_chinese()
    {
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    }
};

int main(int argc, char** argv)
{
    // A style sheet that would paint every widget red, were it obeyed.
    QTemporaryDir dir;
    const QString sheet = dir.filePath(QStringLiteral("red.qss"));
    QFile file(sheet);
    if (!file.open(QIODevice::WriteOnly) || file.write("QWidget { background: red; }") < 0)
        return 2;
    file.close();
    QByteArray sheet_path = sheet.toLocal8Bit();
    QByteArray options[] = {"-reverse",      "-style",        "windows",      "-stylesheet",
                            sheet_path,      "-platform",     "minimal",      "-qwindowgeometry",
                            "300x200+10+10", "-qwindowtitle", "another title"};
    std::vector<char*> toolkit_argv{argv[0]};
    for (QByteArray& option : options)
        toolkit_argv.push_back(option.data());
    toolkit_argv.push_back(nullptr);

    ProgramApplication application(static_cast<int>(toolkit_argv.size()) - 1, toolkit_argv.data());
    TestProgramApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_program_application.moc"
