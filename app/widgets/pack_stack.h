#pragma once

#include <QList>
#include <QMargins>
#include <QObject>

#include <optional>

class QVBoxLayout;
class QWidget;

// Where an item of a PackStack stands: the space the stack leaves around it,
// and whether it takes the container's full width or keeps its natural
// width, centred.
struct PackOptions {
    QMargins margins; // left, top, right, bottom
    bool stretched = false;

    bool operator==(const PackOptions&) const = default;
};

// A top-to-bottom stack of widgets inside one container, in which an item
// can be taken out and put back at the end or in front of a named sibling.
// Each item sits in a cell of its own that carries its margins; the stack
// leaves no other space between items.
class PackStack : public QObject {
public:
    // Installs the stack's layout on `container`, which owns the stack.
    explicit PackStack(QWidget* container);

    // Adds `widget` (a child of the container) at the end and shows it. A
    // widget already in the stack keeps its place and takes the new options.
    void append(QWidget* widget, const PackOptions& options);
    // Puts `widget` immediately in front of `sibling`, moving it there when
    // it is already in the stack. `sibling` must be in the stack.
    void insert_before(QWidget* sibling, QWidget* widget, const PackOptions& options);
    // Removes `widget` from the stack and hides it; its place and options
    // are forgotten. A widget not in the stack is left as it is.
    void take_out(QWidget* widget);

    bool contains(QWidget* widget) const;
    // The items from top to bottom.
    QList<QWidget*> order() const;
    // The options an item stands with; absent when it is not in the stack.
    std::optional<PackOptions> options_of(QWidget* widget) const;

private:
    int index_of(QWidget* widget) const;
    void insert_at(int index, QWidget* widget, const PackOptions& options);

    QVBoxLayout* layout_ = nullptr;
};
