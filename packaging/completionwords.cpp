// Prints, one a line, the words that quorvel-cli's shell completion offers
// from the catalogue's tables, so the completion never drifts from them:
//   completionwords grades     each grade's name and, where it differs, its button's text
//   completionwords subjects   each box's subject key and, where it differs, the box's text
#include "catalogue/grades.h"
#include "catalogue/subjectnames.h"

#include <QRegularExpression>
#include <QStringList>
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    QStringList words;
    if (argc == 2 && std::strcmp(argv[1], "grades") == 0) {
        for (const Grade &grade : gradeTable) {
            words << QString::fromUtf8(grade.name);
            if (std::strcmp(grade.name, grade.button) != 0)
                words << QString::fromUtf8(grade.button);
        }
    } else if (argc == 2 && std::strcmp(argv[1], "subjects") == 0) {
        // subjectTexts() writes a box's own text after its key: 道德(道法/思政).
        static const QRegularExpression shown(QStringLiteral("^([^(]+)(?:\\((.+)\\))?$"));
        for (const QString &text : subjectTexts()) {
            const QRegularExpressionMatch match = shown.match(text);
            words << match.captured(1);
            if (!match.captured(2).isEmpty())
                words << match.captured(2);
        }
    } else {
        std::fputs("usage: completionwords grades|subjects\n", stderr);
        return 2;
    }
    for (const QString &word : words)
        std::printf("%s\n", word.toUtf8().constData());
    return 0;
}
