#include "catalogue/subjectnames.h"

#include "catalogue/boxkeys.h"

namespace
{
// Names of a subject besides its key: the box's text and the titles' words.
struct SubjectAlias {
    const char *text;
    const char *key;
};
constexpr SubjectAlias aliases[] = {
    {"道法/思政", "道德"}, {"道法", "道德"},     {"思政", "道德"}, {"道德与法治", "道德"},
    {"思想政治", "道德"},  {"思想品德", "道德"}, {"外语", "英语"},
};

// The box keys that name a subject alone (数学), not one of its editions.
bool isSubjectKey(const QString &key)
{
    for (const BoxKey &box : boxKeys) {
        const QString other = QString::fromUtf8(box.key);
        if (key != other && key.startsWith(other))
            return false;
    }
    return true;
}

std::optional<QString> boxKeyOf(const QString &text)
{
    for (const BoxKey &box : boxKeys) {
        if (text == QString::fromUtf8(box.key))
            return text;
    }
    // An edition shortened or written as its box shows it: 数学北师, 地理商务星球版.
    QString found;
    for (const BoxKey &box : boxKeys) {
        const QString key = QString::fromUtf8(box.key);
        if (!isSubjectKey(key) && text.size() > 2 && key.startsWith(text)) {
            if (!found.isEmpty())
                return std::nullopt;
            found = key;
        }
    }
    return found.isEmpty() ? std::nullopt : std::optional<QString>(found);
}
} // namespace

std::optional<QString> subjectKeyOfText(const QString &typed)
{
    QString text = typed.trimmed();
    for (const SubjectAlias &alias : aliases) {
        const QString name = QString::fromUtf8(alias.text);
        if (text.startsWith(name)) {
            text = QString::fromUtf8(alias.key) + text.mid(name.size());
            break;
        }
    }
    if (text.endsWith(QStringLiteral("版")))
        text.chop(1);
    if (const std::optional<QString> key = boxKeyOf(text))
        return key;
    // A subject's edition that no box carries; lessons still list it.
    for (const BoxKey &box : boxKeys) {
        const QString subject = QString::fromUtf8(box.key);
        if (isSubjectKey(subject) && text.startsWith(subject) && text.size() > subject.size())
            return text;
    }
    return std::nullopt;
}

QStringList subjectTexts(const QStringList &boxes)
{
    QStringList texts;
    for (const BoxKey &box : boxKeys) {
        if (!boxes.isEmpty() && !boxes.contains(QLatin1String(box.box)))
            continue;
        const QString key = QString::fromUtf8(box.key);
        QString shown = key;
        for (const SubjectAlias &alias : aliases) {
            if (key == QString::fromUtf8(alias.key)) {
                shown += QStringLiteral("(") + QString::fromUtf8(alias.text) + QStringLiteral(")");
                break;
            }
        }
        texts << shown;
    }
    return texts;
}
