#pragma once

#include <QString>

// The product's name and version as the window shows them, from the
// build's CMakeLists.txt (project(VERSION) and QELTO_PRODUCT_NAME), where
// the Windows resources and installer take them from too.
inline const QString PRODUCT_NAME = QStringLiteral(QELTO_PRODUCT_NAME);
inline const QString VERSION_TEXT = QStringLiteral("v" QELTO_VERSION);
