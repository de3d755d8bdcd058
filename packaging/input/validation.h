#pragma once

// The ordered input checks of the form, as a decision without a window: the
// window shows the refusal's warning and then writes its log line.

#include "packaging/input/secret.h"

#include <QString>

#include <array>
#include <optional>

// The password texts share the buffer of their entries (no copy is made);
// the form wipes that buffer when a run ends.
struct FormInput {
    QString bid_auction;          // "1": bid-auction mode
    std::array<QString, 3> paths; // in slot order, as entered
    QString supplier_name;        // as entered
    QString password;             // as entered
    QString confirm_password;     // as entered
};

struct ValidationDecision {
    bool valid = false;
    // On refusal: the "注意" warning's text and the WARNING line written after
    // the box is dismissed (empty when the check logs nothing).
    QString warning_text;
    QString log_warning;
    // On acceptance.
    std::optional<Secret> password; // absent: a plain package
    QString supplier_name;          // cleaned
};

// The suffix that decides a document's type: from the last dot of the name
// to its end, dots at the start of the name not counting; empty without one.
QString final_suffix(const QString& component);

// Every check but the first, whether the AES writer exists, which is the
// window's: it ends the program.
ValidationDecision decide_validation(const FormInput& input);
