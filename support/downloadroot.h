#pragma once

#include <QString>

// Where downloads go before the user picks a folder. On Windows that is
// drive D: where the machine has one; without it, and where there are no
// drive letters, the user's standard download folder, which the placeholder
// names. QUORVEL_OUT, when set, names the folder instead.
struct DefaultRoot {
    QString root;        // the download root until a folder is chosen
    QString startFolder; // where the folder dialog opens
    QString placeholder; // what the empty folder field shows
};

DefaultRoot defaultRoot();
