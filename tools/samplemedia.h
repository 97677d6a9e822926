#pragma once

#include <QString>

class TestPortal;

namespace sample
{

// Makes the sample videos under `media` with ffmpeg, unless they are there:
// media/videoN/lesson.mp4.m3u8 with its segments under seg/.
bool ensureVideos(const QString &media);
// Whether every sample video is under `media`.
bool hasVideos(const QString &media);

// Lets `portal` answer as the sample portal: date pages, lesson data, play
// addresses, and the videos under `media`.
void serve(TestPortal &portal, const QString &media);

} // namespace sample
