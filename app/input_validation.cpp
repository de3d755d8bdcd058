#include "app/encrypted_packer_app.h"

#include "app/logging.h"
#include "packaging/rules.h"
#include "packaging/validation.h"

ValidationResult EncryptedPackerApp::_validate_inputs()
{
    if (!capabilities().has_aes_zip)
        _show_crypto_unavailable();

    FormInput input;
    input.bid_auction = bid_auction.get();
    const QStringList keys = file_vars.keys();
    for (int i = 0; i < static_cast<int>(input.paths.size()) && i < keys.size(); ++i)
        input.paths[i] = file_vars[keys[i]].get();
    input.supplier_name = supplier_name.get();
    input.password = password.get();
    input.confirm_password = confirm_password.get();

    ValidationDecision decision = decide_validation(input);
    secure_clear_strings({&input.password, &input.confirm_password});

    if (!decision.valid) {
        dialogs().warning(root, QStringLiteral("注意"), decision.warning_text);
        if (!decision.log_warning.isEmpty())
            logger().warning(decision.log_warning);
        return {};
    }
    logger().info(QStringLiteral("输入验证通过"));
    ValidationResult result;
    result.valid = true;
    result.password = std::move(decision.password);
    result.supplier_name = decision.supplier_name;
    return result;
}
