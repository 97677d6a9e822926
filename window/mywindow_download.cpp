#include "window/mywindow.h"

#include "download/records.h"
#include "download/segmentsize.h"
#include "net/localwait.h"
#include "net/retriedget.h"
#include "support/console.h"

#include <QFile>

bool MyWindow::is_id(const QString &contentId, const QString &label)
{
    // The window's first check leaves an empty record in the root.
    QFile record(recordPath(download_path));
    if (!record.exists())
        record.open(QIODevice::WriteOnly);
    return isRecorded(download_path, contentId, label);
}

void MyWindow::create_write_txt(const QString &path_file_name, const QString &subject)
{
    const Outcome written = appendRecordLine(path_file_name, subject);
    if (!written.ok())
        consoleLine(written.cause, ConsoleKind::Problem);
}

QString MyWindow::create_dir(const QString &path)
{
    makeFolder(download_path, path);
    return folderPath(download_path, path);
}

// Synchronous like the controller's other outward calls: it waits with input
// held, as a portal request does.
int MyWindow::check_down(const QString &url, const QString &filename)
{
    QFile file(filename);
    RetriedGet get(network_, settings_.timeoutMs, settings_.minimumSpeed);
    get.setWhat(QStringLiteral("分段"), true);
    LocalWait wait;
    const RetriedGet::Result result = waitForFinished(
        wait, &get, &RetriedGet::finished, [&] { get.start(QUrl(url), &file, maxSegmentBytes); });
    if (result.outcome.ok() || result.outcome.timedOut())
        return result.counter;
    return 7;
}
