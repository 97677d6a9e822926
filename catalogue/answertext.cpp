#include "catalogue/answertext.h"

#include <QList>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringDecoder>
#else
#include <QTextCodec>
#endif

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
    QByteArray charset = charsetOf(contentType);
    if (charset.isEmpty())
        charset = "UTF-8";
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Pages labelled gb2312 are written in its superset GBK, as browsers read
    // them; ICU's GB2312 alone would mangle every GBK-only character. Stateless:
    // a body cut inside a character ends in a replacement character, not in
    // nothing.
    if (charset.compare("gb2312", Qt::CaseInsensitive) == 0)
        charset = "GBK";
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    return QString(decoder.decode(body));
#else
    QTextCodec *codec = QTextCodec::codecForName(charset);
    if (!codec)
        return std::nullopt;
    return codec->toUnicode(body);
#endif
}
