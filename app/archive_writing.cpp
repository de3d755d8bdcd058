#include "app/encrypted_packer_app.h"

#include "app/background_task.h"
#include "app/packaging_run.h"
#include "packaging/archive_writer.h"
#include "packaging/rules.h"

namespace {

// libzip compresses while it closes the archive, which takes seconds for a
// large bid: the writer runs on a worker thread and each finished entry is
// reported on the UI thread, in order.
bool write_off_ui_thread(EncryptedPackerApp& app, PackagingRun* run, const QString& save_path,
                         const QString& temp_dir, QString* password)
{
    std::atomic<bool> own_cancel{false};
    std::atomic<bool>& cancelled = run ? run->cancelled : own_cancel;
    BackgroundTask task(cancelled);
    const QString message = password ? QStringLiteral("压缩文件中...") : QStringLiteral("打包中...");

    ArchiveCallbacks callbacks;
    callbacks.entry_written = [&task, &app, run, message](int written, int total) {
        task.post([&app, run, message, written, total] {
            if (!run || !run->window_closed)
                app._show_progress(written, total, message);
        });
    };
    callbacks.cancelled = [&cancelled] { return cancelled.load(); };

    const auto& writer = app.archive_writer();
    const bool ok = task.run([&] {
        if (writer)
            return writer(save_path, temp_dir, password, callbacks);
        return password ? write_encrypted_archive(save_path, temp_dir, *password, callbacks)
                        : write_plain_archive(save_path, temp_dir, callbacks);
    });
    if (password)
        secure_clear_strings({password});
    return ok;
}

} // namespace

bool EncryptedPackerApp::_create_encrypted_archive(const QString& save_path, const QString& temp_dir,
                                                   QString& password)
{
    return write_off_ui_thread(*this, run_, save_path, temp_dir, &password);
}

bool EncryptedPackerApp::_create_plain_archive(const QString& save_path, const QString& temp_dir)
{
    return write_off_ui_thread(*this, run_, save_path, temp_dir, nullptr);
}
