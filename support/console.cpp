#include "support/console.h"

#include <cstdio>

namespace
{
ConsoleSink &sink()
{
    static ConsoleSink current;
    return current;
}
} // namespace

void consoleLine(const QString &line)
{
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void setConsoleSink(ConsoleSink newSink)
{
    sink() = std::move(newSink);
}
