#include "catalogue/playanswer.h"

#include <cstddef>
#include <cstdint>

// Qt 5.15's JSON parser leaks the earlier value of a repeated key when that
// value is an array or object ({"a":[1],"a":2}); that is not this reader's.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}

// The play answer reader on any text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QString> url =
        readPlayUrl(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    (void)url;
    return 0;
}
