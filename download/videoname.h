#pragma once

#include <QString>

// The file name of a lesson's video: the label without "/" and "\", and
// ".mp4". Characters that some file systems refuse (<>:"|?* and control
// characters) become "_", and a name whose part before ".mp4" is longer than
// 240 bytes in UTF-8 is cut in the middle at a character boundary, keeping its
// end (the content identifier): the safe save's temporary name, 7 bytes
// longer, still fits the 255 bytes of a file name.
QString videoFileName(const QString &label, const QString &contentId);
