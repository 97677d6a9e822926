/*
 * Under Qt 6, sets LC_CTYPE to C.UTF-8 unless LC_ALL, LC_CTYPE or LANG is already non-empty.
 */
#include "support/utf8locale.h"

#include <QByteArray>
#include <QtGlobal>

void preferUtf8Locale()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (!qEnvironmentVariableIsEmpty(name))
            return;
    qputenv("LC_CTYPE", "C.UTF-8");
#endif
}
