#pragma once

#include "support/outcome.h"

#include <QFile>

// A file written whole or not at all, in the system's words: a write that
// the system cuts short (as a disk that fills up does) is carried on, so that
// it either completes or fails with the system's reason ("No space left on
// device"), never with a short count and no reason. Writes go straight to the
// system (the file is opened unbuffered), so no buffered rest can fail later
// without a reason either.
class WholeWriteFile : public QFile
{
public:
    using QFile::QFile;

    bool open(OpenMode mode) override;
    // Why a write failed since the file was opened, in the system's words;
    // empty when none did. Kept when later steps clear the file's error.
    QString writeFailure() const { return writeFailure_; }
    // A write since the file was opened failed for a full disk.
    bool diskFull() const { return diskFull_; }

protected:
    qint64 writeData(const char *data, qint64 size) override;

private:
    QString writeFailure_;
    bool diskFull_ = false;
};

// A file made anew at each open for writing: whatever is at its name goes
// first (a link itself, never what it points at; a hard link only loses this
// name) and the file is created new, so that nothing outside is ever written
// through its name. For temporaries whose name is known in advance.
class FreshFile : public WholeWriteFile
{
public:
    using WholeWriteFile::WholeWriteFile;

    bool open(OpenMode mode) override;
};

// Opens `file` for reading `path` only when that name is a plain file of
// one link: never through a symbolic link, never a file that also has a name
// elsewhere (a hard link brings in bytes from outside). A failure says why
// not, in the system's words where they apply.
Outcome openOwnFile(QFile &file, const QString &path);
