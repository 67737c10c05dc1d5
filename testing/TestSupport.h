#pragma once

// Small fixtures shared by the Qt test executables.

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <chrono>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

class QFileDialog;

QT_BEGIN_NAMESPACE
// Readable failure messages for texts and text lists.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << '{';
    for (const QString& text : texts)
        *out << ' ' << '"' << text.toStdString() << '"';
    *out << " }";
}
QT_END_NAMESPACE

namespace tavlon::testing {

// A temporary folder removed at the end of the test, with helpers to put files in it.
class TempFolder {
public:
    TempFolder();
    // A folder made from a template path ("<base>/name-XXXXXX").
    explicit TempFolder(const QString& templatePath);
    // Removes the folder with everything in it, names that are not UTF-8 too.
    ~TempFolder();
    QString path() const { return dir_.path(); }
    QString filePath(const QString& relative) const { return dir_.filePath(relative); }
    // Writes bytes to a file below the folder, creating parent folders; returns its path.
    QString write(const QString& relative, const QByteArray& bytes) const;
    QByteArray read(const QString& relative) const;

private:
    QTemporaryDir dir_;
};

// A real git repository in a temporary folder, with a fixed author and no global configuration.
class GitRepository {
public:
    GitRepository();
    // A repository in a folder made from a template path, e.g. under lastingFolderBase().
    explicit GitRepository(const QString& templatePath);
    QString path() const { return folder_.path(); }
    QString write(const QString& relative, const QByteArray& bytes) const { return folder_.write(relative, bytes); }
    // Runs git with the arguments in the repository; fails the current test on a non-zero exit.
    QByteArray git(const QStringList& arguments) const;
    // Stages everything and commits; returns the new commit's full hash.
    QString commitAll(const QString& message) const;
    // Feeds the stream to "git fast-import --quiet --force" (quick even for hundreds of commits);
    // fails the current test when git refuses it.
    void fastImport(const QByteArray& stream) const;

private:
    void setUp() const;

    TempFolder folder_;
};

// A path as fast-import reads it: in double quotes, with every byte that could end or bend the
// line written as an escape.
QByteArray fastImportPath(const QByteArray& path);
// A "data" block of fast-import holding the bytes exactly.
QByteArray fastImportData(const QByteArray& bytes);

// A folder for test files that must not lie in any temporary location (files there count as
// the user's own, e.g. editable): /dev/shm where it is a writable folder, since it is outside
// /tmp, /var/tmp and $TMPDIR; otherwise the folder of the test program. Use it as the template
// base of a QTemporaryDir ("<base>/name-XXXXXX") so everything is removed afterwards.
QString lastingFolderBase();

// While it lives, this process may not write files beyond `bytes` (RLIMIT_FSIZE), and a write
// past the limit fails with EFBIG ("File too large") instead of raising SIGXFSZ: a full disk or
// a quota without root. Restores both on destruction.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    long long previousSoft_ = 0;
    void (*previousHandler_)(int) = nullptr;
};

// A child process started with fork and exec, as tests of crashes need: killed (SIGKILL) after a
// given time, or made to crash by a write past a file-size limit (SIGXFSZ at its default action,
// whatever this process does with it), run as the user "nobody" (root only), with TMPDIR set.
// Between fork and exec the child makes only plain system calls, so a test process with Qt's
// threads may start it.
struct ChildRun {
    QString program;
    QStringList arguments;
    std::optional<QByteArray> temporaryFolder; // TMPDIR
    std::optional<long long> fileSizeLimit;    // RLIMIT_FSIZE
    bool asNobody = false;
    std::optional<std::chrono::microseconds> killAfter;
    // Counts killAfter from the first line the child prints instead of from its start.
    bool killAfterFirstLine = false;
};
struct ChildEnd {
    int exitCode = -1; // -1 when a signal ended it
    int signal = 0;    // the signal that ended it, else 0
    QByteArray output; // its standard output
};
ChildEnd runChild(const ChildRun& run);

// Sets environment variables for one test and puts the previous values back.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const char* name, const std::optional<QByteArray>& value) { assign(name, value); }
    ~ScopedEnvironment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const char* name, const QByteArray& value) { assign(name, value); }
    void unset(const char* name) { assign(name, std::nullopt); }
    // A value, or none to remove the variable.
    void assign(const char* name, const std::optional<QByteArray>& value)
    {
        remember(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

private:
    void remember(const char* name)
    {
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

// Sets an environment variable while it lives and restores the earlier value (or its absence).
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const QByteArray& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const char* name_;
    bool wasSet_ = false;
    QByteArray previous_;
};

// The items of a freedesktop Trash folder ("<data>/Trash"): for each item its original path, as its
// ".trashinfo" names it (entries that break the format are left out), with its bytes (empty for a
// folder).
QMap<QString, QByteArray> trashedItems(const QString& trashFolder);

// A Trash of its own for one test, never the user's: HOME and XDG_DATA_HOME point into a temporary
// folder while it lives. Made from a template path beside the files the test moves to the Trash, so
// that both lie on one file system and Qt takes the home Trash rather than one at the top of a
// mount.
class TemporaryTrash {
public:
    TemporaryTrash();
    explicit TemporaryTrash(const QString& templatePath);
    QString folder() const;
    QMap<QString, QByteArray> items() const { return trashedItems(folder()); }

private:
    TempFolder root_;
    ScopedEnvironment environment_;
};

// Answers the next file dialog that comes up, from inside its modal loop (widget tests).
void answerNextFileDialog(std::function<void(QFileDialog&)> answer);

// Spins the event loop until `done` answers true or the time runs out; returns `done()`. The default
// only runs out when something is wrong, and is generous: a loaded 2-core machine running the whole
// suite in parallel can take several seconds for a load or a save that takes milliseconds alone.
bool waitUntil(const std::function<bool()>& done, int timeoutMilliseconds = 20000);

// How a list of commit hashes read page by page differs from git's own listing: empty when they are
// the same, in the same order; otherwise how many were read and how many of git's were passed over.
QString listingDifference(const QStringList& read, const QStringList& listed);

// Ends (SIGKILL) every process of this user whose environment holds `name=value`, and keeps
// looking for a moment for ones still being started. For tests whose children start processes
// of their own (a launcher starting the application): those are nobody's child here, and a test
// that failed half-way must not leave them running.
void killProcessesWithEnvironment(const QByteArray& name, const QByteArray& value);

// How far the process's resident memory rose above what it held before `work`, at its peak during
// it, in KiB. The peak is reset first (Linux's clear_refs), so an earlier, larger one hides nothing;
// -1 where it cannot be.
long residentPeakIncreaseKiB(const std::function<void()>& work);

} // namespace tavlon::testing
