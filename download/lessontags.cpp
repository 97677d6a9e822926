/*
 * Builds the tags of a lesson's video in two passes: candidate texts are first composed from the
 * facts, left empty where a needed fact is missing, then each is cleaned and cut by tagText and
 * dropped when nothing remains.
 */
#include "download/lessontags.h"

#include "catalogue/lessonnaming.h"

namespace
{
// `text` as one line of visible text, cut to maxTagCharacters characters
// (code points: a character is never cut in two).
QString tagText(const QString &text)
{
    return leadingCharacters(visibleText(text), maxTagCharacters);
}

// The texts that are given, joined by `separator`.
QString joined(const QStringList &texts, const QString &separator)
{
    // Emptiness is judged on the cleaned text, so a part that cleans to nothing leaves no stray
    // separator; the part is kept raw because lessonTags cleans the joined text.
    QStringList given;
    for (const QString &text : texts)
        if (!tagText(text).isEmpty())
            given << text;
    return given.join(separator);
}
} // namespace

VideoTags lessonTags(const LessonFacts &facts, const QString &portal)
{
    const QString space = QStringLiteral(" ");
    const QString edition =
        facts.edition.isEmpty() ? QString() : facts.edition + QStringLiteral("版");
    // Without a subject there is no album, even when grade and edition are known.
    const QString album =
        facts.subject.isEmpty() ? QString() : joined({facts.grade, facts.subject, edition}, space);
    const QString comment =
        facts.contentId.isEmpty()
            ? QString()
            : QStringLiteral("内容ID：%1").arg(facts.contentId) +
                  (portal.isEmpty() ? QString() : QStringLiteral("；门户：%1").arg(portal));
    // Position 3 of 5 gives "3/5"; position 0, or 6 of 5, gives no track.
    const QString track = facts.position > 0 && facts.dayLessons >= facts.position
                              ? QStringLiteral("%1/%2").arg(facts.position).arg(facts.dayLessons)
                              : QString();
    const VideoTags texts = {
        {"title", joined({facts.title, facts.aspect}, space)},
        {"artist", facts.author},
        {"date", facts.date},
        {"album", album},
        {"show", album},
        {"genre", facts.contentId.isEmpty() ? QString() : QStringLiteral("教育")},
        {"comment", comment},
        {"track", track},
    };
    VideoTags tags;
    for (const auto &tag : texts) {
        const QString text = tagText(tag.second);
        if (!text.isEmpty())
            tags.append({tag.first, text});
    }
    return tags;
}
