#pragma once

#include <QString>

// What a decoder needs to know of the streams in one media segment file: each
// stream's codec and profile, its picture size or its sound's rate and
// channels, in order, as text. Two segments of one encode give the same
// text; a segment re-encoded at another size or with another codec does not.
// Empty when the file cannot be read as media on its own (an fMP4 fragment
// without its initialization section, say).
QString streamParameters(const QString &path);
