#pragma once

#include <QtGlobal>

class QFont;

// The width of the average character of `font`, in the pixels the form is
// laid out in: the figure the font itself declares (the OS/2 table's
// xAvgCharWidth) at the font's size, so that a width counted in characters
// is the same whichever of the system's font engines draws the text. Falls
// back on the toolkit's own figure for a font that declares none.
qreal average_char_width(const QFont& font);
