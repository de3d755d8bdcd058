#pragma once

#include "app/startup/capabilities.h"
#include "app/window/bound_text.h"
#include "app/window/dialogs.h"
#include "app/window/run_view.h"
#include "packaging/input/rules.h"
#include "packaging/input/validation.h"
#include "packaging/packaging_job.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;
class PackStack;
class ProgressCanvas;
class FormHold;
class PackagingRun;
class StatusNote;

// What the application needs from its surroundings; tests replace each.
struct AppEnvironment {
    Capabilities capabilities = current_capabilities();
    DialogService* dialogs = nullptr; // nullptr: the real Qt dialogs
    // Ends the process; must not return. Tests throw from it instead.
    std::function<void(int)> exit_process;
    // Writes the package from the staging folder (password null: plain).
    // Empty: the program's archive writers. Tests put a writer of their own
    // here to make packages of an exact size or a failing writer.
    ArchiveWriter archive_writer;
};

// The one window of the program: the form, its handlers, and the packaging
// run's dialogue with the user. Everything runs on the UI thread; the run's
// file work is the packaging job's, on a worker thread, while this thread
// keeps the window alive.
class EncryptedPackerApp : public QObject, private RunView {
    Q_OBJECT
public:
    static constexpr const char* BORDER_COLOR = "#2c3e50";
    static constexpr int BORDER_WIDTH = 1;
    static constexpr const char* BG_WHITE = "white";
    static constexpr const char* ACCENT_COLOR = "#1a3a6c";
    static constexpr const char* SUCCESS_COLOR = "#28a745";

    // Builds the window on `root` (title, size, icon, the form), which it
    // does not own; `root` must outlive it.
    explicit EncryptedPackerApp(QWidget* root, AppEnvironment environment = {});
    ~EncryptedPackerApp() override;

    // The window it was built on; its widgets carry object names.
    QWidget* window() const { return root; }

