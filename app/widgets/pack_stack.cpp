#include "app/widgets/pack_stack.h"

#include <QVBoxLayout>
#include <QWidget>

#include <stdexcept>

namespace {

QWidget* widget_of_cell(QLayoutItem* item)
{
    QLayout* cell = item ? item->layout() : nullptr;
    if (!cell || cell->count() == 0)
        return nullptr;
    return cell->itemAt(0)->widget();
}

} // namespace

PackStack::PackStack(QWidget* container)
    : QObject(container)
    , layout_(new QVBoxLayout(container))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

void PackStack::append(QWidget* widget, const PackOptions& options)
{
    const int index = index_of(widget);
    if (index >= 0) {
        // Re-packing in place, as a repeated progress update does.
        delete layout_->takeAt(index);
        insert_at(index, widget, options);
        return;
    }
    insert_at(layout_->count(), widget, options);
}

void PackStack::insert_before(QWidget* sibling, QWidget* widget, const PackOptions& options)
{
    if (index_of(sibling) < 0)
        throw std::invalid_argument("PackStack::insert_before: sibling is not in the stack");
    const int old_index = index_of(widget);
    if (old_index >= 0)
        delete layout_->takeAt(old_index);
    insert_at(index_of(sibling), widget, options);
}

void PackStack::take_out(QWidget* widget)
{
    const int index = index_of(widget);
    if (index < 0)
        return;
    delete layout_->takeAt(index);
    widget->hide();
}

bool PackStack::contains(QWidget* widget) const
{
    return index_of(widget) >= 0;
}

QList<QWidget*> PackStack::order() const
{
    QList<QWidget*> widgets;
    for (int i = 0; i < layout_->count(); ++i)
        widgets << widget_of_cell(layout_->itemAt(i));
    return widgets;
}

std::optional<PackOptions> PackStack::options_of(QWidget* widget) const
{
    const int index = index_of(widget);
    if (index < 0)
        return std::nullopt;
    QLayout* cell = layout_->itemAt(index)->layout();
    const bool centred = cell->itemAt(0)->alignment().testFlag(Qt::AlignHCenter);
    return PackOptions{cell->contentsMargins(), !centred};
}

int PackStack::index_of(QWidget* widget) const
{
    for (int i = 0; i < layout_->count(); ++i)
        if (widget_of_cell(layout_->itemAt(i)) == widget)
            return i;
    return -1;
}

void PackStack::insert_at(int index, QWidget* widget, const PackOptions& options)
{
    // Deleting a cell (takeAt above) leaves the widget itself untouched.
    auto* cell = new QVBoxLayout;
    cell->setContentsMargins(options.margins);
    cell->setSpacing(0);
    cell->addWidget(widget, 0, options.stretched ? Qt::Alignment() : Qt::AlignHCenter);
    layout_->insertLayout(index, cell);
    widget->show();
}
