#include "app/capabilities.h"

#include <QImageReader>

#include <zip.h>

bool HAS_AES_ZIP = false;
bool HAS_IMAGE_LIB = false;

bool detect_aes_zip()
{
    // libzip can be built without a crypto backend; then it cannot encrypt.
    return zip_encryption_method_supported(ZIP_EM_AES_256, 1) != 0;
}

bool detect_image_lib()
{
    // The image library is Qt's PNG reader together with the program's own
    // Lanczos resampler, which is always linked in.
    return QImageReader::supportedImageFormats().contains("png");
}

Capabilities current_capabilities()
{
    return Capabilities{HAS_AES_ZIP, HAS_IMAGE_LIB};
}

QString aes_zip_writer_name()
{
    return QStringLiteral("libzip");
}

QString aes_zip_install_command()
{
#ifdef _WIN32
    return QStringLiteral("vcpkg install libzip[openssl]");
#else
    return QStringLiteral("sudo apt-get install libzip4 libssl3");
#endif
}
