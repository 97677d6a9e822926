#include "hls/hlsplaylist.h"

#include "hls/attributelist.h"
#include "hls/hlsvariables.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace
{
// The first control character of a line (C0, DEL, or C1 in UTF-8) as a
// code point, -1 when it holds none. Playlists may hold none (RFC 8216 4.1);
// a URI cut at a NUL, say, would name another resource. Tabs and a carriage
// return are white space around a line's text, which is trimmed first; a tab
// inside a tag, outside its quoted strings, is white space as well.
int controlCharacter(const QByteArray &line)
{
    const bool tag = line.startsWith('#');
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const auto c = static_cast<uchar>(line.at(i));
        quoted = quoted != (c == '"');
        if ((c < 0x20 && !(c == '\t' && tag && !quoted)) || c == 0x7f)
            return c;
        if (c == 0xc2 && i + 1 < line.size() && static_cast<uchar>(line.at(i + 1)) >= 0x80 &&
            static_cast<uchar>(line.at(i + 1)) <= 0x9f)
            return static_cast<uchar>(line.at(i + 1));
    }
    return -1;
}

// A decimal-integer (RFC 8216 4.2): digits only, no sign, and small enough
// (below 10^18) that an offset and a length never overflow when added.
bool readInteger(const QByteArray &text, qint64 *value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    *value = text.toLongLong();
    return true;
}

// Bits per second as a decimal number, a fraction rounded (some packagers
// write one); -1 when it is no such number.
qint64 readBandwidth(const QByteArray &text)
{
    const int point = text.indexOf('.');
    qint64 whole = 0;
    if (!readInteger(point < 0 ? text : text.left(point), &whole))
        return -1;
    if (point < 0)
        return whole;
    const QByteArray fraction = text.mid(point + 1);
    for (const char c : fraction) {
        if (c < '0' || c > '9')
            return -1;
    }
    return whole + (!fraction.isEmpty() && fraction.at(0) >= '5' ? 1 : 0);
}

// "n[@o]": `length` bytes from `offset`; `hasOffset` false when o is absent.
bool readRange(const QByteArray &text, HlsPlaylist::ByteRange *range, bool *hasOffset)
{
    const int at = text.indexOf('@');
    *hasOffset = at >= 0;
    qint64 length = 0;
    qint64 offset = 0;
    if (!readInteger(at < 0 ? text : text.left(at), &length) || length == 0)
        return false;
    if (at >= 0 && !readInteger(text.mid(at + 1), &offset))
        return false;
    range->length = length;
    range->offset = offset;
    return true;
}

// A hexadecimal-sequence of exactly 128 bits, "0x" and 32 digits.
QByteArray readIv(const QByteArray &text)
{
    if (text.size() != 34 || !(text.startsWith("0x") || text.startsWith("0X")))
        return QByteArray();
    for (const char c : text.mid(2)) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return QByteArray();
    }
    return QByteArray::fromHex(text.mid(2));
}

// The IV of a segment whose key gives none: its media sequence number as a
// big-endian 128-bit integer.
QByteArray sequenceIv(qint64 sequence)
{
    QByteArray iv(16, '\0');
    for (int i = 15; i >= 8; --i, sequence >>= 8)
        iv[i] = char(sequence & 0xff);
    return iv;
}

// The duration of #EXTINF:<seconds>,<title>; 0 for one that is missing,
// negative, not finite or longer than a day.
double durationOf(const QByteArray &value)
{
    const int comma = value.indexOf(',');
    bool number = false;
    const double seconds = (comma < 0 ? value : value.left(comma)).trimmed().toDouble(&number);
    return number && std::isfinite(seconds) && seconds >= 0 && seconds <= 24 * 3600 ? seconds : 0;
}

// Reads the lines of a media playlist after #EXTM3U, tag by tag, keeping
// what applies to the next segment.
class MediaReader
{
public:
    MediaReader(HlsPlaylist &playlist, const QUrl &address) : playlist_(playlist), address_(address)
    {
    }

    void tag(const QByteArray &name, const QByteArray &value);
    void uri(const QByteArray &line);

private:
    // The #EXT-X-KEY in force: in clear, AES-128, or a method we refuse.
    struct KeyTag {
        HlsPlaylist::Key key;
        bool ivGiven = false;
        QByteArray refused; // the method's name, when it is one we cannot decrypt
    };

    void key(const QByteArray &list);
    void map(const QByteArray &list);
    void byteRange(const QByteArray &value);
    // Keys of other formats than "identity" are for DRM systems; they apply
    // only when no identity key is beside them.
    void endKeyGroup();
    void refuse(const QString &reason)
    {
        if (playlist_.outcome.ok())
            playlist_.outcome = Outcome::failure(QStringLiteral("不支持此播放列表：") + reason);
    }

