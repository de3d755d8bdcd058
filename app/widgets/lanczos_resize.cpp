#include "app/widgets/lanczos_resize.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double LOBES = 3.0;

double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos(double x)
{
    if (x <= -LOBES || x >= LOBES)
        return 0.0;
    return sinc(x) * sinc(x / LOBES);
}

// The source pixels and normalised weights that make one output pixel.
struct Tap {
    int first = 0;
    std::vector<double> weights;
};

std::vector<Tap> compute_taps(int in_size, int out_size)
{
    const double scale = double(in_size) / double(out_size);
    const double filter_scale = std::max(scale, 1.0);
    const double support = LOBES * filter_scale;
    std::vector<Tap> taps(out_size);
    for (int out = 0; out < out_size; ++out) {
        const double centre = (out + 0.5) * scale;
        const int first = std::max(0, int(std::floor(centre - support)));
        const int last = std::min(in_size - 1, int(std::ceil(centre + support)));
        Tap& tap = taps[out];
        tap.first = first;
        double sum = 0.0;
        for (int in = first; in <= last; ++in) {
            const double w = lanczos((in + 0.5 - centre) / filter_scale);
            tap.weights.push_back(w);
            sum += w;
        }
        if (sum != 0.0)
            for (double& w : tap.weights)
                w /= sum;
    }
    return taps;
}

struct Pixel {
    double a = 0, r = 0, g = 0, b = 0;
};

int to_channel(double value, int upper)
{
    return std::clamp(int(std::lround(value)), 0, upper);
}

} // namespace

QImage lanczos_resize(const QImage& source, QSize size)
{
    if (source.isNull() || size.isEmpty())
        return QImage();
    const QImage in = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int in_w = in.width();
    const int in_h = in.height();
    const int out_w = size.width();
    const int out_h = size.height();

    // Horizontal pass into an intermediate of out_w x in_h.
    const std::vector<Tap> x_taps = compute_taps(in_w, out_w);
    std::vector<Pixel> between(size_t(out_w) * size_t(in_h));
    for (int y = 0; y < in_h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        for (int x = 0; x < out_w; ++x) {
            const Tap& tap = x_taps[x];
            Pixel sum;
            for (size_t k = 0; k < tap.weights.size(); ++k) {
                const QRgb p = row[tap.first + int(k)];
                const double w = tap.weights[k];
                sum.a += w * qAlpha(p);
                sum.r += w * qRed(p);
                sum.g += w * qGreen(p);
                sum.b += w * qBlue(p);
            }
            between[size_t(y) * out_w + x] = sum;
        }
    }

    // Vertical pass into the result.
    const std::vector<Tap> y_taps = compute_taps(in_h, out_h);
    QImage out(out_w, out_h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out_h; ++y) {
        const Tap& tap = y_taps[y];
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out_w; ++x) {
            Pixel sum;
            for (size_t k = 0; k < tap.weights.size(); ++k) {
                const Pixel& p = between[size_t(tap.first + int(k)) * out_w + x];
                const double w = tap.weights[k];
                sum.a += w * p.a;
                sum.r += w * p.r;
                sum.g += w * p.g;
                sum.b += w * p.b;
            }
            // Ringing may overshoot; a premultiplied colour never exceeds its alpha.
            const int a = to_channel(sum.a, 255);
            row[x] = qRgba(to_channel(sum.r, a), to_channel(sum.g, a), to_channel(sum.b, a), a);
        }
    }
    return out;
}
