// Preloaded into the real program: libzip then answers that it cannot
// encrypt with AES, as a libzip built without a crypto backend does.
#include <cstdint>

extern "C" int zip_encryption_method_supported(std::uint16_t, int)
{
    return 0;
}
