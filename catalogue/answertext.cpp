#include "catalogue/answertext.h"

#include <QTextCodec>

namespace
{
// The charset parameter of a Content-Type value, unquoted; empty when absent.
QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (int i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        const int equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}
} // namespace

std::optional<QString> answerText(const QByteArray &body, const QByteArray &contentType)
{
    const QByteArray charset = charsetOf(contentType);
    QTextCodec *codec = QTextCodec::codecForName(charset.isEmpty() ? QByteArray("UTF-8") : charset);
    if (!codec)
        return std::nullopt;
    return codec->toUnicode(body);
}
