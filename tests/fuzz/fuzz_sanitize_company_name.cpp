// sanitize_company_name: the result holds no blacklist character and keeps
// every other character of the trimmed input, in order.

#include "fuzz_texts.h"
#include "packaging/input/rules.h"

static void check(const QString& input)
{
    const QString output = sanitize_company_name(input);

    std::u32string trimmed = decode(input);
    while (!trimmed.empty() && is_whitespace(trimmed.front()))
        trimmed.erase(trimmed.begin());
    while (!trimmed.empty() && is_whitespace(trimmed.back()))
        trimmed.pop_back();
    std::u32string kept;
    for (const char32_t cp : trimmed) {
        if (!is_company_name_blacklisted(cp))
            kept.push_back(cp);
    }

    for (const char32_t cp : decode(output)) {
        if (is_company_name_blacklisted(cp))
            fail("no blacklist character", input, output);
    }
    // Compared as UTF-16 units: where a deletion brings a lone high and a
    // lone low surrogate together, UTF-16 reads them as one pair afterwards.
    if (output != encode(kept))
        fail("every other character of the trimmed input kept, in order", input, output);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for_each_text(data, size, check);
    return 0;
}
