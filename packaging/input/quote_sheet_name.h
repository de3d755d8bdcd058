#pragma once

#include <QString>

// Whether a file name is the quotation sheet's prescribed name in another
// form: the same once letter case, full-width and half-width forms and
// whitespace are ignored and the marks that browsers and file managers add
// to a second copy are taken off the end of the stem ("(1)", "（2）",
// " - 副本"), but not exactly QUOTE_FILE_REQUIRED_NAME. Such a file is the
// quotation sheet under a name the tender does not accept, never an
// editable bid document.
bool is_misnamed_quote_sheet(const QString& file_name);
