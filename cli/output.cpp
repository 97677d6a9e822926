/*
 * Passes lines, raw bytes and JSON objects through one write(), which erases the live line, sends
 * the bytes, flushes and redraws. outputLine(), outputText() and outputObject() follow the stream
 * that outputToErrors() can switch; errorLine() stays on standard error.
 */
#include "cli/output.h"

#include "cli/liveline.h"
#include "support/console.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>

namespace
{
// Borrowed, not owned: whoever sets it must reset it to null before the line is destroyed, as
// ~PlanReport() does.
LiveLine *live = nullptr;
std::FILE *output = stdout;

void write(std::FILE *stream, const QByteArray &bytes)
{
    if (live)
        live->erase();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
    if (live)
        live->redraw();
}
} // namespace

void outputLine(const QString &line)
{
    // Tabs part the fields of a listing; inside a field they are shown.
    QStringList fields = line.split(QLatin1Char('\t'));
    for (QString &field : fields)
        field = withVisibleControls(field);
    write(output, fields.join(QLatin1Char('\t')).toUtf8() + '\n');
}

void outputText(const QByteArray &bytes)
{
    write(output, bytes);
}

void outputObject(const QJsonObject &object)
{
    write(output, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void errorLine(const QString &text)
{
    write(stderr, withVisibleControls(text, true).toUtf8() + '\n');
}

void setLiveLine(LiveLine *line)
{
    live = line;
}

void outputToErrors()
{
    output = stderr;
}
