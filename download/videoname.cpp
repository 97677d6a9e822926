#include "download/videoname.h"

#include "download/records.h"

namespace
{
// File systems take names of 255 bytes; the name keeps room for an extension.
constexpr int maxStemBytes = 240;

int utf8Length(const QString &text)
{
    return text.toUtf8().size();
}

// The longest start of `text` of at most `bytes` UTF-8 bytes, never splitting
// a surrogate pair.
QString headWithin(const QString &text, int bytes)
{
    int end = 0;
    int used = 0;
    while (end < text.size()) {
        const int step = text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        const int size = utf8Length(text.mid(end, step));
        if (used + size > bytes)
            break;
        used += size;
        end += step;
    }
    return text.left(end);
}
} // namespace

QString videoStem(const QString &label, const QString &contentId)
{
    QString stem = label;
    stem.remove(QLatin1Char('/'));
    stem.remove(QLatin1Char('\\'));
    for (QChar &c : stem) {
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"|?*").contains(c))
            c = QLatin1Char('_');
    }
    if (utf8Length(stem) <= maxStemBytes)
        return stem;
    // Keep the content identifier, which tells lessons apart, at the end.
    const QString marker = QStringLiteral("…");
    QString tail = stem.endsWith(contentId) ? contentId : QString();
    if (utf8Length(tail + marker) > maxStemBytes / 2)
        tail = QString();
    const int room = maxStemBytes - utf8Length(marker + tail);
    return headWithin(stem.left(stem.size() - tail.size()), room) + marker + tail;
}

QString videoPathStem(const QString &root, const QString &grade, const QString &label,
                      const QString &contentId)
{
    return folderPath(root, grade) + QLatin1Char('/') + videoStem(label, contentId);
}

QString videoPath(const QString &root, const QString &grade, const QString &label,
                  const QString &contentId, Settings::Container container)
{
    return videoPathStem(root, grade, label, contentId) +
           (container == Settings::Container::Mp4 ? QStringLiteral(".mp4") : QStringLiteral(".ts"));
}
