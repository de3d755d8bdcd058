#pragma once

#include <QString>

// What this build and this machine can do, fixed at start-up.
struct Capabilities {
    bool has_aes_zip = false;   // the ZIP writer can write WinZip AES-256
    bool has_image_lib = false; // PNG reading with the Lanczos resize
};

extern bool HAS_AES_ZIP;
extern bool HAS_IMAGE_LIB;

bool detect_aes_zip();
bool detect_image_lib();
// Sets HAS_AES_ZIP and HAS_IMAGE_LIB once, at start-up.
void detect_capabilities();
Capabilities current_capabilities();

// Named in the refusal banner, the "缺少依赖" box and its log line.
QString aes_zip_writer_name();
QString aes_zip_install_command();
