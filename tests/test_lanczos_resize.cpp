// The Lanczos-3 resampler behind the 32 x 32 heading image.

#include "app/widgets/lanczos_resize.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <numbers>

namespace {

// Checks lanczos_resize() against properties that its result must have and against a slow second
// implementation. random_image() turns a fixed seed into a repeatable source picture, while
// lanczos3() and reference_pixel() compute an output pixel straight from the kernel definition.
// channel_distance() reduces a comparison of two pixels to one number, so a test can demand
// equality or allow one step of rounding. Functions ending in _data feed rows to the test of the
// same name; no state passes between tests.
QImage random_image(QSize size, quint32 seed, bool with_alpha)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           qRgba(random.bounded(256), random.bounded(256), random.bounded(256),
                                 with_alpha ? random.bounded(256) : 255));
    return image;
}

// Outside three units the kernel is zero, which limits how far a source pixel can reach. At zero
// the formula would divide 0 by 0, so the limit value 1 is returned instead. Between the zeros it
// can be negative: lanczos3(1.5) = 3 * (-1) * 1 / 22.2, about -0.135.
double lanczos3(double x)
{
    if (std::abs(x) >= 3.0)
        return 0.0;
    if (x == 0.0)
        return 1.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The filter written out per output pixel over the whole source, without
// separating the passes: each source pixel centre is weighed by the product
// of the two one-dimensional kernels, widened by the scale when shrinking.
QRgb reference_pixel(const QImage& premultiplied, QSize out, int ox, int oy)
{
    const double sx = double(premultiplied.width()) / out.width();
    const double sy = double(premultiplied.height()) / out.height();
    // Shrinking stretches the kernel, enlarging leaves it at its own width. From 48 to 32 pixels
    // sx is 1.5, so the reach is 4.5 source pixels; from 12 to 32 sx is 0.375 and fx stays 1.
    const double fx = std::max(sx, 1.0);
    const double fy = std::max(sy, 1.0);
    // Pixel centres lie at half coordinates on both grids. With sx = 1.5, output column 0 is
    // centred at 0.75 in the source, not at 0.
    const double cx = (ox + 0.5) * sx;
    const double cy = (oy + 0.5) * sy;
    // The sums cover existing source pixels alone, so dividing by them makes the weights total 1
    // even at an edge, where part of the kernel hangs outside the image.
    double sum_wx = 0, sum_wy = 0;
    for (int x = 0; x < premultiplied.width(); ++x)
        sum_wx += lanczos3((x + 0.5 - cx) / fx);
    for (int y = 0; y < premultiplied.height(); ++y)
        sum_wy += lanczos3((y + 0.5 - cy) / fy);
    double a = 0, r = 0, g = 0, b = 0;
    for (int y = 0; y < premultiplied.height(); ++y) {
        const double wy = lanczos3((y + 0.5 - cy) / fy) / sum_wy;
        for (int x = 0; x < premultiplied.width(); ++x) {
            const double w = wy * lanczos3((x + 0.5 - cx) / fx) / sum_wx;
            const QRgb p = premultiplied.pixel(x, y);
            a += w * qAlpha(p);
            r += w * qRed(p);
            g += w * qGreen(p);
            b += w * qBlue(p);
        }
    }
    // Negative lobes can push a sum below 0 or above 255. Colour is limited by the rounded alpha
    // rather than 255, because a premultiplied channel may not exceed its alpha.
    auto channel = [](double v, int upper) { return std::clamp(int(std::lround(v)), 0, upper); };
    const int alpha = channel(a, 255);
    return qRgba(channel(r, alpha), channel(g, alpha), channel(b, alpha), alpha);
}

// The largest difference over the four channels, so one bad channel cannot be averaged away by
// three good ones.
int channel_distance(QRgb p, QRgb q)
{
    return std::max({std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                     std::abs(qBlue(p) - qBlue(q))});
}

} // namespace

class TestLanczosResize : public QObject {
    Q_OBJECT
private slots:
    void size_and_format_data();
    void size_and_format();
    void null_input_or_empty_size();
    void uniform_colour_stays_uniform_data();
    void uniform_colour_stays_uniform();
    void same_size_is_identity();
    void mirroring_commutes();
    void matches_the_filter_written_out_data();
    void matches_the_filter_written_out();
    void transparent_pixels_lend_no_colour();
};

void TestLanczosResize::size_and_format_data()
{
    QTest::addColumn<QSize>("in");
    QTest::addColumn<QSize>("out");
    QTest::newRow("shrink, aspect not kept") << QSize(64, 48) << QSize(32, 32);
    QTest::newRow("enlarge") << QSize(20, 10) << QSize(32, 32);
    // All 1024 output pixels must draw on a single source pixel.
    QTest::newRow("one pixel") << QSize(1, 1) << QSize(32, 32);
    QTest::newRow("to one pixel") << QSize(256, 256) << QSize(1, 1);
}

