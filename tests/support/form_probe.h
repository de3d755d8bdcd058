#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

class EncryptedPackerApp;
class QLabel;
class QPushButton;
class QWidget;

// Finds the form's items by the names the tests use for them: "heading",
// "instruction", "company row", "document rows", "password row",
// "password hint", "status line", "progress area", "generate", "version".
// Items held by no member are found by their text.
QWidget* form_item(const EncryptedPackerApp& app, const QString& name);

// The names of the items of the main container's stack, top to bottom;
// "?" for an item that has no name.
QStringList stack_names(const EncryptedPackerApp& app);

// The label or push button below `ancestor` that shows exactly `text`.
QLabel* find_label(QWidget* ancestor, const QString& text);
QPushButton* find_button(QWidget* ancestor, const QString& text);

// The widget as it is painted on screen.
QImage render(QWidget* widget);
// "#rrggbb" of a pixel, for readable comparisons.
QString pixel_name(const QImage& image, int x, int y);
