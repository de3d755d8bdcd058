#pragma once

#include "packaging/target/old_target.h"

#include <QString>

#include <optional>

// The question asked when the window is closed while a package is being
// made: the package will not be written, and where the old one now is
// (nothing when none was moved).
QString close_during_run_question(const std::optional<OldPackagePlace>& old_package);
