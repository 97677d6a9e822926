#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringEncoder>
#else
#include <QTextCodec>
#endif

// A text in a charset the toolkit knows ("GBK", "UTF-8"), as a portal sends it.
inline QByteArray encoded(const QString &text, const char *charset)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QStringEncoder encoder(charset);
    Q_ASSERT(encoder.isValid());
    return encoder.encode(text);
#else
    QTextCodec *codec = QTextCodec::codecForName(charset);
    Q_ASSERT(codec);
    return codec->fromUnicode(text);
#endif
}
