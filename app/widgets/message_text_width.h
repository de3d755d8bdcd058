#pragma once

#include <QString>

class QFont;

// The width at which a message box lays out `text` so that no paragraph
// ends in a line of one character: `width` itself where none does, else the
// least width above it, up to `widest`, at which none does (`width` when
// even `widest` leaves one). Lines break as a label breaks them.
int message_text_width(const QString& text, const QFont& font, int width, int widest);
