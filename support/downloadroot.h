#pragma once

#include <QString>

// Where downloads go before the user picks a folder. Where drive letters
// exist that is drive D:; elsewhere "D:" names nothing, so the user's
// standard download folder takes its place. QUORVEL_OUT, when set, names
// the folder instead.
struct DefaultRoot {
    QString root;        // the download root until a folder is chosen
    QString startFolder; // where the folder dialog opens
    QString placeholder; // what the empty folder field shows
};

DefaultRoot defaultRoot();