    // The system ends the program (a logout, a shutdown, a termination;
    // `cause` names it): a run is cancelled as the close question's Yes
    // cancels it, every open box is closed unanswered and the window with
    // them.
    void end_on_request(const QString& cause);
    // Waits, processing events, until the job of a run in progress has
    // stopped and removed what it wrote.
    void wait_for_job_to_stop();

signals:
    // Each progress update, as shown; the run's progress can be followed.
    void progress_shown(qint64 current, qint64 total, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct AppInternals; // the tests' view of the form and its handlers

    // Run feedback, as the run shows it (RunView).
    void _show_progress(qint64 current, qint64 total, const QString& message = QString()) override;
    // Within an entry the bar follows the bytes written.
    void _show_progress_within(qint64 current, qint64 total, double share, const QString& message) override;
    void _show_progress_bar(qint64 current, qint64 total, qint64 pct, const QString& message, qint64 fill_w);
    void _hide_progress() override;
    bool bid_auction_mode() const override;
    QString document_path(const DocumentSlot& slot) const override;
    QObject* timer_owner() override { return this; }
    void _disable_generate_btn();
    void _enable_generate_btn();
    void _set_generate_enabled(bool enabled);
    QList<QPushButton*> _all_button_descendants(QWidget* widget) const;
    void _clear_sensitive_data();

    // Form interaction.
    void _select_pdf();
    void _select_word1();
    void _select_word2();
    void _on_bid_auction_toggle();

    // The packaging run: the Generate button's handler.
    void _generate_package();
    // True while a packaging run is under way.
    bool run_in_progress() const { return run_ != nullptr; }

    QWidget* root = nullptr;
    std::optional<QPixmap> _icon_img;

    // Form fields.
    BoundText supplier_name;
    FileVars file_vars;
    BoundText bid_auction{BID_AUCTION_OFF};
    BoundText password;
    BoundText confirm_password;
    bool pwd_show = false;
    // Created with the password row; flips the masking of both entries.
    std::function<void()> toggle_pwd_show;

    // Widgets other parts change.
    std::optional<QPixmap> title_icon;
    QScrollArea* form_scroll = nullptr; // holds the form inside the window
    QWidget* main_frame = nullptr;
    PackStack* main_stack = nullptr; // the vertical stack of main_frame
    QLabel* title_label = nullptr;
    QLabel* quote_label = nullptr;
    QCheckBox* quote_check_btn = nullptr;
    QLineEdit* quote_entry = nullptr;
    QPushButton* quote_btn = nullptr;
    QHash<QString, QPushButton*> picker_buttons; // by slot key
    QLabel* quote_hint_label = nullptr;
    QFrame* pwd_frame = nullptr;
    QLineEdit* pwd_entry = nullptr;
    QLineEdit* confirm_pwd_entry = nullptr;
    QPushButton* pwd_toggle_btn = nullptr;
    QPushButton* confirm_pwd_toggle_btn = nullptr;
    QLabel* pwd_hint_label = nullptr;
    QLabel* status_label = nullptr;
    QFrame* progress_frame = nullptr;
    QLabel* progress_label = nullptr;
    ProgressCanvas* progress_canvas = nullptr;
    int _progress_canvas_width = 400;

    // Where the user wants the package, whether something stands there,
    // and the target's lock, held from the overwrite question to the run's
    // end.
    struct ChosenTarget {
        QString path;
        bool occupied = false;
        std::shared_ptr<TargetLock> lock;
    };
    // How the choice of the target ended: a target to write; or none, the
    // user having cancelled or declined to overwrite; or none because the
    // target was refused, which ends the run like a refused input and
    // leaves the fields as they are.
    struct TargetChoice {
        std::optional<ChosenTarget> target;
        bool refused = false;
    };

    // Start-up and resources.
    void _setup_icon();
    [[noreturn]] void _show_crypto_unavailable();

    // The form.
    void _create_widgets();
    void _add_title_icon();
    void _build_supplier_section(QWidget* parent);
    void _build_file_section(QWidget* parent);
    void _build_password_section(QWidget* parent);

    // The packaging run's steps on the window's side.
    ValidationDecision _validate_inputs();
    // The document check: true when nothing was found or the bidder chose
    // to go on; false when the bidder declined or the window was closed.
    bool _accept_documents(PackagingRun& run);
    TargetChoice _choose_target();
    // Why a package cannot be written at `target` (a device name, a folder
    // missing or not writable, a read-only old package, too little room);
    // empty when nothing is in the way.
    QString _target_refusal(const QString& target, bool occupied) const;
    // The first document in use that is the file standing at `target`;
    // empty when there is none.
    QString _document_at(const QString& target) const;
    PackagingOrder _packaging_order(const ChosenTarget& target, const QString& cleaned_supplier_name,
                                    const Secret* password, PackagingForm& form) const;
    void _report_end(PackagingRun& run, const PackagingResult& result, const QString& target, bool encrypted);
    // Where the old package is now, at every end but success.
    void _report_old_package(const PackagingResult& result);

    DialogService& dialogs() const { return *dialogs_; }
    const Capabilities& capabilities() const { return environment_.capabilities; }

    void _select_document(const DocumentSlot& slot);
    // The handler of both eye buttons, made once the password row exists.
    std::function<void()> _create_toggle_pwd_show();
    void set_status(const QString& text, const QString& colour) override;
    // Why a drop or a change to the form was refused: a tooltip at
    // `global_position` and a note in the status line.
    void _show_refusal(const QString& reason, const QPoint& global_position);
    // The same at `control`, which a run in progress kept from changing.
    void _refuse_during_run(const QString& reason, QWidget* control);
    // A drop was taken: an earlier refusal no longer holds.
    void _withdraw_refusal();
    // Asked when the window is closed during a run; true: close and cancel.
    bool _confirm_close_during_run();

    AppEnvironment environment_;
    std::unique_ptr<QtDialogService> own_dialogs_;
    DialogService* dialogs_ = nullptr;
    PackagingRun* run_ = nullptr; // the run under way, owned by _generate_package
    StatusNote* status_note_ = nullptr;
    FormHold* form_hold_ = nullptr;
    bool close_question_open_ = false;
    bool ending_ = false; // end_on_request was called
};
