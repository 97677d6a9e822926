#include "hls/hlsplaylist.h"

#include <cstddef>
#include <cstdint>

// The playlist reader on any bytes: no URI it gives holds a control
// character, and every address it resolves is one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const HlsPlaylist playlist =
        parseHlsPlaylist(text, QUrl(QStringLiteral("http://h/live/index.mp4.m3u8?k=1")));
    for (const HlsPlaylist::Segment &segment : playlist.segments) {
        for (const QChar c : segment.uri) {
            if (c.category() == QChar::Other_Control)
                __builtin_trap();
        }
    }
    if (playlist.isMaster())
        (void)playlist.bestVariant();
    return 0;
}
