#pragma once

#include <QString>

class LiveLine;
class QJsonObject;

// The command line's writes. Every line goes through here, so that the live
// line (when one is set) is taken off the terminal first and put back after.

// A line on standard output; control characters from outside are shown, not
// obeyed, but tabs, which part the fields of a listing.
void outputLine(const QString &line);
// Text on standard output as it is (JSON, the help).
void outputText(const QByteArray &bytes);
// One JSON object on one line of standard output.
void outputObject(const QJsonObject &object);
// A notice or error line on standard error, shown the same way.
void errorLine(const QString &text);

void setLiveLine(LiveLine *line);
// From now on what would go to standard output goes to standard error: a
// run whose one log is standard error (sync, under a timer's journal).
void outputToErrors();
