#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <deque>
#include <expected>
#include <functional>
#include <memory>

#include "Git/GitProcess.h"
#include "Support/BackgroundTask.h"

class QProcess;

namespace tavlon {

// Why an object could not be read.
struct GitBlobReadError {
    enum class Kind {
        missing,    // git has no object of that name ("<name> missing" or "ambiguous")
        notABlob,   // the name is a tree, a commit or a tag
        failed,     // the reader could not start, died, or its answer made no sense
        cancelled,  // the cancel flag was set while waiting for git
    };

    Kind kind = Kind::failed;
    QString object;   // the name asked for
    QString message;  // git's standard error or the reason, for logs

    bool operator==(const GitBlobReadError&) const = default;
};

// Reads objects through one long-lived "git cat-file --batch -z" process, so that a scan of
// thousands of files starts one git instead of one per side. Names go to git's standard input
// NUL-terminated, never on the command line: a path with blanks, quotes or line breaks reaches git
// as it is, and nothing read can become an option. Answers arrive in the order of the requests, and
// requests may run ahead of the reads (the pipe is fed while answers are read), which is what makes
// reading thousands of objects as fast as git itself.
//
// The process starts at the first request and ends with the reader. It is launched as the
// GitProcess's own runs are (its env tool, folder and environment), straight rather than through the
// ProcessRunner, whose runs end before they answer. Blocking and single-threaded:
// use one reader on one background thread. The cancel flag is polled while waiting for git; once
// set, every read fails with `cancelled` and the process is killed.
class GitBlobReader {
public:
    // A piece of the object's bytes; false stops copying (the rest of the answer is skipped, the
    // read then fails with `failed` and `message` set by the sink's owner).
    using Sink = std::function<bool(QByteArrayView)>;

    explicit GitBlobReader(const GitProcess& git, CancelFlag cancel = {});
    ~GitBlobReader();
    GitBlobReader(const GitBlobReader&) = delete;
    GitBlobReader& operator=(const GitBlobReader&) = delete;

    // Asks for one object (an object id, or "<rev>:<path>", ":0:<path>"); read it later with `read`.
    void request(const QByteArray& name);
    // How many requests wait for their answer.
    qsizetype pending() const { return qsizetype(pending_.size()); }

    // Reads the answer to the oldest request, handing its bytes to `sink` piece by piece; the
    // object's size is given before the first piece. Only blobs are read.
    std::expected<void, GitBlobReadError> read(
        const Sink& sink, const std::function<void(qint64 size)>& sized = {});
    // The whole object of the oldest request.
    std::expected<QByteArray, GitBlobReadError> read();

    // "git cat-file --batch -z", as failures name the command.
    static QString commandText();
    static QStringList arguments();

private:
    bool start();
    // Makes at least `count` unread bytes available; false when git ended or the read was cancelled.
    bool fill(qsizetype count);
    GitBlobReadError failure(GitBlobReadError::Kind kind, const QByteArray& name, QString message);
    void kill();

    GitProcess git_;
    CancelFlag cancel_;
    std::unique_ptr<QProcess> process_;
    std::deque<QByteArray> pending_;
    QByteArray buffer_;
    qsizetype offset_ = 0;
    bool broken_ = false;
    QString brokenReason_;
};

} // namespace tavlon
