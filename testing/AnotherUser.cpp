/*
 * Tests file access as user 65534 in a forked child, whose exit status carries the answer back.
 * The program copier relies on that check after setting modes, and keeps either a path or a
 * reason. Both need root, since the child must change its identity.
 */
#include "AnotherUser.h"

#include "BuildLocations.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cerrno>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavlon::testing {

bool nobodyMay(const QString& path, int what)
{
    if (::geteuid() != 0)
        return false;
    // Encoded before the fork because the conversion allocates, and another thread might hold the
    // allocator's lock at that moment.
    const QByteArray bytes = QFile::encodeName(path);
    // Between fork and _exit only plain system calls: the test process has Qt's threads.
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups go first: after setuid the child no longer has the privilege to change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(::access(bytes.constData(), what) == 0 ? 0 : 1);
    }
    if (child < 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait, so EINTR retries; otherwise status would stay 0 and read as
    // success.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ProgramForNobody::ProgramForNobody(const char* name)
{
    if (::geteuid() != 0) {
        whyNot_ = "only root may run a program as the user nobody";
        return;
    }
    const QString program = builtProgram(name);
    const QString copy = folder_.filePath(QString::fromUtf8(name));
    const bool copied = !folder_.path().isEmpty()
        && ::chmod(QFile::encodeName(folder_.path()).constData(), 0711) == 0 && QFile::copy(program, copy)
        && ::chmod(QFile::encodeName(copy).constData(), 0755) == 0;
    if (!copied)
        whyNot_ = "could not copy " + program.toStdString() + " into the temporary folder " + QDir::tempPath().toStdString();
    else if (!nobodyMay(copy, X_OK))
        whyNot_ = "the user nobody cannot reach the temporary folder " + QDir::tempPath().toStdString();
    else
        path_ = copy;
}

} // namespace tavlon::testing
