#include "app/window/encrypted_packer_app.h"

#include "app/startup/logging.h"
#include "packaging/input/validation.h"

ValidationDecision EncryptedPackerApp::_validate_inputs()
{
    if (!capabilities().has_aes_zip)
        _show_crypto_unavailable();

    // The password texts share the entries' buffer: nothing here copies them.
    FormInput input;
    input.bid_auction = bid_auction.get();
    const QStringList keys = file_vars.keys();
    for (int i = 0; i < static_cast<int>(input.paths.size()) && i < keys.size(); ++i)
        input.paths[i] = file_vars[keys[i]].get();
    input.supplier_name = supplier_name.get();
    input.password = password.get();
    input.confirm_password = confirm_password.get();

    ValidationDecision decision = decide_validation(input);
    if (!decision.valid) {
        dialogs().warning(root, QStringLiteral("注意"), decision.warning_text);
        if (!decision.log_warning.isEmpty())
            logger().warning(decision.log_warning);
        return decision;
    }
    logger().info(QStringLiteral("输入验证通过"));
    return decision;
}
