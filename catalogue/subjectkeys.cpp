#include "catalogue/subjectkeys.h"

#include "catalogue/boxkeys.h"
#include "catalogue/lessonnaming.h"

#include <QRegularExpression>
#include <algorithm>
#include <iterator>

namespace
{
// One piece of a result: the subject part, the edition part, or fixed text.
struct Piece {
    enum Kind { Subject, Edition, Text } kind;
    const char *text = "";
};

// One row of a key table: when `test` holds for one of `operands`, the key is
// `head` followed by `tail` and the base subject is `base`.
struct KeyRow {
    enum Test { SubjectIs, SubjectContains, EditionIs, Always } test;
    const char *operands[2];
    Piece head;
    Piece tail;
    Piece base;
};

constexpr Piece subject{Piece::Subject};
constexpr Piece edition{Piece::Edition};
constexpr Piece nothing{Piece::Text, ""};
constexpr Piece text(const char *fixed)
{
    return {Piece::Text, fixed};
}

// Title and aspect that name an edition, "subject（edition版）...".
constexpr KeyRow editionRows[] = {
    {KeyRow::SubjectIs, {"语文", "化学"}, subject, nothing, subject},
    {KeyRow::SubjectContains, {"道德", "思想"}, text("道德"), nothing, text("道德")},
    {KeyRow::SubjectIs, {"外语", nullptr}, text("英语"), edition, text("英语")},
    {KeyRow::EditionIs, {"部编", nullptr}, subject, text("人教"), subject},
    {KeyRow::EditionIs, {"翼少", nullptr}, subject, text("冀少"), subject},
    {KeyRow::Always, {nullptr, nullptr}, subject, edition, subject},
};

// Any other: the first two characters are the subject part.
constexpr KeyRow plainRows[] = {
    {KeyRow::SubjectIs, {"语文", "化学"}, subject, nothing, subject},
    {KeyRow::SubjectIs, {"道德", "思想"}, text("道德"), nothing, text("道德")},
    {KeyRow::SubjectIs, {"外语", "英语"}, text("英语"), text("人教"), text("英语")},
    {KeyRow::SubjectIs, {"物理", nullptr}, text("物理"), text("沪粤"), text("物理")},
    {KeyRow::Always, {nullptr, nullptr}, subject, text("人教"), subject},
};

bool holds(const KeyRow &row, const QString &subjectPart, const QString &editionPart)
{
    if (row.test == KeyRow::Always)
        return true;
    for (const char *operand : row.operands) {
        if (!operand)
            continue;
        const QString wanted = QString::fromUtf8(operand);
        if ((row.test == KeyRow::SubjectIs && subjectPart == wanted) ||
            (row.test == KeyRow::SubjectContains && subjectPart.contains(wanted)) ||
            (row.test == KeyRow::EditionIs && editionPart == wanted))
            return true;
    }
    return false;
}

QString fill(const Piece &piece, const QString &subjectPart, const QString &editionPart)
{
    switch (piece.kind) {
    case Piece::Subject:
        return subjectPart;
    case Piece::Edition:
        return editionPart;
    case Piece::Text:
        break;
    }
    return QString::fromUtf8(piece.text);
}

// The first row that holds decides; each table ends with a row that always does.
template <size_t N>
SubjectKeys apply(const KeyRow (&rows)[N], const QString &subjectPart, const QString &editionPart)
{
    const KeyRow &row =
        *std::find_if(std::begin(rows), std::end(rows), [&](const KeyRow &candidate) {
            return holds(candidate, subjectPart, editionPart);
        });
    return {fill(row.head, subjectPart, editionPart) + fill(row.tail, subjectPart, editionPart),
            fill(row.base, subjectPart, editionPart)};
}
} // namespace

SubjectKeys subjectNameFormat(const QString &subjectTitle)
{
    // Anchored at the start, both groups lazy and at least one character;
    // "[^\n]" is any character but a line feed (one code point in UTF mode).
    static const QRegularExpression pattern(QStringLiteral("\\A([^\\n]+?)（([^\\n]+?)版）"));
    const QRegularExpressionMatch match = pattern.match(subjectTitle);
    if (match.hasMatch())
        return apply(editionRows, match.captured(1), match.captured(2));
    return apply(plainRows, leadingCharacters(subjectTitle, 2), QString());
}

QString subjectKeysText(const QStringList &boxNames)
{
    QString text;
    for (const QString &name : boxNames) {
        for (const BoxKey &box : boxKeys) {
            if (name == QLatin1String(box.box))
                text += QString::fromUtf8(box.key);
        }
    }
    return text;
}