void TestLanczosResize::size_and_format()
{
    QFETCH(QSize, in);
    QFETCH(QSize, out);
    const QImage result = lanczos_resize(random_image(in, 7, true), out);
    QCOMPARE(result.size(), out);
    QCOMPARE(result.format(), QImage::Format_ARGB32_Premultiplied);
}

void TestLanczosResize::null_input_or_empty_size()
{
    // Both kinds of unusable argument must yield a null image: a null source with a good size, and
    // a good source with a zero width.
    QVERIFY(lanczos_resize(QImage(), QSize(32, 32)).isNull());
    QVERIFY(lanczos_resize(random_image(QSize(4, 4), 1, false), QSize(0, 32)).isNull());
}

void TestLanczosResize::uniform_colour_stays_uniform_data()
{
    QTest::addColumn<QSize>("in");
    QTest::addColumn<QSize>("out");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("opaque, shrink") << QSize(100, 37) << QSize(32, 32) << QColor(10, 200, 77);
    QTest::newRow("opaque, enlarge") << QSize(5, 9) << QSize(32, 32) << QColor(255, 255, 255);
    // Premultiplied, this colour becomes about 100, 50, 25 at alpha 128, so weights that do not
    // total 1 would shift colour and alpha alike.
    QTest::newRow("half transparent, shrink") << QSize(64, 64) << QSize(32, 32) << QColor(200, 100, 50, 128);
}

void TestLanczosResize::uniform_colour_stays_uniform()
{
    QFETCH(QSize, in);
    QFETCH(QSize, out);
    QFETCH(QColor, colour);
    QImage image(in, QImage::Format_ARGB32);
    image.fill(colour);
    const QImage expected = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb want = expected.pixel(0, 0);
    const QImage result = lanczos_resize(image, out);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            QVERIFY2(channel_distance(result.pixel(x, y), want) == 0,
                     qPrintable(QStringLiteral("at %1,%2").arg(x).arg(y)));
}

void TestLanczosResize::same_size_is_identity()
{
    // At scale 1 the distances between centres are whole numbers, where the kernel is 0 except for
    // 1 at distance 0. Each pixel therefore gets its own value back, and exact equality can be
    // asked for.
    const QImage image = random_image(QSize(17, 11), 3, false);
    const QImage result = lanczos_resize(image, image.size());
    QCOMPARE(result, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TestLanczosResize::mirroring_commutes()
{
    const QImage image = random_image(QSize(45, 29), 11, true);
    // Sampling has to be symmetric. Output column 0 is centred at 0.5 * 45 / 32 = 0.703 and column
    // 31 at 44.297, which is 45 - 0.703. A difference of 1 is allowed for rounding.
    const QImage a = lanczos_resize(image.mirrored(true, true), QSize(32, 32));
    const QImage b = lanczos_resize(image, QSize(32, 32)).mirrored(true, true);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            QVERIFY(channel_distance(a.pixel(x, y), b.pixel(x, y)) <= 1);
}

void TestLanczosResize::matches_the_filter_written_out_data()
{
    QTest::addColumn<QSize>("in");
    QTest::addColumn<QSize>("out");
    QTest::newRow("shrink 48x40 to 32x32") << QSize(48, 40) << QSize(32, 32);
    QTest::newRow("shrink 96x20 to 32x32") << QSize(96, 20) << QSize(32, 32);
    QTest::newRow("enlarge 12x9 to 32x32") << QSize(12, 9) << QSize(32, 32);
}

void TestLanczosResize::matches_the_filter_written_out()
{
    QFETCH(QSize, in);
    QFETCH(QSize, out);
    const QImage image = random_image(in, 42, true);
    const QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage result = lanczos_resize(image, out);
    int worst = 0;
    // Steps of 3 keep the cost down, since reference_pixel() walks the whole source for one output
    // pixel.
    for (int y = 0; y < out.height(); y += 3)
        for (int x = 0; x < out.width(); x += 3)
            worst = std::max(worst, channel_distance(result.pixel(x, y), reference_pixel(premultiplied, out, x, y)));
    // Only the rounding of the intermediate may differ.
    QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
}

void TestLanczosResize::transparent_pixels_lend_no_colour()
{
    // Left half fully transparent but with red stored, right half opaque blue.
    QImage image(QSize(40, 40), QImage::Format_ARGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, x < 20 ? qRgba(255, 0, 0, 0) : qRgba(0, 0, 255, 255));
    const QImage result = lanczos_resize(image, QSize(32, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb p = result.pixel(x, y);
            QCOMPARE(qRed(p), 0);
            QVERIFY(qBlue(p) <= qAlpha(p));
        }
    // Column 2 is centred at 2.5 * 1.25 = 3.125 and reaches 3.75 further, to 6.875, well short of
    // the edge at 20. Column 29 reaches down to 33.125, so it sees opaque pixels alone.
    QCOMPARE(qAlpha(result.pixel(2, 16)), 0);
    QCOMPARE(qAlpha(result.pixel(29, 16)), 255);
}

QTEST_GUILESS_MAIN(TestLanczosResize)
#include "test_lanczos_resize.moc"
