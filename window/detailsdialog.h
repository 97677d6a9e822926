#pragma once

#include "window/rundetails.h"

#include <QDialog>

class QListWidget;

// The "详情" list: every line of RunDetails, a failure in its own colour,
// new lines as they come.
class DetailsDialog : public QDialog
{
public:
    // `details` outlives the dialog's use of it: the window owns both.
    DetailsDialog(RunDetails &details, QWidget *parent);

private:
    void append(const RunDetails::Line &line);

    QListWidget *list_;
};
