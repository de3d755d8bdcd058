#pragma once

#include <QString>

// The program's version as the window shows it: the build's project version
// (CMake's project(VERSION)), the one place it is written.
inline const QString VERSION_TEXT = QStringLiteral("v" QELTO_VERSION);
