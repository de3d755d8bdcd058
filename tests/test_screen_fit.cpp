// The window on common screens: the real window in a process of its own on
// an offscreen screen of a given size, at a given scale factor, with the
// progress area shown. Where the screen has room the window is exactly
// 980 x 760; where it has less, the window fits the screen, fixed in size,
// and every control keeps its size and stays inside, the form centred;
// where it has less room than the form needs, the form scrolls inside the
// window. The heading image is resampled for the screen's pixel ratio.
#include "app/widgets/lanczos_resize.h"
#include "support/core/platform_fixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <optional>

namespace {

QRect rect_of(const QJsonValue& value)
{
    const QJsonArray a = value.toArray();
    return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
}

QSize size_of(const QJsonValue& value)
{
    const QJsonArray a = value.toArray();
    return QSize(a[0].toInt(), a[1].toInt());
}

// Squares of 16 px with hard edges: a resampling that is blown up from
// fewer pixels shows at once.
QImage detailed_icon()
{
    QImage image(256, 256, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, ((x / 16 + y / 16) % 2) ? qRgb(0x1a, 0x3a, 0x6c) : qRgb(0xf0, 0xc0, 0x20));
    return image;
}

struct Shown {
    QJsonObject report;
    QImage heading;
};

// Runs the window driver on a screen of `screen` pixels at `scale`.
std::optional<Shown> show_window(QSize screen, const QString& scale, const QTemporaryDir& dir)
{
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    const QJsonObject screen_config{
        {"name", "screen"}, {"x", 0}, {"y", 0}, {"width", screen.width()}, {"height", screen.height()}};
    file.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{screen_config}}}).toJson());
    file.close();

    QProcess driver;
    // Qt splits the platform's arguments at ':', so on Windows the path goes
    // without its drive, which the driver's working folder supplies.
#ifdef _WIN32
    const QString config_argument = config.mid(config.indexOf(QLatin1Char(':')) + 1);
    driver.setWorkingDirectory(dir.path());
#else
    const QString& config_argument = config;
#endif
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config_argument);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    set_temp_folder(env, dir.path());
    driver.setProcessEnvironment(env);
    const QString heading_png = dir.filePath(QStringLiteral("heading.png"));
    driver.start(qEnvironmentVariable("QELTO_WINDOW_DRIVER"),
                 {QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--heading-png"), heading_png});
    if (!driver.waitForFinished(30000) || driver.exitCode() != 0) {
        qWarning() << driver.readAllStandardError();
        return std::nullopt;
    }
    Shown shown;
    shown.report = QJsonDocument::fromJson(driver.readAllStandardOutput()).object();
    shown.heading = QImage(heading_png).convertToFormat(QImage::Format_ARGB32);
    return shown;
}

// As the progress area shows, it and the status line above it stand in the
// view, the form scrolled as far as needed: the status line wholly, the
// area from its top to its bottom with its left end, where its text and
// bar begin (stretched across a form wider than the window, its right end
// may lie beyond the view's). Once it hides, the view is back where it was.
void check_progress_in_view(const QJsonObject& report)
{
    const QRect viewport = rect_of(report["viewport"]);
    const QRect progress = rect_of(report["progress_shown"]);
    const QString where = QStringLiteral("progress area %1,%2 %3x%4, status line %5,%6, viewport %7,%8 %9x%10")
                              .arg(progress.x())
                              .arg(progress.y())
                              .arg(progress.width())
                              .arg(progress.height())
                              .arg(rect_of(report["status_shown"]).x())
                              .arg(rect_of(report["status_shown"]).y())
                              .arg(viewport.x())
                              .arg(viewport.y())
                              .arg(viewport.width())
                              .arg(viewport.height());
    QVERIFY2(progress.top() >= viewport.top() && progress.bottom() <= viewport.bottom(), qPrintable(where));
    QVERIFY2(viewport.contains(progress.topLeft()), qPrintable(where));
    QVERIFY2(viewport.contains(rect_of(report["status_shown"])), qPrintable(where));
    QCOMPARE(report["view_after_progress"].toInt(), report["view_before_progress"].toInt());
}

} // namespace

class TestScreenFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("QELTO_WINDOW_DRIVER").isEmpty());
        QVERIFY(detailed_icon().save(dir_.filePath(QStringLiteral("qelto.png")), "PNG"));
        // The form and its controls as they stand where the screen has room.
        const auto reference = show_window(QSize(1920, 1080), QStringLiteral("1"), dir_);
        QVERIFY(reference);
        reference_ = reference->report;
        QCOMPARE(size_of(reference_["min"]), QSize(980, 760));
    }

    void window_fits_the_screen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QSize>("window");     // inside the frame
        QTest::addColumn<int>("image_pixels"); // side of the heading image, device pixels
        // A laptop at Windows' usual 150 %: 1280 x 720 left of 1920 x 1080.
        // At a fractional scale the frame's rounding costs two pixels, which
        // keep the frame's last screen pixels on the screen.
        QTest::newRow("1920x1080 at 150%") << QSize(1920, 1080) << "1.5" << QSize(980, 716) << 48;
        QTest::newRow("1366x768 at 100%") << QSize(1366, 768) << "1" << QSize(980, 760) << 32;
        QTest::newRow("1280x720 at 125%") << QSize(1280, 720) << "1.25" << QSize(980, 570) << 40;
        QTest::newRow("1920x1080 at 200%") << QSize(1920, 1080) << "2" << QSize(958, 538) << 64;
        QTest::newRow("1024x600 at 100%") << QSize(1024, 600) << "1" << QSize(980, 596) << 32;
        QTest::newRow("1920x1080 at 100%") << QSize(1920, 1080) << "1" << QSize(980, 760) << 32;
    }
    void window_fits_the_screen()
    {
        QFETCH(QSize, screen);
        QFETCH(QString, scale);
        QFETCH(QSize, window);
        QFETCH(int, image_pixels);
        const auto shown = show_window(screen, scale, dir_);
        QVERIFY(shown);
        const QJsonObject& report = shown->report;

        // Fixed in size, and frame and all inside the screen's available area.
        const QRect client = rect_of(report["client"]);
        QCOMPARE(client.size(), window);
        QCOMPARE(size_of(report["min"]), window);
        QCOMPARE(size_of(report["max"]), window);
        const QRect available = rect_of(report["available"]);
        const QRect frame = rect_of(report["frame"]);
        QVERIFY2(available.contains(frame), qPrintable(QJsonDocument(report).toJson()));
        // Centred in the area, frame and all.
        QVERIFY2(qAbs(frame.center().x() - available.center().x()) <= 1
                     && qAbs(frame.center().y() - available.center().y()) <= 1,
                 qPrintable(QJsonDocument(report).toJson()));

        // The form centred, as large as where the screen has room.
        const QRect form = rect_of(report["form"]);
        QCOMPARE(form.size(), rect_of(reference_["form"]).size());
        QVERIFY(qAbs(form.center().x() - (window.width() - 1) / 2.0) <= 1);
        QVERIFY(qAbs(form.center().y() - (window.height() - 1) / 2.0) <= 1);

        // Every control, the progress area among them, keeps its size and is
        // wholly inside the window.
        const QJsonArray controls = report["controls"].toArray();
        const QJsonArray reference_controls = reference_["controls"].toArray();
        QCOMPARE(controls.size(), reference_controls.size());
        bool progress_seen = false;
        for (qsizetype i = 0; i < controls.size(); ++i) {
            const QJsonObject control = controls[i].toObject();
            const QRect rect = rect_of(control["rect"]);
            const QString what = control["class"].toString() + QLatin1Char(' ') + control["text"].toString();
            QVERIFY2(QRect(QPoint(0, 0), window).contains(rect), qPrintable(what));
            QCOMPARE(rect.size(), rect_of(reference_controls[i].toObject()["rect"]).size());
            progress_seen |= control["text"].toString().startsWith(QStringLiteral("[处理中] "));
        }
        QVERIFY(progress_seen);
        check_progress_in_view(report);

        const QJsonObject image = report["heading_image"].toObject();
        QCOMPARE(size_of(image["device"]), QSize(image_pixels, image_pixels));
        QCOMPARE(image["dpr"].toDouble(), scale.toDouble());
    }

    // Screens whose available area is smaller than the whole form: the
    // window takes the area, and every control, the progress area among
    // them, comes wholly into view when the form is scrolled to it. A title
    // bar of 32 device pixels is taken off the screen's height.
    void form_scrolls_on_a_small_screen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("scale");
        QTest::newRow("1366x768 at 150%") << QSize(1366, 768) << "1.5";
        QTest::newRow("1280x720 at 150%") << QSize(1280, 720) << "1.5";
        QTest::newRow("1920x1080 at 200% under a title bar") << QSize(1920, 1080 - 32) << "2";
    }
    void form_scrolls_on_a_small_screen()
    {
        QFETCH(QSize, screen);
        QFETCH(QString, scale);
        const auto shown = show_window(screen, scale, dir_);
        QVERIFY(shown);
        const QJsonObject& report = shown->report;
        const QString dump = QString::fromUtf8(QJsonDocument(report).toJson());

        const QRect client = rect_of(report["client"]);
        QCOMPARE(size_of(report["min"]), client.size());
        QCOMPARE(size_of(report["max"]), client.size());
        const QRect available = rect_of(report["available"]);
        QVERIFY2(available.contains(rect_of(report["frame"])), qPrintable(dump));
        const QRect viewport = rect_of(report["viewport"]);
        QVERIFY2(QRect(QPoint(0, 0), client.size()).contains(viewport), qPrintable(dump));
        // Where the form is taller than the window, the window has the
        // whole height of the area, but for the frame's rounding.
        const QSize range = size_of(report["scroll_range"]);
        if (range.height() > 0)
            QVERIFY2(rect_of(report["frame"]).height() >= available.height() - 2, qPrintable(dump));
        // Scrolling reaches every part of the form.
        const QSize page = size_of(report["page"]);
        QVERIFY2(page.width() <= viewport.width() + range.width(), qPrintable(dump));
        QVERIFY2(page.height() <= viewport.height() + range.height(), qPrintable(dump));

        const QJsonArray controls = report["controls"].toArray();
        const QJsonArray scrolled = report["scrolled"].toArray();
        const QJsonArray reference_controls = reference_["controls"].toArray();
        QCOMPARE(controls.size(), reference_controls.size());
        QCOMPARE(scrolled.size(), controls.size());
        bool progress_seen = false;
        for (qsizetype i = 0; i < controls.size(); ++i) {
            const QJsonObject control = controls[i].toObject();
            const QString what = control["class"].toString() + QLatin1Char(' ') + control["text"].toString();
            const QRect rect = rect_of(scrolled[i]);
            // A row, or a control stretched across the form, may be wider
            // than the window; the rest come wholly into view.
            if (control["leaf"].toBool())
                QVERIFY2((viewport & rect).size() == rect.size().boundedTo(viewport.size()),
                         qPrintable(
                             what
                             + QStringLiteral(" at %1 in the viewport %2, page %3, scroll range %4")
                                   .arg(QString::fromUtf8(
                                            QJsonDocument(scrolled[i].toArray()).toJson(QJsonDocument::Compact)),
                                        QString::fromUtf8(
                                            QJsonDocument(report["viewport"].toArray()).toJson(QJsonDocument::Compact)),
                                        QString::fromUtf8(
                                            QJsonDocument(report["page"].toArray()).toJson(QJsonDocument::Compact)),
                                        QString::fromUtf8(QJsonDocument(report["scroll_range"].toArray())
                                                              .toJson(QJsonDocument::Compact)))));
            QCOMPARE(rect.size(), rect_of(reference_controls[i].toObject()["rect"]).size());
            progress_seen |= control["text"].toString().startsWith(QStringLiteral("[处理中] "));
        }
        QVERIFY(progress_seen);
        check_progress_in_view(report);
    }

    void heading_image_sharp_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::newRow("150%") << "1.5";
        QTest::newRow("200%") << "2";
    }
    void heading_image_sharp()
    {
        QFETCH(QString, scale);
        const auto shown = show_window(QSize(1920, 1080), scale, dir_);
        QVERIFY(shown);
        const qreal ratio = scale.toDouble();
        const QRect logical = rect_of(shown->report["heading_image"].toObject()["rect"]);
        QCOMPARE(logical.size(), QSize(32, 32));
        // On screen, pixel for pixel, the icon resampled to the screen's
        // pixels, not 32 x 32 pixels blown up.
        const QRect device(qRound(logical.x() * ratio), qRound(logical.y() * ratio), qRound(32 * ratio),
                           qRound(32 * ratio));
        const QImage expected = lanczos_resize(detailed_icon(), device.size()).convertToFormat(QImage::Format_ARGB32);
        const QImage painted = shown->heading.copy(device);
        int worst = 0;
        for (int y = 0; y < device.height(); ++y)
            for (int x = 0; x < device.width(); ++x) {
                const QRgb a = painted.pixel(x, y), b = expected.pixel(x, y);
                worst = std::max(
                    {worst, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))});
            }
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("largest difference %1").arg(worst)));
    }

    void window_fits_under_a_window_manager_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<int>("title_points"); // the title bar's font; 0: the window manager's own
        QTest::newRow("1280x720 at 125%") << QSize(1280, 720) << "1.25" << 0;
        QTest::newRow("1366x768 at 150%") << QSize(1366, 768) << "1.5" << 0;
        QTest::newRow("1280x720 at 150%") << QSize(1280, 720) << "1.5" << 0;
        // A title font of 16 points makes the title bar 32 px high.
        QTest::newRow("1920x1080 at 200% under a 32 px title bar") << QSize(1920, 1080) << "2" << 16;
    }
    void window_fits_under_a_window_manager()
    {
        QFETCH(QSize, screen);
        QFETCH(QString, scale);
        QFETCH(int, title_points);
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            QSKIP("xvfb-run or openbox missing (tools/install_deps.sh installs both)");
        QString config_option;
        if (title_points > 0) {
            const QString config = dir_.filePath(QStringLiteral("openbox.xml"));
            QFile file(config);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                QStringLiteral("<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><theme>"
                               "<font place=\"ActiveWindow\"><size>%1</size></font>"
                               "<font place=\"InactiveWindow\"><size>%1</size></font>"
                               "</theme></openbox_config>\n")
                    .arg(title_points)
                    .toUtf8());
            file.close();
            config_option = QStringLiteral(" --config-file \"%1\"").arg(config);
        }
        // A real X display, where the window manager adds a title bar that
        // the window must leave room for.
        QProcess display;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        set_temp_folder(env, dir_.path());
        env.insert(QStringLiteral("WINDOW_DRIVER"), qEnvironmentVariable("QELTO_WINDOW_DRIVER"));
        env.insert(QStringLiteral("APP_DIR"), dir_.path());
        display.setProcessEnvironment(env);
        display.start(QStringLiteral("xvfb-run"),
                      {QStringLiteral("-a"), QStringLiteral("-s"),
                       QStringLiteral("-screen 0 %1x%2x24").arg(screen.width()).arg(screen.height()),
                       QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("openbox%1 >/dev/null 2>&1 & sleep 1; \"$WINDOW_DRIVER\" --app-dir \"$APP_DIR\"; "
                                      "status=$?; kill $! 2>/dev/null; exit $status")
                           .arg(config_option)});
        QVERIFY(display.waitForFinished(60000));
        QCOMPARE(display.exitCode(), 0);
        const QJsonObject report = QJsonDocument::fromJson(display.readAllStandardOutput()).object();
        const QString dump = QString::fromUtf8(QJsonDocument(report).toJson());
        const QRect frame = rect_of(report["frame"]);
        const QRect client = rect_of(report["client"]);
        QVERIFY2(frame.height() > client.height(), "no title bar: the window manager did not frame the window");
        if (title_points > 0)
            QVERIFY2((client.y() - frame.y()) * scale.toDouble() >= 32, qPrintable(dump));
        QVERIFY2(rect_of(report["available"]).contains(frame), qPrintable(dump));
        QCOMPARE(size_of(report["min"]), client.size());
        QCOMPARE(size_of(report["max"]), client.size());
        QCOMPARE(rect_of(report["form"]).size(), rect_of(reference_["form"]).size());
        // Where the form fits, every control is in view at once; where it
        // does not, the form scrolls and each control comes into view.
        const bool form_fits = size_of(report["scroll_range"]) == QSize(0, 0);
        const QRect viewport = rect_of(report["viewport"]);
        const QJsonArray controls = report["controls"].toArray();
        const QJsonArray scrolled = report["scrolled"].toArray();
        QCOMPARE(scrolled.size(), controls.size());
        for (qsizetype i = 0; i < controls.size(); ++i) {
            const QJsonObject control = controls[i].toObject();
            const QString what = control["class"].toString() + QLatin1Char(' ') + control["text"].toString();
            if (form_fits)
                QVERIFY2(QRect(QPoint(0, 0), client.size()).contains(rect_of(control["rect"])), qPrintable(what));
            const QRect rect = rect_of(scrolled[i]);
            if (control["leaf"].toBool())
                QVERIFY2((viewport & rect).size() == rect.size().boundedTo(viewport.size()), qPrintable(what));
        }
        check_progress_in_view(report);
    }

private:
    QTemporaryDir dir_;
    QJsonObject reference_;
};

QTEST_MAIN(TestScreenFit)
#include "test_screen_fit.moc"
