#include "app/window/close_during_run.h"

#include "packaging/common/shown_path.h"

QString close_during_run_question(const std::optional<OldPackagePlace>& old_package)
{
    QString text = QStringLiteral("正在生成投标文件。现在退出将取消打包，正在生成的投标文件不会写入。");
    if (old_package && old_package->in_trash)
        text += QStringLiteral("\n\n保存位置原有的同名文件已在本次生成开始时移至回收站，需要时可从回收站还原：\n")
                + shown_path(old_package->path);
    else if (old_package)
        text += QStringLiteral("\n\n保存位置原有的同名文件已在本次生成开始时改名，保留在原文件夹中：\n")
                + shown_path(old_package->path);
    return text + QStringLiteral("\n\n确定要退出吗？");
}
