#pragma once

#include <QString>

// Why a step of the core failed: one line for the user, and the lines that
// go into the log below it (where, with which file, what the system said).
struct Failure {
    QString description;
    QString details;
};
