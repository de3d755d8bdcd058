#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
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

// The widget of the form's rows found by the tests' name for it: "company
// label", "company entry", "stamped label", "stamped entry", "stamped
// picker", "editable label", "editable entry", "editable picker", "quote
// label", "quote check box", "quote entry", "quote picker", "quote hint",
// "password label", "password box", "password entry", "password eye",
// "confirm label", "confirm box", "confirm entry", "confirm eye", "generate".
QWidget* row_widget(const EncryptedPackerApp& app, const QString& name);

// The space the layout leaves outside `widget`: the margins of the grid
// cell it stands in alone, or, in a box it shares with others, the gaps to
// its left neighbour (or the box's edge), the box's right edge and the box's
// top and bottom edges.
QMargins margins_around(QWidget* widget);

// The widget as it is painted on screen.
QImage render(QWidget* widget);
// "#rrggbb" of a pixel, for readable comparisons.
QString pixel_name(const QImage& image, int x, int y);
