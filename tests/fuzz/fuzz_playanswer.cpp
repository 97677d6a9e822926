#include "catalogue/playanswer.h"

#include <cstddef>
#include <cstdint>

// The play answer reader on any text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QString> url =
        readPlayUrl(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    (void)url;
    return 0;
}
