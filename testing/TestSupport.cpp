/*
 * Gives tests real folders, git repositories, child processes and process-wide settings to work
 * with, and undoes the changes in destructors. GitRepository and TemporaryTrash each hold a
 * TempFolder and build their paths from it. The environment, the file-size limit and the signal
 * handler belong to the whole process, so objects that change the same one must be destroyed in
 * reverse order of their making, or an outdated value is put back last. A failed EXPECT marks the
 * test as failed but lets it run on, so the helpers using it still return normally. The free
 * functions run children, write fast-import input, drive Qt's event loop and read /proc.
 */
#include "TestSupport.h"

#include "TrashEntries.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <cerrno>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavlon::testing {

namespace {

// Removes a folder and everything below it by the file system's bytes, so that names that are not
// UTF-8 (which QDir, reading names as text, cannot remove) go too; folders a test made read-only
// are opened up first. Links are removed, never followed.
void removeTree(const QByteArray& path)
{
    struct stat info { };
    // lstat describes a link itself, so a link to a folder is not S_ISDIR and is unlinked below,
    // leaving its target alone.
    if (::lstat(path.constData(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlink(path.constData());
        return;
    }
    ::chmod(path.constData(), 0700);
    if (DIR* directory = ::opendir(path.constData())) {
        // Names are gathered first, so nothing is removed while readdir is walking the folder, and
        // the handle is closed before the recursion, so a deep tree does not hold one descriptor
        // open per level.
        std::vector<QByteArray> names;
        while (const dirent* entry = ::readdir(directory)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(directory);
        for (const QByteArray& name : names)
            removeTree(path + '/' + name);
    }
    ::rmdir(path.constData());
}

} // namespace

TempFolder::TempFolder()
{
    dir_.setAutoRemove(true);
}

// The body runs before dir_ is destroyed, so QTemporaryDir's own removal comes after the tree has
// been taken down by bytes.
TempFolder::~TempFolder()
{
    if (dir_.isValid())
        removeTree(QFile::encodeName(dir_.path()));
}

TempFolder::TempFolder(const QString& templatePath)
    : dir_(templatePath)
{
    dir_.setAutoRemove(true);
}

// Replaces an existing file. The bytes may sit in QFile's buffer until the destructor closes the
// file on return, so a caller should read it only after that. The path is returned even when
// opening failed.
QString TempFolder::write(const QString& relative, const QByteArray& bytes) const
{
    const QString path = filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    return path;
}

// A file that cannot be opened and an empty file both give an empty array.
QByteArray TempFolder::read(const QString& relative) const
{
    QFile file(filePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

FileSizeLimit::FileSizeLimit(long long bytes)
{
    // The signal is ignored before the limit drops, and the destructor raises the limit before
    // restoring the handler, so no write meets the low limit with the old handler in place.
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    previousSoft_ = static_cast<long long>(limit.rlim_cur);
    // Only the soft limit changes. The hard one stays, which is what lets an unprivileged process
    // raise the soft limit again in the destructor.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(previousSoft_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, previousHandler_);
}

// Keyed by original path, so of two items trashed from the same path only the one listed later
// remains.
QMap<QString, QByteArray> trashedItems(const QString& trashFolder)
{
    QMap<QString, QByteArray> items;
    const QDir files(trashFolder + QStringLiteral("/files"));
    for (const QString& name : files.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString item = files.filePath(name);
        const std::optional<QString> original = trashedOriginalPath(item);
        if (!original)
            continue;
        QFile file(item);
        items.insert(*original, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return items;
}

// root_ is declared before environment_, so on destruction the variables are put back first and
// the folder is removed after nothing points to it.
TemporaryTrash::TemporaryTrash()
{
    environment_.set("HOME", QFile::encodeName(root_.path()));
    environment_.set("XDG_DATA_HOME", QFile::encodeName(root_.filePath(QStringLiteral("share"))));
}

TemporaryTrash::TemporaryTrash(const QString& templatePath)
    : root_(templatePath)
{
    environment_.set("HOME", QFile::encodeName(root_.path()));
    environment_.set("XDG_DATA_HOME", QFile::encodeName(root_.filePath(QStringLiteral("share"))));
}

// Follows from XDG_DATA_HOME: with the root at /tmp/x the variable is /tmp/x/share and the Trash
// is /tmp/x/share/Trash.
QString TemporaryTrash::folder() const
{
    return root_.filePath(QStringLiteral("share/Trash"));
}

// A failed pipe or fork returns the default ChildEnd, with exit code -1 and signal 0. The child
// itself exits with 126 when it cannot change user and 127 when execve fails. execve does not
// search PATH, so the program must be given as a path.
ChildEnd runChild(const ChildRun& run)
{
    // Everything the child needs is made before the fork.
    std::vector<QByteArray> argumentBytes { QFile::encodeName(run.program) };
    for (const QString& argument : run.arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    // These pointers lead into the buffers of argumentBytes, which must therefore stay alive and
    // unchanged until the exec. The closing null marks the array's end for execve; envp works the
    // same way.
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environmentBytes;
    for (char** entry = environ; *entry; ++entry) {
        // An inherited TMPDIR is left out so that the one added below is the only entry; with two,
        // a lookup would commonly find the first.
        if (!run.temporaryFolder || !QByteArray(*entry).startsWith("TMPDIR="))
            environmentBytes.emplace_back(*entry);
    }
    if (run.temporaryFolder)
        environmentBytes.push_back("TMPDIR=" + *run.temporaryFolder);
    std::vector<char*> envp;
    for (QByteArray& entry : environmentBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int pipeEnds[2];
    // With O_CLOEXEC both pipe ends vanish at the exec, while the copy dup2 makes on standard
    // output lacks the flag and stays open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        // An ignored signal stays ignored across exec, so a child started while a FileSizeLimit
        // lives would otherwise inherit SIG_IGN and see EFBIG instead of being killed.
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        ::sigaction(SIGXFSZ, &defaultAction, nullptr);
        const rlimit noCore { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (run.fileSizeLimit) {
            rlimit limit {};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(*run.fileSizeLimit);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The order matters: after setuid the process no longer has the right to change its
        // groups. _exit skips the exit handlers and stdio buffers copied from the parent.
        if (run.asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    ChildEnd end;
    if (child < 0) {
        ::close(pipeEnds[0]);
        return end;
    }
    // One read of the child's output into end.output; false at its end (or on an error).
    const auto readSome = [&] {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
            // A signal that interrupts the read is not the end of the output, so the read is tried
            // again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            end.output.append(buffer, got);
            return true;
        }
    };
    if (run.killAfter) {
        // Also stops when the output ends without a newline, so a child that dies early does not
        // hang the wait. A child that has already exited is not reaped until waitpid below, so its
        // pid cannot have passed to another process when kill is called.
        while (run.killAfterFirstLine && !end.output.contains('\n') && readSome()) {
        }
        std::this_thread::sleep_for(*run.killAfter);
        ::kill(child, SIGKILL);
    }
    // Output is drained before waitpid, since a child blocked on a full pipe would never exit. The
    // end comes only when every copy of the write end is closed, which is why the parent closed
    // its own; a grandchild that keeps standard output open prolongs this loop.
    while (readSome()) {
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 127 gives exitCode 127 and signal 0; a kill by SIGKILL leaves exitCode at -1
    // and sets signal to 9.
    if (WIFEXITED(status))
        end.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    return end;
}

// Keeps the name as a bare pointer, so it must outlive the object, as a string literal does.
// wasSet_ tells a variable that was empty from one that was absent.
ScopedEnvironmentVariable::ScopedEnvironmentVariable(const char* name, const QByteArray& value)
    : name_(name)
    , wasSet_(qEnvironmentVariableIsSet(name))
    , previous_(qgetenv(name))
{
    qputenv(name, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (wasSet_)
        qputenv(name_, previous_);
    else
        qunsetenv(name_);
}

GitRepository::GitRepository()
{
    setUp();
}

GitRepository::GitRepository(const QString& templatePath)
    : folder_(templatePath)
{
    setUp();
}

namespace {

// The environment of every git the fixture runs: no system or user configuration.
QProcessEnvironment isolatedGitEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    return environment;
}

} // namespace

void GitRepository::setUp() const
{
    // init comes first because the config calls write into the new repository. With global
    // configuration cut off, the author name and email commits need must be set here, and -b fixes
    // the branch name whatever git's default is.
    git({ QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main") });
    git({ QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Test Author") });
    git({ QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("author@example.com") });
    git({ QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false") });
}

QByteArray GitRepository::git(const QStringList& arguments) const
{
    QProcess process;
    process.setWorkingDirectory(path());
    process.setProcessEnvironment(isolatedGitEnvironment());
    process.start(QStringLiteral("git"), arguments);
    // Waits without a time limit, so a git command that never ends blocks the test.
    process.waitForFinished(-1);
    EXPECT_EQ(process.exitCode(), 0) << "git " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

QString GitRepository::commitAll(const QString& message) const
{
    git({ QStringLiteral("add"), QStringLiteral("-A") });
    // --allow-empty lets a commit succeed even when nothing changed since the last one.
    git({ QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
        message });
    return QString::fromUtf8(git({ QStringLiteral("rev-parse"), QStringLiteral("HEAD") })).trimmed();
}

void GitRepository::fastImport(const QByteArray& stream) const
{
    // Kept inside .git, so the stream never shows up as an untracked file that commitAll would
    // stage.
    const QString file = write(QStringLiteral(".git/import-stream"), stream);
    QProcess process;
    process.setWorkingDirectory(path());
    process.setProcessEnvironment(isolatedGitEnvironment());
    process.setStandardInputFile(file);
    process.start(QStringLiteral("git"), { QStringLiteral("fast-import"), QStringLiteral("--quiet"), QStringLiteral("--force") });
    process.waitForFinished(-1);
    EXPECT_EQ(process.exitCode(), 0) << "git fast-import: " << process.readAllStandardError().toStdString();
    QFile::remove(file);
}

// Bytes outside printable ASCII become three octal digits: a newline gives \012 and the UTF-8
// bytes C3 A9 give \303\251. The padding keeps a following digit separate, so byte 1 followed by
// "2" is written \0012.
QByteArray fastImportPath(const QByteArray& path)
{
    QByteArray text = "\"";
    for (const char c : path) {
        // Where char is signed, bytes from 0x80 up are negative; the cast gives the range checks
        // and the octal conversion values from 0 to 255.
        const auto byte = quint8(c);
        if (c == '"' || c == '\\')
            text += '\\' + QByteArray(1, c);
        else if (byte < 0x20 || byte >= 0x7F)
            text += '\\' + QByteArray::number(byte, 8).rightJustified(3, '0');
        else
            text += c;
    }
    return text + '"';
}

QByteArray fastImportData(const QByteArray& bytes)
{
    // The size counts bytes, so the content may itself hold newlines: "ab" becomes "data 2", a
    // newline, "ab" and a closing newline outside the count.
    return "data " + QByteArray::number(bytes.size()) + "\n" + bytes + "\n";
}

// When the temporary path itself lies in /dev/shm, that folder is passed over too. The fallback
// needs an application object to exist.
QString lastingFolderBase()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable() && !QDir::tempPath().startsWith(QStringLiteral("/dev/shm")))
        return shm.absoluteFilePath();
    return QCoreApplication::applicationDirPath();
}

// Returns at once and must be called before the dialog opens; the timer then fires inside the
// dialog's own event loop and polls until a visible QFileDialog turns up.
void answerNextFileDialog(std::function<void(QFileDialog&)> answer)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer = std::move(answer)] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            // Stopped before answering, because the answer may spin the event loop and would
            // otherwise be called again. deleteLater is used since the timer is still emitting its
            // signal.
            timer->stop();
            timer->deleteLater();
            answer(*dialog);
            return;
        }
    });
    timer->start();
}

// Reading a, c against a listing of a, b, c gives "2 read, 1 of git's 3 passed over". The same
// hashes in another order give a text with 0 passed over, so only an empty result means equal.
QString listingDifference(const QStringList& read, const QStringList& listed)
{
    if (read == listed)
        return {};
    qsizetype missing = 0;
    for (const QString& hash : listed)
        missing += read.contains(hash) ? 0 : 1;
    return QStringLiteral("%1 read, %2 of git's %3 passed over").arg(read.size()).arg(missing).arg(listed.size());
}

bool waitUntil(const std::function<bool()>& done, int timeoutMilliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMilliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // Asked once more, so a condition met during the last round counts even if the time has run
    // out. `done` is therefore called repeatedly, also after it has answered true, and must allow
    // for that.
    return done();
}

void killProcessesWithEnvironment(const QByteArray& name, const QByteArray& value)
{
    const QByteArray entry = name + '=' + value;
    const auto killMatching = [&] {
        int killed = 0;
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& name : pids) {
            bool isNumber = false;
            const pid_t pid = pid_t(name.toInt(&isNumber));
            // Skips /proc entries that are not processes, and this process, which may carry the
            // variable itself.
            if (!isNumber || pid == ::getpid())
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(name));
            if (!environ.open(QIODevice::ReadOnly))
                continue;
            // Entries are separated by null bytes and compared whole, so A=1 does not match A=12.
            const bool matches = environ.readAll().split('\0').contains(entry);
            if (matches && ::kill(pid, SIGKILL) == 0)
                ++killed;
        }
        return killed;
    };
    // A process forked a moment ago may still be on its way: look again until a quiet pass.
    QElapsedTimer clock;
    clock.start();
    // The time limit ends the search even if new matches keep appearing.
    while (killMatching() > 0 && clock.elapsed() < 2000)
        QThread::msleep(20);
}

namespace {

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when it cannot be read.
long statusKiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The colon keeps a longer field name from matching. From "VmRSS:   1234 kB" the part
        // after it is trimmed, split at the space and read as 1234.
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

long residentPeakIncreaseKiB(const std::function<void()>& work)
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    // flush pushes the buffered byte to the kernel, where a refusal shows. On failure `work` is
    // not run at all.
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1 || !reset.flush())
        return -1;
    reset.close();
    // Read after the reset and just before the work, so memory already held is not counted: 50000
    // before and a peak of 58000 give 8000.
    const long before = statusKiB("VmRSS");
    work();
    const long peak = statusKiB("VmHWM");
    return before < 0 || peak < 0 ? -1 : peak - before;
}

} // namespace tavlon::testing
