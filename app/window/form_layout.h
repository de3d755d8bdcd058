#pragma once

#include "app/widgets/pack_stack.h"
#include "packaging/input/rules.h"

#include <QString>

// Where the items that leave and re-enter the form's stack stand, shared by
// the form builder and the handlers that take them out and put them back.
namespace form_layout {

inline const PackOptions PWD_FRAME{QMargins(0, 5, 0, 5), true};
inline const PackOptions PWD_HINT{QMargins(0, 3, 0, 2), false};
// First placement, between the status line and the Generate button.
inline const PackOptions PROGRESS_INITIAL{QMargins(10, 2, 10, 0), true};
// While shown, below the version line.
inline const PackOptions PROGRESS_SHOWN{QMargins(10, 10, 10, 0), true};

// The status line between runs; a run sets it back at its end.
inline const QString IDLE_STATUS = QStringLiteral("将创建 ") + QString::fromLatin1(TARGET_EXTENSION)
                                   + QStringLiteral(" 加密文件（AES-256），请勿改变加密文件格式！");
inline const QString IDLE_STATUS_COLOR = QStringLiteral("green");

inline const QString GENERATE_CAPTION = QStringLiteral("生成加密投标文件");
inline const QString EYE_MASKED = QStringLiteral("\U0001F441"); // EYE
inline const QString EYE_CLEAR = QStringLiteral("\U0001F648");  // SEE-NO-EVIL MONKEY
// What pressing an eye button does next, as its tooltip and accessible name.
inline const QString EYE_MASKED_TIP = QStringLiteral("显示密码");
inline const QString EYE_CLEAR_TIP = QStringLiteral("隐藏密码");

} // namespace form_layout
