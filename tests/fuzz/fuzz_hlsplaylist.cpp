#include "hls/hlsplaylist.h"

#include <cstddef>
#include <cstdint>

namespace
{
bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// A range the fetch can ask for: the whole resource, or bytes that exist.
bool sound(const HlsPlaylist::ByteRange &range)
{
    return range.whole() ||
           (range.length > 0 && range.offset >= 0 && range.offset <= INT64_MAX - range.length);
}

// A key the fetch can use: in clear, or a place to fetch it and a full IV.
bool sound(const HlsPlaylist::Key &key)
{
    return !key.aes128 || (key.url.isValid() && key.iv.size() == 16);
}

// What the reader gives for one reading: no URI holds a control character,
// every address it resolves is one, and every segment it lets through has a
// range and a key that the fetch can use.
void check(const HlsPlaylist &playlist)
{
    for (const HlsPlaylist::Segment &segment : playlist.segments) {
        if (hasControl(segment.uri))
            __builtin_trap();
        if (!playlist.outcome.ok())
            continue;
        if (!sound(segment.range) || !sound(segment.key) || !sound(segment.init.range) ||
            !sound(segment.init.key) || (segment.init.key.aes128 && !segment.init.present()))
            __builtin_trap();
    }
    if (playlist.isMaster())
        (void)playlist.bestVariant();
}
} // namespace

// The playlist reader on any bytes, read as a playlist of its own and as the
// variant of a master playlist whose variables it may import.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const QUrl address(QStringLiteral("http://h/live/index.mp4.m3u8?k=1"));
    check(parseHlsPlaylist(text, address));
    const QHash<QByteArray, QByteArray> imports{{"a", "x/y"}, {"k", "{$k}"}};
    check(parseHlsPlaylist(text, address, &imports));
    return 0;
}
