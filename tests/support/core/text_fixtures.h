#pragma once

#include <QByteArray>

// Word-like text from a fixed seed: it compresses well, but not to
// nothing, as the text parts of real documents do.
QByteArray text_bytes(qint64 size, quint64 seed);