    HlsPlaylist &playlist_;
    QUrl address_;
    KeyTag key_;
    QByteArray otherFormat_; // a KEYFORMAT we cannot use, since the last segment
    bool identityKey_ = false;
    HlsPlaylist::Init init_;
    qint64 firstSequence_ = 0;
    bool discontinuity_ = false;
    double seconds_ = 0;
    bool gap_ = false;
    bool rangePending_ = false;
    bool rangeOffset_ = false;
    HlsPlaylist::ByteRange range_;
    // The previous segment's resource and where its range ended; -1 when it
    // was a whole resource.
    QUrl previousUrl_;
    qint64 previousEnd_ = -1;
};

void MediaReader::tag(const QByteArray &name, const QByteArray &value)
{
    if (name == "#EXT-X-DISCONTINUITY") {
        discontinuity_ = true;
    } else if (name == "#EXT-X-KEY") {
        key(value);
    } else if (name == "#EXT-X-MAP") {
        map(value);
    } else if (name == "#EXT-X-BYTERANGE") {
        byteRange(value);
    } else if (name == "#EXT-X-GAP") {
        gap_ = true;
    } else if (name == "#EXT-X-MEDIA-SEQUENCE") {
        if (!readInteger(value, &firstSequence_))
            refuse(QStringLiteral("媒体序号有误：") + QString::fromUtf8(value));
        if (!playlist_.segments.isEmpty())
            refuse(QStringLiteral("媒体序号出现在第一个分段之后"));
    } else if (name == "#EXTINF") {
        seconds_ = durationOf(value);
    } else if (name == "#EXT-X-ENDLIST") {
        playlist_.ended = true;
    } else if (name == "#EXT-X-PLAYLIST-TYPE") {
        playlist_.vod = value == "VOD";
    } else if (name == "#EXT-X-TARGETDURATION") {
        if (!readInteger(value, &playlist_.targetSeconds))
            playlist_.targetSeconds = 0;
    } else if (name == "#EXT-X-I-FRAMES-ONLY") {
        refuse(QStringLiteral("只有关键帧的播放列表不是视频"));
    } else if (name == "#EXT-X-SKIP") {
        // A delta update lists only the segments added since a full reading.
        refuse(QStringLiteral("这是略去了%1个分段的增量更新，不是整课的播放列表")
                   .arg(QString::fromUtf8(attribute(value, "SKIPPED-SEGMENTS"))));
    }
}

void MediaReader::key(const QByteArray &list)
{
    const QByteArray format = attribute(list, "KEYFORMAT");
    if (!format.isNull() && unquoted(format) != "identity") {
        otherFormat_ = unquoted(format);
        return;
    }
    identityKey_ = true;
    const QByteArray method = attribute(list, "METHOD");
    KeyTag key;
    if (method == "NONE") {
        key_ = key;
        return;
    }
    if (method != "AES-128") {
        key.refused = method.isEmpty() ? QByteArray("未注明") : method;
        key_ = key;
        return;
    }
    const QByteArray uri = unquoted(attribute(list, "URI"));
    if (uri.isEmpty()) {
        refuse(QStringLiteral("AES-128密钥没有URI"));
        return;
    }
    key.key.aes128 = true;
    key.key.url = address_.resolved(QUrl(QString::fromUtf8(uri)));
    if (!key.key.url.isValid()) {
        refuse(QStringLiteral("AES-128密钥的URI不是有效的地址：") + QString::fromUtf8(uri));
        return;
    }
    const QByteArray iv = attribute(list, "IV");
    if (!iv.isNull()) {
        key.key.iv = readIv(iv);
        key.ivGiven = true;
        if (key.key.iv.isEmpty()) {
            refuse(QStringLiteral("IV有误：") + QString::fromUtf8(iv));
            return;
        }
    }
    key_ = key;
}

void MediaReader::endKeyGroup()
{
    if (!otherFormat_.isEmpty() && !identityKey_)
        refuse(QStringLiteral("不支持密钥格式%1").arg(QString::fromUtf8(otherFormat_)));
    otherFormat_.clear();
    identityKey_ = false;
}

void MediaReader::map(const QByteArray &list)
{
    endKeyGroup();
    const QByteArray uri = unquoted(attribute(list, "URI"));
    if (uri.isEmpty()) {
        refuse(QStringLiteral("初始化片段没有URI"));
        return;
    }
    HlsPlaylist::Init init;
    init.url = address_.resolved(QUrl(QString::fromUtf8(uri)));
    if (!init.url.isValid()) {
        refuse(QStringLiteral("初始化片段的URI不是有效的地址：") + QString::fromUtf8(uri));
        return;
    }
    const QByteArray range = attribute(list, "BYTERANGE");
    bool hasOffset = false;
    if (!range.isNull() && !readRange(unquoted(range), &init.range, &hasOffset)) {
        refuse(QStringLiteral("初始化片段的字节范围有误：") + QString::fromUtf8(range));
        return;
    }
    // Sample encryption leaves the initialization section in clear.
    if (key_.key.aes128) {
        if (!key_.ivGiven) {
            refuse(QStringLiteral("加密的初始化片段没有IV"));
            return;
        }
        init.key = key_.key;
    }
    init_ = init;
}

