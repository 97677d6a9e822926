/*
 * Adjusts an already built form for keyboard and screen reader use. Each function finds its
 * widgets by object name or type, so it must run after the form is set up, and names that are not
 * found are skipped. contrastRatio stands apart: it is plain arithmetic on two colours.
 */
#include "window/formaccess.h"

#include "catalogue/boxkeys.h"

#include <QAbstractButton>
#include <QColor>
#include <QKeyEvent>
#include <QPalette>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace
{
struct ControlName {
    const char *object;
    const char *name;
};

const ControlName controlNames[] = {
    {"le_dz", "保存地址"},        {"btn_dz", "选择下载文件夹"}, {"combox_date", "日期选择"},
    {"btn_date", "打开日期列表"}, {"downEdit", "课程表"},       {"textEdit", "下载选项"},
    {"btn_qk", "清空选项"},       {"btn_down", "开始下载"},
};
} // namespace

void nameControls(QWidget *window)
{
    for (const ControlName &entry : controlNames)
        if (auto *widget = window->findChild<QWidget *>(QLatin1String(entry.object)))
            widget->setAccessibleName(QString::fromUtf8(entry.name));
    // Every edition box follows its subject's box in box order.
    QString subject;
    for (const BoxKey &entry : boxKeys) {
        auto *box = window->findChild<QAbstractButton *>(QLatin1String(entry.box));
        if (!box)
            continue;
        // A second underscore marks an edition: "cb_sx" has one and sets the subject, "cb_sx_rj"
        // has two and takes that subject's text into its name. An edition listed ahead of its
        // subject would get the previous subject's name.
        const bool edition = QString::fromLatin1(entry.box).count(QLatin1Char('_')) > 1;
        if (!edition) {
            subject = box->text();
            continue;
        }
        box->setAccessibleName(subject + QLatin1Char(' ') + box->text());
    }
}

// Chains neighbouring widgets in pairs, so the order of the list is the order of Tab.
void orderTabs(QWidget *window)
{
    // Rows as the form shows them.
    static const char *const order[] = {
        "radio_1",     "radio_2",  "radio_3",  "radio_4",  "radio_5",    "radio_6",  "radio_7",
        "radio_8",     "radio_9",  "radio_12", "radio_11", "cb_yw",      "cb_hx",    "cb_df",
        "cb_sx",       "cb_sw",    "cb_ls",    "cb_sx_rj", "cb_sw_rj",   "cb_ls_rj", "cb_sx_bsd",
        "cb_sw_ys",    "cb_ls_rm", "cb_en",    "cb_wl",    "cb_kx",      "cb_dl",    "cb_en_rj",
        "cb_wl_rj",    "cb_kx_kj", "cb_dl_rj", "cb_en_wy", "cb_wl_ly",   "cb_kx_xj", "cb_dl_zt",
        "cb_en_kp",    "cb_wl_kj", "cb_kx_yj", "cb_dl_yj", "cb_dl_swxq", "le_dz",    "btn_dz",
        "combox_date", "btn_date", "downEdit", "textEdit", "btn_qk",     "btn_down",
    };
    QWidget *previous = nullptr;
    for (const char *name : order) {
        auto *widget = window->findChild<QWidget *>(QLatin1String(name));
        if (!widget)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, widget);
        // Moves on only for a widget that was found: without cb_kx, cb_wl would be joined directly
        // to cb_dl.
        previous = widget;
    }
}

namespace
{
// Turns Return and Enter into a click. It may be installed on push buttons only, because
// eventFilter casts the receiver without checking.
class ReturnPresses : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        static_cast<QPushButton *>(receiver)->animateClick();
        // Consumes the key press, so the button does not handle it as well.
        return true;
    }
};
} // namespace

void pressButtonsOnReturn(QWidget *window)
{
    // The window owns the filter, which therefore lives as long as the buttons it watches. Buttons
    // added after this call are not covered.
    auto *presses = new ReturnPresses(window);
    for (QPushButton *button : window->findChildren<QPushButton *>())
        button->installEventFilter(presses);
}

// Weighs the linearised channels into a luminance from 0 to 1, then divides the lighter by the
// darker, so the order of the arguments does not matter. Black and white give (1 + 0.05) / (0 +
// 0.05) = 21, equal colours 1. Transparency is ignored.
double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &colour) {
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void readableDisabledLists(QWidget *window)
{
    for (const char *name : {"downEdit", "textEdit"}) {
        auto *list = window->findChild<QWidget *>(QLatin1String(name));
        if (!list)
            continue;
        // The colour is copied once, so a palette or style change after this call is not followed.
        QPalette palette = list->palette();
        // The enabled text's colour, which reads on any background the style gives.
        palette.setColor(QPalette::Disabled, QPalette::Text,
                         palette.color(QPalette::Active, QPalette::Text));
        list->setPalette(palette);
    }
}
