#include "app/startup/capabilities.h"

#include "packaging/archive_writer.h"

#include <QImageReader>

bool HAS_AES_ZIP = false;
bool HAS_IMAGE_LIB = false;

bool detect_aes_zip()
{
    return aes_archives_supported();
}

bool detect_image_lib()
{
    // The image library is Qt's PNG reader together with the program's own
    // Lanczos resampler, which is always linked in.
    return QImageReader::supportedImageFormats().contains("png");
}

void detect_capabilities()
{
    HAS_AES_ZIP = detect_aes_zip();
    HAS_IMAGE_LIB = detect_image_lib();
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
    // The Windows program carries libzip and OpenSSL beside itself: only a
    // damaged installation lacks them, and installing again mends it.
    return QStringLiteral(QELTO_PROGRAM "-" QELTO_VERSION "-windows-x86_64-setup.exe");
#else
    return QStringLiteral("sudo apt-get install libzip4 libssl3");
#endif
}
