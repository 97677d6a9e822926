#include "window/linkage.h"

#include "catalogue/boxkeys.h"
#include "support/prompts.h"

#include <QCheckBox>
#include <QTextEdit>
#include <iterator>

namespace
{
// The linkage's own keys, one per box in box order. A subject box's editions
// are the boxes whose key contains its label; an edition box counts for the
// subject named by the first two characters of its key.
struct LinkKey {
    const char *box;
    const char *key;
};
constexpr LinkKey dict_cb[] = {
    {"cb_yw", "语文"},        {"cb_hx", "化学"},          {"cb_df", "道法/思政"},
    {"cb_sx", "数学"},        {"cb_sx_rj", "数学人教"},   {"cb_sx_bsd", "数学北师"},
    {"cb_sw", "生物"},        {"cb_sw_rj", "生物人教"},   {"cb_sw_ys", "生物冀少"},
    {"cb_ls", "历史"},        {"cb_ls_rj", "历史人教"},   {"cb_ls_rm", "历史人民"},
    {"cb_en", "英语"},        {"cb_en_rj", "英语人教"},   {"cb_en_wy", "英语外研"},
    {"cb_en_kp", "英语科普"}, {"cb_wl", "物理"},          {"cb_wl_rj", "物理人教"},
    {"cb_wl_ly", "物理沪粤"}, {"cb_wl_kj", "物理科教"},   {"cb_kx", "科学"},
    {"cb_kx_kj", "科学科教"}, {"cb_kx_xj", "科学湘教"},   {"cb_kx_yj", "科学粤教"},
    {"cb_dl", "地理"},        {"cb_dl_rj", "地理人教"},   {"cb_dl_zt", "地理中图"},
    {"cb_dl_yj", "地理粤教"}, {"cb_dl_swxq", "地理商务"},
};

// Number of edition boxes of each subject.
struct EditionCount {
    const char *subject;
    int editions;
};
constexpr EditionCount dict_st[] = {
    {"数学", 2}, {"生物", 2}, {"历史", 2}, {"英语", 3}, {"物理", 3}, {"科学", 3}, {"地理", 4},
};

constexpr bool sameText(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The keys are looked up by a box's position in the box list.
constexpr bool inBoxOrder()
{
    if (std::size(dict_cb) != std::size(boxKeys))
        return false;
    for (std::size_t i = 0; i < std::size(dict_cb); ++i) {
        if (!sameText(dict_cb[i].box, boxKeys[i].box))
            return false;
    }
    return true;
}
static_assert(inBoxOrder(), "the linkage keys must follow the box order");

int editionCount(const QString &subject)
{
    for (const EditionCount &entry : dict_st) {
        if (subject == QString::fromUtf8(entry.subject))
            return entry.editions;
    }
    return 0;
}
} // namespace

BoxKind boxKind(const QString &label)
{
    const int length = label.toUcs4().size();
    if (length == 2 && label != QStringLiteral("语文") && label != QStringLiteral("化学"))
        return BoxKind::Subject;
    if (length > 2 && label != QStringLiteral("道法/思政"))
        return BoxKind::Edition;
    return BoxKind::StandAlone;
}

QString selectionStatus(int count)
{
    return QStringLiteral("已选【") + QString::number(count) + QStringLiteral("】门课");
}

BoxLinkage::BoxLinkage(const QList<QCheckBox *> &boxes, QList<QCheckBox *> &selection,
                       QMap<QString, int> &counts, int gradeId, Prompts &prompts, QTextEdit *status)
    : boxes_(boxes), selection_(selection), counts_(counts), gradeId_(gradeId), prompts_(prompts),
      status_(status)
{
}

void BoxLinkage::stateChanged(QCheckBox *box)
{
    if (gradeId_ == -1) {
        // The untick comes back here as an unticked box and ends there.
        if (box->checkState() != Qt::Unchecked) {
            box->setChecked(false);
            prompts_.notice(QStringLiteral("请选选择年级"));
        }
        return;
    }
    switch (boxKind(box->text())) {
    case BoxKind::Subject:
        subjectChanged(box);
        break;
    case BoxKind::Edition:
        editionChanged(box);
        break;
    case BoxKind::StandAlone:
        standAloneChanged(box);
        break;
    }
    status_->setPlainText(selectionStatus(selection_.size()));
}

// Ticks or unticks the subject's editions. Each change runs the edition's own
// handler, which counts it and may change this box's state meanwhile; so the
// state is read once, and each edition's state when it is reached.
void BoxLinkage::subjectChanged(QCheckBox *box)
{
    const Qt::CheckState state = box->checkState();
    if (state == Qt::PartiallyChecked)
        return;
    const QString label = box->text();
    for (int i = 0; i < boxes_.size(); ++i) {
        const QString key = QString::fromUtf8(dict_cb[i].key);
        if (key == label || !key.contains(label))
            continue;
        QCheckBox *edition = boxes_.at(i);
        if (state == Qt::Checked) {
            if (edition->checkState() == Qt::Unchecked && edition->isEnabled())
                edition->setChecked(true);
        } else if (edition->isChecked()) {
            edition->setChecked(false);
        }
    }
}

void BoxLinkage::editionChanged(QCheckBox *box)
{
    const QString subject = keyOf(box).left(2);
    int count = counts_.value(subject);
    if (box->checkState() == Qt::Checked) {
        ++count;
        selection_.append(box);
    } else {
        --count;
        if (!selection_.isEmpty())
            selection_.removeOne(box);
    }
    counts_[subject] = count;

    QCheckBox *subjectBox = boxWithKey(subject);
    if (count == editionCount(subject)) {
        subjectBox->setCheckState(Qt::Checked);
    } else if (count == 0) {
        subjectBox->setTristate(false);
        subjectBox->setCheckState(Qt::Unchecked);
    } else if (count < 0) {
        counts_[subject] = 0;
    } else {
        subjectBox->setTristate(true);
        subjectBox->setCheckState(Qt::PartiallyChecked);
    }
}

void BoxLinkage::standAloneChanged(QCheckBox *box)
{
    if (box->checkState() == Qt::Checked)
        selection_.append(box);
    else
        selection_.removeOne(box);
}

QString BoxLinkage::keyOf(QCheckBox *box) const
{
    const int at = boxes_.indexOf(box);
    Q_ASSERT(at >= 0);
    return QString::fromUtf8(dict_cb[at].key);
}

QCheckBox *BoxLinkage::boxWithKey(const QString &key) const
{
    for (int i = 0; i < boxes_.size(); ++i) {
        if (key == QString::fromUtf8(dict_cb[i].key))
            return boxes_.at(i);
    }
    Q_ASSERT_X(false, "BoxLinkage", "every subject has a box");
    return nullptr;
}
