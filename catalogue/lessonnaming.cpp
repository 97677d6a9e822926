/*
 * Decides from a title whether a lesson counts as a school subject, and builds the texts that name
 * it. The functions keep no changing state; lessonLabel relies on its caller to have cleaned the
 * aspect, and filters the joined text as a whole, so no single part can bring in a line break.
 */
#include "catalogue/lessonnaming.h"

#include <QList>

QString leadingCharacters(const QString &text, int count)
{
    // In UTF-32 each element is one code point, so the cut never splits a surrogate pair.
    const auto head = text.toUcs4().mid(0, count);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(head.constData()), head.size());
}

bool subSubject(const QString &title)
{
    static const QString subjectNames =
        QStringLiteral("语文数学英语外语物理化学生物地理历史思想道德科学");
    // A substring search in the row: 数学 is found at offset 2. An empty title passes too, since the
    // empty string is found in any text.
    return subjectNames.contains(leadingCharacters(title, 2));
}

QString cleanAspect(const QString &aspect)
{
    QString cleaned = aspect;
    for (const QChar removed : {QChar(u'?'), QChar(u'*'), QChar(u'\t'), QChar(u'\n'), QChar(u'\r')})
        cleaned.remove(removed);
    return cleaned;
}

QString visibleText(const QString &text)
{
    QString visible;
    visible.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category != QChar::Other_Control && category != QChar::Separator_Line &&
            category != QChar::Separator_Paragraph)
            visible.append(c);
    }
    return visible;
}

QString lessonLabel(const QString &date, const QString &grade, const QString &title,
                    const QString &aspect, const QString &author, const QString &contentId)
{
    const QChar dash(u'-');
    // The label is a line of the record: a line break in a title would start
    // a line ending in some other lesson's id.
    return visibleText(date + dash + grade + dash + title + dash + aspect + dash + author +
                       contentId);
}
