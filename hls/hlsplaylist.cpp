#include "hls/hlsplaylist.h"

namespace
{
// The value of one attribute of an attribute list (RFC 8216 4.2); quoted
// values may hold commas, so the list is walked rather than split.
QByteArray attribute(const QByteArray &list, const QByteArray &name)
{
    int pos = 0;
    while (pos < list.size()) {
        const int equals = list.indexOf('=', pos);
        if (equals < 0)
            return QByteArray();
        const QByteArray key = list.mid(pos, equals - pos).trimmed();
        int end = equals + 1;
        if (end < list.size() && list.at(end) == '"') {
            const int close = list.indexOf('"', end + 1);
            end = close < 0 ? list.size() : close + 1;
        }
        const int comma = list.indexOf(',', end);
        const int next = comma < 0 ? list.size() : comma;
        if (key == name)
            return list.mid(equals + 1, next - equals - 1).trimmed();
        pos = next + 1;
    }
    return QByteArray();
}
// A control character other than the line breaks (C0, DEL, or C1 in UTF-8).
// Playlists may hold none (RFC 8216 4.1); a URI cut at a NUL, say, would
// name another resource.
bool hasControlCharacter(const QByteArray &line)
{
    for (int i = 0; i < line.size(); ++i) {
        const auto c = static_cast<uchar>(line.at(i));
        const bool last = i + 1 == line.size();
        if ((c < 0x20 && !(c == '\r' && last)) || c == 0x7f)
            return true;
        if (c == 0xc2 && !last && static_cast<uchar>(line.at(i + 1)) >= 0x80 &&
            static_cast<uchar>(line.at(i + 1)) <= 0x9f)
            return true;
    }
    return false;
}
} // namespace

QUrl HlsPlaylist::bestVariant() const
{
    const Variant *best = nullptr;
    for (const Variant &variant : variants) {
        if (!best || variant.bandwidth > best->bandwidth)
            best = &variant;
    }
    return best ? best->url : QUrl();
}

HlsPlaylist parseHlsPlaylist(const QByteArray &text, const QUrl &address)
{
    HlsPlaylist playlist;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || !lines.first().trimmed().startsWith("#EXTM3U"))
        return playlist;
    for (const QByteArray &line : lines) {
        if (hasControlCharacter(line))
            return playlist;
    }
    playlist.valid = true;
    bool variantPending = false;
    bool discontinuity = false;
    qint64 bandwidth = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith('#')) {
            if (line.startsWith("#EXT-X-STREAM-INF:")) {
                variantPending = true;
                bandwidth = attribute(line.mid(18), "BANDWIDTH").toLongLong();
            } else if (line == "#EXT-X-DISCONTINUITY") {
                discontinuity = true;
            }
            continue;
        }
        const QString uri = QString::fromUtf8(line);
        const QUrl url = address.resolved(QUrl(uri));
        if (variantPending)
            playlist.variants.append({bandwidth, url});
        else
            playlist.segments.append({uri, url, discontinuity});
        variantPending = false;
        discontinuity = false;
    }
    return playlist;
}
