#include "window/mywindow.h"

#include "download/records.h"
#include "download/segmentfetch.h"
#include "support/settings.h"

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
    appendRecordLine(path_file_name, subject);
}

QString MyWindow::create_dir(const QString &path)
{
    makeFolder(download_path, path);
    return download_path + QLatin1Char('/') + path;
}

int MyWindow::check_down(const QString &url, const QString &filename)
{
    const SegmentResult result = fetchSegment(network_, currentSettings().timeoutMs,
                                              currentSettings().minimumSpeed, QUrl(url), filename);
    if (result.saved() || result.outcome == HttpGet::Outcome::TimedOut)
        return result.counter;
    return 7;
}
