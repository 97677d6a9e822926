#pragma once

#include <QString>

// Where a lesson's fetch stands: the steps it goes through in this order
// (a lesson whose kept pieces turn out to be of another encode goes back from
// the segments to the keys once), then its ending.
enum class LessonStep {
    Idle,        // not started, or ended and reported
    PlayAddress, // the portal is asked for the playlist's address
    Playlist,    // the playlist is fetched and read
    Keys,        // the AES-128 keys of the pieces still missing are fetched
    Segments,    // the pieces are fetched into the cache and handed to the video
    Video,       // the video is written and takes its name
    Ending,      // decided; the last lines and the report follow
};

// The step in the user's words, short enough for a line of the run's details.
QString stepName(LessonStep step);
