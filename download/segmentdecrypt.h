#pragma once

#include "support/outcome.h"

#include <QByteArray>
#include <QString>

// Decrypts a segment file encrypted with AES-128-CBC and PKCS#7 padding,
// in place: the clear bytes go to a file made new beside it ("<name>.clear")
// that then takes the segment's name, so a file under that name is never
// half decrypted and a link at either name is never written through. The
// segment is read only when its name is a plain file of one link. A failure
// says why (the file is then as it was).
Outcome decryptSegmentFile(const QString &path, const QByteArray &key, const QByteArray &iv);
