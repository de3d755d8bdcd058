#include "app/close_during_run.h"

QString close_during_run_question(OldPackage old_package)
{
    QString text = QStringLiteral("正在生成投标文件。现在退出将取消打包，正在生成的投标文件不会写入。");
    if (old_package == OldPackage::in_trash)
        text += QStringLiteral("\n\n保存位置原有的同名文件已在本次生成开始时移至回收站，需要时可从回收站还原。");
    else if (old_package == OldPackage::deleted)
        text += QStringLiteral("\n\n保存位置原有的同名文件已在本次生成开始时删除，退出后它不会恢复。");
    return text + QStringLiteral("\n\n确定要退出吗？");
}
