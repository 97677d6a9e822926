#include "catalogue/datepage.h"

#include <cstddef>
#include <cstdint>

// The date page reader on any text: it ends, within the time and memory
// limits the fuzzer sets, and every entry it gives comes from an option.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString page = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const std::optional<QList<DateEntry>> entries = readDatePage(page);
    if (entries && entries->size() > page.count(QStringLiteral("<option"), Qt::CaseInsensitive))
        __builtin_trap();
    return 0;
}
