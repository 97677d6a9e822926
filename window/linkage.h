#pragma once

#include <QList>
#include <QMap>
#include <QString>

class Prompts;
class QCheckBox;
class QTextEdit;

// What a subject box is, told from its label.
enum class BoxKind { Subject, Edition, StandAlone };
BoxKind boxKind(const QString &label);

// The status text for a selection of `count` boxes.
QString selectionStatus(int count);

// Keeps subject and edition boxes in step after one box's state changed, and
// with them the ordered selection, the per-subject edition counts and the
// status text. A tick is refused while no grade is chosen.
//
// One object serves one run. Every state change it makes runs the handler
// again through the box's own signal, nested inside the change, and the
// nested runs share the selection and the counts; so nothing here keeps a copy
// of a box's state across a change.
class BoxLinkage
{
public:
    // `boxes` are the 29 subject boxes in box order; `selection`, `counts` and
    // `status` are the controller's and outlive the run.
    BoxLinkage(const QList<QCheckBox *> &boxes, QList<QCheckBox *> &selection,
               QMap<QString, int> &counts, int gradeId, Prompts &prompts, QTextEdit *status);

    void stateChanged(QCheckBox *box);

private:
    void subjectChanged(QCheckBox *box);
    void editionChanged(QCheckBox *box);
    void standAloneChanged(QCheckBox *box);
    QString keyOf(QCheckBox *box) const;
    QCheckBox *boxWithKey(const QString &key) const;

    const QList<QCheckBox *> &boxes_;
    QList<QCheckBox *> &selection_;
    QMap<QString, int> &counts_;
    const int gradeId_;
    Prompts &prompts_;
    QTextEdit *status_;
};