void MediaReader::byteRange(const QByteArray &value)
{
    if (!readRange(value, &range_, &rangeOffset_)) {
        refuse(QStringLiteral("字节范围有误：") + QString::fromUtf8(value));
        return;
    }
    rangePending_ = true;
}

void MediaReader::uri(const QByteArray &line)
{
    endKeyGroup();
    HlsPlaylist::Segment segment;
    segment.uri = QString::fromUtf8(line);
    segment.url = address_.resolved(QUrl(segment.uri));
    segment.discontinuity = discontinuity_;
    segment.sequence = firstSequence_ + playlist_.segments.size();
    segment.init = init_;
    const int number = playlist_.segments.size() + 1;
    if (gap_)
        refuse(QStringLiteral("第%1个分段标为空缺（GAP）").arg(number));
    if (!key_.refused.isEmpty())
        refuse(QStringLiteral("分段以不支持的%1方式加密").arg(QString::fromUtf8(key_.refused)));
    segment.key = key_.key;
    if (segment.key.aes128 && !key_.ivGiven)
        segment.key.iv = sequenceIv(segment.sequence);
    if (rangePending_) {
        segment.range = range_;
        // Without an offset a range continues the previous segment, which
        // has to be a range of the same resource.
        if (!rangeOffset_) {
            if (previousEnd_ < 0 || previousUrl_ != segment.url)
                refuse(QStringLiteral("第%1个分段的字节范围没有起点").arg(number));
            else
                segment.range.offset = previousEnd_;
        }
    }
    previousUrl_ = segment.url;
    previousEnd_ = segment.range.whole() ? -1 : segment.range.offset + segment.range.length;
    segment.seconds = seconds_;
    playlist_.segments.append(segment);
    discontinuity_ = false;
    seconds_ = 0;
    gap_ = false;
    rangePending_ = false;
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

QList<QUrl> HlsPlaylist::unreadBandwidths() const
{
    QList<QUrl> unread;
    for (const Variant &variant : variants) {
        if (variant.bandwidth < 0)
            unread << variant.url;
    }
    return unread;
}

HlsPlaylist parseHlsPlaylist(const QByteArray &text, const QUrl &address,
                             const QHash<QByteArray, QByteArray> *imports)
{
    HlsPlaylist playlist;
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines)
        line = line.trimmed();
    if (lines.isEmpty() || !lines.first().startsWith("#EXTM3U")) {
        playlist.outcome = Outcome::failure(QStringLiteral("无法读取播放列表：不是播放列表：") +
                                            address.toString());
        return playlist;
    }
    for (int i = 0; i < lines.size(); ++i) {
        const int control = controlCharacter(lines.at(i));
        if (control >= 0) {
            playlist.outcome = Outcome::failure(
                QStringLiteral("无法读取播放列表：第%1行有控制字符U+%2：%3")
                    .arg(i + 1)
                    .arg(QString::number(control, 16).toUpper(), 4, QLatin1Char('0'))
                    .arg(address.toString()));
            return playlist;
        }
    }
    MediaReader media(playlist, address);
    HlsVariables variables(address, imports);
    bool variantPending = false;
    qint64 bandwidth = -1;
    for (int i = 1; i < lines.size(); ++i) {
        QByteArray &line = lines[i];
        if (line.isEmpty())
            continue;
        const bool tag = line.startsWith('#');
        const bool definition = line.startsWith("#EXT-X-DEFINE:");
        const QString refused = definition ? variables.define(line.mid(line.indexOf(':') + 1))
                                           : variables.substitute(line, !tag);
        if (!refused.isEmpty()) {
            playlist.outcome = Outcome::failure(QStringLiteral("不支持此播放列表：") + refused);
            return playlist;
        }
        if (tag) {
            const int colon = line.indexOf(':');
            const QByteArray name = colon < 0 ? line : line.left(colon).trimmed();
            const QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1).trimmed();
            if (name == "#EXT-X-STREAM-INF") {
                variantPending = true;
                bandwidth = readBandwidth(unquoted(attribute(value, "BANDWIDTH")));
            } else {
                media.tag(name, value);
            }
            continue;
        }
        if (variantPending)
            playlist.variants.append({bandwidth, address.resolved(QUrl(QString::fromUtf8(line)))});
        else
            media.uri(line);
        variantPending = false;
    }
    playlist.variables = variables.values();
    if (playlist.isMaster())
        playlist.outcome =
            Outcome::success(); // media tags in a master playlist say nothing of its variants
    return playlist;
}
