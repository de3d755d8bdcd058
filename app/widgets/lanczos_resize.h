#pragma once

#include <QImage>
#include <QSize>

// Resamples `source` to exactly `size` (the aspect ratio is not kept) with a
// separable Lanczos filter of three lobes, widened by the scale factor when
// shrinking so that every source pixel contributes. Colours are filtered
// premultiplied by alpha, so transparent pixels lend no colour to their
// neighbours. The result is in Format_ARGB32_Premultiplied; a null image
// when `source` is null or `size` is empty.
QImage lanczos_resize(const QImage& source, QSize size);
