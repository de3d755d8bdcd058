// sanitize_filename_component: the result is never empty, holds only
// whitelist characters, has no "_" at either end, and cleaning it again
// changes nothing.

#include "fuzz_texts.h"
#include "packaging/input/rules.h"

static void check(const QString& input)
{
    const QString output = sanitize_filename_component(input);
    if (output.isEmpty())
        fail("result is not empty", input, output);
    const std::u32string code_points = decode(output);
    for (const char32_t cp : code_points) {
        if (!is_filename_whitelisted(cp))
            fail("only whitelist characters", input, output);
    }
    if (output.front() == u'_' || output.back() == u'_')
        fail("no \"_\" at either end", input, output);
    if (output != QStringLiteral("unnamed") && code_points.size() > decode(input).size())
        fail("no more characters than the input", input, output);
    if (sanitize_filename_component(output) != output)
        fail("idempotent", input, output);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for_each_text(data, size, check);
    return 0;
}
