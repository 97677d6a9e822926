#pragma once

#include "catalogue/lesson.h"
#include "mux/videotags.h"

// The longest text a tag holds, in characters: a portal's text runs on
// without bound, a media library's field does not.
constexpr int maxTagCharacters = 255;

// The tags of a lesson's video: title (title and aspect), artist (the
// teacher), date (the teaching day), album and show (grade, subject and
// edition), genre, comment (content id and `portal`), track (position on its
// day). Texts stay as the portal gave them, less control characters and line
// breaks, and at most maxTagCharacters long; a tag whose text the portal did
// not give is left out.
VideoTags lessonTags(const LessonFacts &facts, const QString &portal);
