#pragma once

#include "support/outcome.h"

#include <QString>

// What the program keeps under the download root: the download record
// (ydown.txt), one failure log per grade folder (log.txt) and the segment
// cache. Paths are the root, "/" and a name, joined as text.

// The download record's path under `root`.
QString recordPath(const QString &root);

// Whether the lesson `contentId` counts as downloaded: some line of the
// record ends with the id standing whole (the line is the id alone, or the
// character before it is not an ASCII letter or digit), or is the lesson's
// `label` itself, when given (its author may end in a letter or digit). The
// record is read whole as bytes, whatever they are. A record that is missing
// or cannot be read holds no lesson; nothing is created.
bool isRecorded(const QString &root, const QString &contentId, const QString &label = QString());

// Writes the two console lines of a record write, then appends `text` as one
// line (its visible text: no line break or other control character) and a
// line end to the file at `path` (UTF-8, no byte-order mark), creating it when
// missing; the file is closed before returning. A failure, with the system's
// reason, when the line cannot be written; a line written in part is taken
// back, so the file stays as it was.
Outcome appendRecordLine(const QString &path, const QString &text);

// Whether lessons fetched into `root` can be recorded: a failure, with why
// for the user, when the record exists but cannot be appended to.
Outcome checkRecord(const QString &root);

// The folder `name` below `root`, as the other functions here join paths.
QString folderPath(const QString &root, const QString &name);
// Makes the folder folderPath(root, name) (and the root itself when missing);
// an existing folder is left as it is. A failure when it does not exist
// afterwards.
Outcome makeFolder(const QString &root, const QString &name);

// The failure log's line for a lesson given up.
QString failureLine(const QString &contentId);
