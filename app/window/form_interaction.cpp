#include "app/window/encrypted_packer_app.h"

#include "app/widgets/pack_stack.h"
#include "app/window/form_hold.h"
#include "app/window/form_layout.h"
#include "packaging/input/rules.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>

bool EncryptedPackerApp::bid_auction_mode() const
{
    return is_bid_auction(bid_auction.get());
}

QString EncryptedPackerApp::document_path(const DocumentSlot& slot) const
{
    return file_vars[slot.field_key()].get();
}

void EncryptedPackerApp::_select_pdf()
{
    _select_document(stamped_pdf_slot());
}

void EncryptedPackerApp::_select_word1()
{
    _select_document(editable_word_slot());
}

void EncryptedPackerApp::_select_word2()
{
    _select_document(quote_word_slot());
}

void EncryptedPackerApp::_select_document(const DocumentSlot& slot)
{
    // The run packs the row as it stood when it began.
    if (run_in_progress()) {
        _refuse_during_run(PICKER_REFUSED_DURING_RUN, picker_buttons.value(slot.field_key()));
        return;
    }
    const QString path = dialogs().open_file(root, slot.picker_title(), slot.file_filter());
    // Stored as the dialog returns it; judging the file is for validation.
    if (!path.isEmpty())
        file_vars[slot.field_key()].set(path);
}

void EncryptedPackerApp::_on_bid_auction_toggle()
{
    // The check box has already set bid_auction to its new value; during a
    // run it is set back, since the run packs the mode it began in.
    if (run_in_progress()) {
        bid_auction.set(bid_auction_mode() ? BID_AUCTION_OFF : BID_AUCTION_ON);
        _refuse_during_run(BID_AUCTION_REFUSED_DURING_RUN, quote_check_btn);
        return;
    }
    if (bid_auction_mode()) {
        file_vars[quote_word_slot().field_key()].set(QString());
        quote_entry->setEnabled(false);
        quote_btn->setEnabled(false);
        main_stack->take_out(pwd_frame);
        main_stack->take_out(pwd_hint_label);
        return;
    }
    quote_entry->setEnabled(true);
    quote_btn->setEnabled(true);
    main_stack->insert_before(status_label, pwd_frame, form_layout::PWD_FRAME);
    main_stack->insert_before(status_label, pwd_hint_label, form_layout::PWD_HINT);
}

std::function<void()> EncryptedPackerApp::_create_toggle_pwd_show()
{
    const std::array<QLineEdit*, 2> entries{pwd_entry, confirm_pwd_entry};
    const std::array<QPushButton*, 2> eyes{pwd_toggle_btn, confirm_pwd_toggle_btn};
    // Holds both pairs itself; one handler serves both eye buttons.
    return [this, entries, eyes] {
        pwd_show = !pwd_show;
        for (QLineEdit* entry : entries)
            entry->setEchoMode(pwd_show ? QLineEdit::Normal : QLineEdit::Password);
        for (QPushButton* eye : eyes) {
            eye->setText(pwd_show ? form_layout::EYE_CLEAR : form_layout::EYE_MASKED);
            const QString tip = pwd_show ? form_layout::EYE_CLEAR_TIP : form_layout::EYE_MASKED_TIP;
            eye->setToolTip(tip);
            eye->setAccessibleName(tip);
        }
    };
}
