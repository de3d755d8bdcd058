#pragma once

// The ordered input checks of the form, as a decision without a window: the
// window shows the refusal's warning and then writes its log line.

#include <QString>

#include <array>
#include <optional>

struct FormInput {
    QString bid_auction;                 // "1": bid-auction mode
    std::array<QString, 3> paths;        // in slot order, as entered
    QString supplier_name;               // as entered
    QString password;                    // as entered
    QString confirm_password;            // as entered
};

struct ValidationDecision {
    bool valid = false;
    // On refusal: the "注意" warning's text and the WARNING line written after
    // the box is dismissed (empty when the check logs nothing).
    QString warning_text;
    QString log_warning;
    // On acceptance.
    std::optional<QString> password;     // absent: a plain package
    QString supplier_name;               // cleaned
};

// The suffix that decides a document's type: from the last dot of the name
// to its end, dots at the start of the name not counting; empty without one.
QString final_suffix(const QString& component);

// Checks 2 to 11; the capability check is the window's.
ValidationDecision decide_validation(const FormInput& input);
