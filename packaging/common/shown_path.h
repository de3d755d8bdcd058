#pragma once

#include <QString>

// A path as messages and log lines show it: with the system's own
// separators, so a bidder on Windows reads the path as Explorer shows it,
// and with every control character (a line break among them) written as an
// escape such as "\x0a": a name can neither split a log line nor forge one.
QString shown_path(const QString& path);

// The text with its control characters written as escapes alone, its
// separators as they are: a path a log line quotes exactly as given.
QString escaped_controls(const QString& text);
