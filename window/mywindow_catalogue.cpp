/*
 * Hands the window's state to the catalogue's functions; the naming rules themselves are kept
 * there, not here.
 */
#include "window/mywindow.h"

#include "catalogue/lessonnaming.h"
#include "catalogue/portalrequests.h"
#include "catalogue/subjectkeys.h"

namespace
{
QMap<QByteArray, QByteArray> headerMap()
{
    QMap<QByteArray, QByteArray> map;
    // Inserting replaces, so of two entries with the same name the later one wins.
    for (const PortalHeader &entry : portalHeaders)
        map.insert(entry.name, entry.value);
    return map;
}
} // namespace

const QMap<QByteArray, QByteArray> MyWindow::header = headerMap();

PortalClient MyWindow::portal() const
{
    // Built anew for each call, so no client is kept between requests.
    return PortalClient(network_, settings_);
}

bool MyWindow::sub_subject(const QString &title)
{
    return subSubject(title);
}

QPair<QString, QString> MyWindow::subject_name_format(const QString &subject_title)
{
    const SubjectKeys keys = subjectNameFormat(subject_title);
    return {keys.key, keys.base};
}

QString MyWindow::subject_to_str() const
{
    QStringList boxNames;
    // The names follow the order of list_yx.
    for (const QCheckBox *box : list_yx)
        boxNames << box->objectName();
    return subjectKeysText(boxNames);
}
