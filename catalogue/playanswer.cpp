/*
 * Walks two nested members; a missing or wrongly typed step becomes an empty object or undefined
 * value, so one string check at the end suffices.
 */
#include "catalogue/playanswer.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<QString> readPlayUrl(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonValue playUrl =
        document.object().value(QLatin1String("info")).toObject().value(QLatin1String("playurl"));
    if (!playUrl.isString())
        return std::nullopt;
    return playUrl.toString();
}
