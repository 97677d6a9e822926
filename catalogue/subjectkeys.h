#pragma once

#include <QString>
#include <QStringList>

// A lesson's subject key (subject with its edition, or the subject alone for
// 语文, 化学 and 道德) and its base subject.
struct SubjectKeys {
    QString key;
    QString base;
};

// The subject key pair of `subjectTitle`, a lesson's title followed directly
// by its cleaned aspect.
SubjectKeys subjectNameFormat(const QString &subjectTitle);

// The subject keys of the named boxes, joined in order without separator.
QString subjectKeysText(const QStringList &boxNames);
