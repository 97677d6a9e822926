#pragma once

#include "support/settings.h"

#include <QString>

// The file name of a lesson's video before its extension (".mp4" or ".ts",
// after what it holds): the label without "/" and "\". Characters that some
// file systems refuse (<>:"|?* and control characters) become "_", and a name
// longer than 240 bytes in UTF-8 is cut in the middle at a character boundary,
// keeping its end (the content identifier), so that it fits the 255 bytes of
// a file name with any extension.
QString videoStem(const QString &label, const QString &contentId);

// Where a lesson's video goes under `root`: its grade's folder and its
// stem, with the extension of `container`'s files.
QString videoPath(const QString &root, const QString &grade, const QString &label,
                  const QString &contentId, Settings::Container container);
// The same without the extension, which the video takes after what it holds.
QString videoPathStem(const QString &root, const QString &grade, const QString &label,
                      const QString &contentId);
