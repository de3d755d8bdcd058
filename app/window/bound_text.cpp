#include "app/window/bound_text.h"

#include <QCheckBox>
#include <QLineEdit>

#include "packaging/input/secret.h"

#include <stdexcept>

BoundText::BoundText(QString initial, QObject* parent)
    : QObject(parent)
    , value_(std::move(initial))
{
}

void BoundText::set(const QString& value)
{
    value_ = value;
    if (entry_ && entry_->text() != value_)
        entry_->setText(value_);
    if (box_) {
        const bool ticked = value_ == on_value_;
        if (box_->isChecked() != ticked)
            box_->setChecked(ticked);
    }
}

void BoundText::wipe()
{
    // The value and the entry's text share one buffer (implicit sharing);
    // both are emptied right after, so it is overwritten in place for all of
    // its holders.
    overwrite_shared_text(value_);
    set(QString());
}

void BoundText::bind(QLineEdit* entry)
{
    entry_ = entry;
    entry_->setText(value_);
    // textEdited follows the user only; programmatic changes come from set().
    connect(entry_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text != value_)
            value_ = text;
    });
}

void BoundText::bind(QCheckBox* box, const QString& on_value, const QString& off_value)
{
    box_ = box;
    on_value_ = on_value;
    off_value_ = off_value;
    box_->setChecked(value_ == on_value_);
    // Connected before the box's handler, so the value is set when it runs.
    connect(box_, &QCheckBox::toggled, this, [this](bool ticked) {
        const QString value = ticked ? on_value_ : off_value_;
        value_ = value;
    });
}

BoundText& FileVars::add(const QString& key)
{
    vars_.emplace_back(key, std::make_unique<BoundText>());
    return *vars_.back().second;
}

BoundText& FileVars::operator[](const QString& key)
{
    for (auto& [k, var] : vars_)
        if (k == key)
            return *var;
    throw std::out_of_range("no document slot " + key.toStdString());
}

const BoundText& FileVars::operator[](const QString& key) const
{
    for (const auto& [k, var] : vars_)
        if (k == key)
            return *var;
    throw std::out_of_range("no document slot " + key.toStdString());
}

QStringList FileVars::keys() const
{
    QStringList result;
    for (const auto& entry : vars_)
        result << entry.first;
    return result;
}
