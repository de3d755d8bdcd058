// Building the application on its window: title, size, background, the
// window icon's routes and their log lines, and the refusal without the AES
// writer.
#include "app/startup/capabilities.h"
#include "app/startup/logging.h"
#include "support/window/app_fixture.h"
#include "support/window/app_internals.h"
#include "support/window/form_probe.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

namespace {

enum class IconFile {
    None,
    Usable,
    Unusable,
    Folder
};

} // namespace

Q_DECLARE_METATYPE(IconFile)

namespace {

QString read_text(const QString& path)
{
    QFile file(path);
    // Text mode: log lines end in CR LF on Windows.
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
}

void place(const QString& dir, const QString& name, IconFile kind)
{
    const QString target = QDir(dir).filePath(name);
    if (kind == IconFile::Usable)
        QFile::copy(QStringLiteral(QELTO_SOURCE_DIR "/resources/") + name, target);
    else if (kind == IconFile::Folder)
        QDir(dir).mkdir(name);
    else if (kind == IconFile::Unusable) {
        QFile file(target);
        file.open(QIODevice::WriteOnly);
        file.write("not an image");
    }
}

} // namespace

class TestAppConstruction : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        log_path_ = log_dir_.filePath(QStringLiteral("app.log"));
        QFile::remove(log_path_);
        QVERIFY(open_log_destination(log_path_, LogLevel::Info));
    }
    void cleanup() { close_log_destination(); }

    void window_is_titled_fixed_and_white()
    {
        AppFixture fixture;
        QWidget& root = *fixture.root;
        QCOMPARE(root.windowTitle(), QStringLiteral("Tolvenar投标文件加密打包工具 v1.0"));
        QCOMPARE(root.size(), QSize(980, 760));
        QCOMPARE(root.minimumSize(), QSize(980, 760));
        QCOMPARE(root.maximumSize(), QSize(980, 760));
        QCOMPARE(root.palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(read_text(log_path_).trimmed().endsWith(QStringLiteral("[INFO] 应用程序启动完成")));
    }

    void icon_routes_data()
    {
        QTest::addColumn<IconFile>("ico");
        QTest::addColumn<IconFile>("png");
        QTest::addColumn<bool>("image_lib");
        QTest::addColumn<QStringList>("log_lines"); // INFO and above, before the start line
        QTest::addColumn<bool>("icon_from_png");
        QTest::addColumn<bool>("icon_set");
        const QString ico_ok = QStringLiteral("[INFO] 窗口图标加载成功 (qelto.ico: setWindowIcon)");
        const QString png_ok = QStringLiteral("[INFO] 窗口图标加载成功 (qelto.png: QImageReader)");
        const QString ico_bad = QStringLiteral("[WARNING] setWindowIcon 失败: ");
        const QString png_bad = QStringLiteral("[WARNING] QImageReader 图标加载失败: ");
        QTest::newRow("ico wins, with image library")
            << IconFile::Usable << IconFile::Usable << true << QStringList{ico_ok} << false << true;
        QTest::newRow("ico wins, without image library")
            << IconFile::Usable << IconFile::Usable << false << QStringList{ico_ok} << false << true;
        QTest::newRow("unusable ico falls back to png")
            << IconFile::Unusable << IconFile::Usable << true << QStringList{ico_bad, png_ok} << true << true;
        QTest::newRow("png without image library: no icon, nothing logged")
            << IconFile::None << IconFile::Usable << false << QStringList{} << false << false;
        // A folder under the icon's name is an icon that failed to load, not a missing one.
        QTest::newRow("folder named qelto.ico falls back to png")
            << IconFile::Folder << IconFile::Usable << true
            << QStringList{ico_bad + QStringLiteral("…") + QDir::toNativeSeparators(QStringLiteral("/qelto.ico"))
                               + QStringLiteral(" 是一个文件夹，不是图像文件"),
                           png_ok}
            << true << true;
        QTest::newRow("folder named qelto.png")
            << IconFile::None << IconFile::Folder << true
            << QStringList{png_bad + QStringLiteral("…") + QDir::toNativeSeparators(QStringLiteral("/qelto.png"))
                           + QStringLiteral(" 是一个文件夹，不是图像文件")}
            << false << false;
        QTest::newRow("neither file") << IconFile::None << IconFile::None << true << QStringList{} << false << false;
        QTest::newRow("neither usable") << IconFile::Unusable << IconFile::Unusable << true
                                        << QStringList{ico_bad, png_bad} << false << false;
    }
    void icon_routes()
    {
        QFETCH(IconFile, ico);
        QFETCH(IconFile, png);
        QFETCH(bool, image_lib);
        QFETCH(QStringList, log_lines);
        QFETCH(bool, icon_from_png);
        QFETCH(bool, icon_set);

        QTemporaryDir app_dir;
        place(app_dir.path(), QStringLiteral("qelto.ico"), ico);
        place(app_dir.path(), QStringLiteral("qelto.png"), png);
        use_app_dir(app_dir.path());
        QApplication::setWindowIcon(QIcon());
        ScriptedDialogs dialogs;
        QWidget root;
        auto app = make_app(&root, dialogs, Capabilities{true, image_lib});
        // The PNG route's icon is also the default of every later window.
        QCOMPARE(!QApplication::windowIcon().isNull(), icon_from_png);
        const QWidget later;
        QCOMPARE(!later.windowIcon().isNull(), icon_from_png);
        QApplication::setWindowIcon(QIcon());

        QStringList lines = read_text(log_path_).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.takeLast().endsWith(QStringLiteral("[INFO] 应用程序启动完成")));
        QCOMPARE(lines.size(), log_lines.size());
        // "…" in an expected line stands for the folder's own path.
        for (int i = 0; i < lines.size(); ++i)
            for (const QString& piece : log_lines[i].split(QStringLiteral("…")))
                QVERIFY2(lines[i].contains(piece), qPrintable(lines[i]));
        QCOMPARE(internals(*app)._icon_img.has_value(), icon_from_png);
        QCOMPARE(root.testAttribute(Qt::WA_SetWindowIcon), icon_set);
        use_app_dir(QString());
    }

    void start_line_comes_when_the_form_is_built()
    {
        QTemporaryDir app_dir;
        use_app_dir(app_dir.path());
        ScriptedDialogs dialogs;
        QWidget root;
        bool start_logged = false;
        bool form_built_then = false;
        watch_log([&](LogLevel, const QString& message) {
            if (message != QStringLiteral("应用程序启动完成"))
                return;
            start_logged = true;
            // The last items the form builds: the Generate button and the version line.
            form_built_then = find_button(&root, QStringLiteral("生成加密投标文件"))
                              && find_label(&root, QStringLiteral("v1.0"))
                              && root.windowTitle() == QStringLiteral("Tolvenar投标文件加密打包工具 v1.0");
        });
        const auto unwatch = qScopeGuard([] { watch_log({}); });
        auto app = make_app(&root, dialogs, Capabilities{true, true});
        QVERIFY(start_logged);
        QVERIFY(form_built_then);
        use_app_dir(QString());
    }

    void refuses_without_the_aes_writer()
    {
        QTemporaryDir app_dir;
        use_app_dir(app_dir.path());
        ScriptedDialogs dialogs;
        QWidget root;
        root.show();
        bool ended = false;
        try {
            make_app(&root, dialogs, Capabilities{false, true});
        } catch (const std::runtime_error& stop) {
            ended = true;
            QCOMPARE(QString::fromUtf8(stop.what()), QStringLiteral("the process would end with status 1"));
        }
        QVERIFY(ended);
        QCOMPARE(dialogs.shown().size(), 1);
        const auto& box = dialogs.shown()[0];
        QCOMPARE(box.kind, ScriptedDialogs::Kind::Error);
        QCOMPARE(box.title, QStringLiteral("缺少依赖"));
        QCOMPARE(box.text, QStringLiteral("未检测到 ") + aes_zip_writer_name()
                               + QStringLiteral(" 加密库，程序无法运行。\n\n")
                               + QStringLiteral("请运行以下命令安装：\n    ") + aes_zip_install_command()
                               + QStringLiteral("\n\n安装后重新启动本程序。"));
        const QString log = read_text(log_path_);
        QVERIFY(log.contains(QStringLiteral("[ERROR] ") + aes_zip_writer_name() + QStringLiteral(" 未安装，无法运行")));
        QVERIFY(!log.contains(QStringLiteral("应用程序启动完成")));
        QVERIFY(!root.isVisible());
        use_app_dir(QString());
    }

private:
    QTemporaryDir log_dir_;
    QString log_path_;
};

QTEST_MAIN(TestAppConstruction)
#include "test_app_construction.moc"
