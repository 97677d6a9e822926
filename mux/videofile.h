#pragma once

#include "support/freshfile.h"
#include "support/outcome.h"

#include <QFile>
#include <QString>
#include <functional>

// Removes what a killed process left in `folder` of videos opened with
// `tag` (a plain token): files and links of that name pattern only.
void clearVideoTemporaries(const QString &folder, const QString &tag);

// A video written under a temporary name in its folder and put in place whole
// at commit(): until then an earlier file of its name stays as it was, and a
// link at that name is then replaced, never written through. The file is
// open for reading too (the remux reads back what it wrote to move the index
// to the front). One that is not committed is removed.
class VideoFile
{
public:
    VideoFile() = default;
    ~VideoFile();
    VideoFile(const VideoFile &) = delete;
    VideoFile &operator=(const VideoFile &) = delete;

    // Creates the empty file in the folder of `path`, the name the video is
    // to take. Its name is ".quorvel-", `tag` and "-" when a tag is given,
    // then a random part and ".part", so that what a killed process left of
    // a video can be found again by its tag. When it cannot be made, a
    // failure to write `path`, in the system's words.
    Outcome open(const QString &path, const QString &tag = QString());
    // Each write is whole or fails in the system's words, and a failed
    // write is remembered (see WholeWriteFile).
    WholeWriteFile &device() { return file_; }

    // What the video must be before it takes its name: a check of the
    // written file at its temporary path.
    using Check = std::function<Outcome(const QString &temporaryPath)>;

    // Writes it out to the disk and gives it the name `path`, in the same
    // folder, once `check` (when given) has passed; when it cannot, the file
    // is removed and the failure to write `path` says why in the system's
    // words, or the check's failure says what is wrong with it.
    Outcome commit(const QString &path, const Check &check = {});
    // Removes the file at once.
    void discard();

private:
    WholeWriteFile file_;
};
