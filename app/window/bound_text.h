#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QCheckBox;
class QLineEdit;

// A text value bound to its widget in both directions: the widget shows the
// value, every edit changes the value at once, and setting the value changes
// what the widget shows at once.
class BoundText : public QObject {
    Q_OBJECT
public:
    explicit BoundText(QString initial = QString(), QObject* parent = nullptr);

    QString get() const { return value_; }
    void set(const QString& value);
    // Overwrites the text's storage, which the bound entry shares, and then
    // empties the value and the entry: for the password fields.
    void wipe();

    void bind(QLineEdit* entry);
    // A check box with its own values for ticked and not ticked.
    void bind(QCheckBox* box, const QString& on_value, const QString& off_value);

private:
    QString value_;
    QLineEdit* entry_ = nullptr;
    QCheckBox* box_ = nullptr;
    QString on_value_;
    QString off_value_;
};

// The document path fields, keyed by slot and kept in slot order.
class FileVars {
public:
    BoundText& add(const QString& key);
    BoundText& operator[](const QString& key);
    const BoundText& operator[](const QString& key) const;
    QStringList keys() const;

private:
    std::vector<std::pair<QString, std::unique_ptr<BoundText>>> vars_;
};
