#include "support/window/app_internals.h"

AppInternals::AppInternals(EncryptedPackerApp& window)
    : app(window)
    , _icon_img(window._icon_img)
    , supplier_name(window.supplier_name)
    , file_vars(window.file_vars)
    , bid_auction(window.bid_auction)
    , password(window.password)
    , confirm_password(window.confirm_password)
    , toggle_pwd_show(window.toggle_pwd_show)
    , title_icon(window.title_icon)
    , _progress_canvas_width(window._progress_canvas_width)
{
}
