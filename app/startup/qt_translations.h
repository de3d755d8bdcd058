#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

// The folders searched for Qt's own Simplified Chinese texts, in order: a
// `translations` folder beside the program (a self-contained build carries
// its own copy there), then the folder of the installed Qt.
QStringList qt_translation_folders();

// Installs Qt's zh_CN translations on `application`, so that the toolkit's
// own words (the buttons of message boxes, the labels of file dialogs) are
// Chinese like the rest of the program. Returns the file loaded, or an
// empty text when no folder has it; the program then runs with Qt's English
// words.
QString install_qt_translations(QCoreApplication& application);
