#pragma once

#include <QString>

// The file name of a lesson's video: the label without "/" and "\", and
// ".mp4". Characters that some file systems refuse (<>:"|?* and control
// characters) become "_", and a name longer than 255 bytes in UTF-8 is cut
// in the middle, keeping its end (the content identifier) and the extension.
QString videoFileName(const QString &label, const QString &contentId);
