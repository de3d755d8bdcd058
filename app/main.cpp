#include "app/startup/capabilities.h"
#include "app/startup/logging.h"
#include "app/startup/program_application.h"
#include "app/startup/running_copies.h"
#include "app/startup/startup.h"
#include "app/startup/termination_watch.h"
#include "app/window/encrypted_packer_app.h"
#include "packaging/common/shown_path.h"
#include "packaging/staging.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    // Start-up, before any window: writes past the file-size limit fail
    // rather than kill, DPI awareness, the log, the capabilities.
    fail_writes_past_size_limit();
    make_process_dpi_aware();
    QTextStream err(stderr);
    QString log_error;
    if (!start_logging(&log_error)) {
        err << log_error << '\n';
        return 1;
    }
    detect_capabilities();

    if (refuse_without_aes_zip(current_capabilities(), err))
        return 1;

    // A run that was killed could not remove its copies of the documents.
    for (const QString& folder : remove_abandoned_staging_folders())
        logger().info(QStringLiteral("已清理残留临时目录: %1").arg(shown_path(folder)));

    const RunningCopy copy(log_dir_path());
    ProgramApplication application(argc, argv);
    QWidget root;
    EncryptedPackerApp packer(&root);
    const TerminationWatch termination([&packer](const QString& cause) { packer.end_on_request(cause); },
                                       [&packer] { packer.wait_for_job_to_stop(); });
    root.show();
    // Shown, the window is placed by the system's own call (ScreenFit); its
    // new position reaches the toolkit with the window system's events.
    QCoreApplication::processEvents();
    copy.offset_window(root);
    return application.exec();
}
