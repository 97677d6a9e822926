#pragma once

#include <QtGlobal>

// Far above any real segment; what is larger is a server gone wrong.
constexpr qint64 maxSegmentBytes = qint64(1) << 30;
