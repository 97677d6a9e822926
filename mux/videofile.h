#pragma once

#include <QFile>
#include <QString>

// Replaces the entry `to` (whatever it is or points at) by `from` in one
// step; false, with errno set, when it cannot.
bool replaceEntry(const QString &from, const QString &to);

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

    // Creates the empty file in `folder`; false, with errorString(), when it
    // cannot be made.
    bool open(const QString &folder);
    QFile &device() { return file_; }

    // Writes it out to the disk and gives it the name `path`, in the same
    // folder.
    bool commit(const QString &path);
    // Removes the file at once.
    void discard();

    // The system's reason of the latest failure.
    QString errorString() const { return error_; }

private:
    QFile file_;
    QString error_;
};
