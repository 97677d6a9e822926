/*
 * Shows the lines of a RunDetails in a list and keeps the list growing while the dialog lives. The
 * constructor builds the widgets, appends the lines already stored and then registers a callback
 * for later ones. Both ways go through append, so old and new lines look alike.
 */
#include "window/detailsdialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// Dark enough to read at 4.5:1 on a white list.
const QColor failedColour(0xb0, 0x00, 0x20);
const QColor warningColour(0x8a, 0x4b, 0x00);
} // namespace

DetailsDialog::DetailsDialog(RunDetails &details, QWidget *parent)
    : QDialog(parent), list_(new QListWidget(this))
{
    setWindowTitle(QStringLiteral("详情"));
    list_->setObjectName(QStringLiteral("details_list"));
    list_->setAccessibleName(QStringLiteral("下载详情"));
    list_->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    // The Close button has the reject role, so a click on it arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    resize(600, 360);
    for (const RunDetails::Line &line : details.lines())
        append(line);
    // Registered after the loop, so stored lines stand before new ones. The callback uses this
    // dialog and must not run once it is destroyed.
    details.setOnAdded([this](const RunDetails::Line &line) { append(line); });
}

void DetailsDialog::append(const RunDetails::Line &line)
{
    // Passing the list as parent appends the item and gives the list ownership.
    auto *item = new QListWidgetItem(line.text, list_);
    switch (line.kind) {
    case RunDetails::Kind::Failed:
        item->setForeground(failedColour);
        break;
    case RunDetails::Kind::Stopped:
    case RunDetails::Kind::Problem:
        item->setForeground(warningColour);
        break;
    case RunDetails::Kind::Plan: {
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
        break;
    }
    default:
        break;
    }
    list_->scrollToItem(item);
}
