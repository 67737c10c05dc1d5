#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "TestSupport.h"

namespace tavlon::testing {

// A stand-in for gh: records its arguments, standard input and environment, then prints the
// canned answer and exits with the canned status. Nothing reaches the network.
class FakeGh {
public:
    FakeGh()
    {
        path_ = folder_.write(QStringLiteral("bin/gh"),
            "#!/bin/sh\n"
            "dir=$(dirname \"$0\")/..\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/argv\"\n"
            "cat > \"$dir/stdin\"\n"
            "printf '%s %s\\n' \"$GIT_TERMINAL_PROMPT\" \"$GH_PROMPT_DISABLED\" > \"$dir/env\"\n"
            "echo run >> \"$dir/runs\"\n"
            "if [ -e \"$dir/endless\" ]; then echo $$ > \"$dir/pid\"; exec yes '{\"comments\": []}'; fi\n"
            "cat \"$dir/out\" 2>/dev/null\n"
            "cat \"$dir/err\" >&2 2>/dev/null\n"
            "exit $(cat \"$dir/status\" 2>/dev/null || echo 0)\n");
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void answer(int status, const QByteArray& out, const QByteArray& err = {}) const
    {
        folder_.write(QStringLiteral("status"), QByteArray::number(status));
        folder_.write(QStringLiteral("out"), out);
        folder_.write(QStringLiteral("err"), err);
    }
    // Prints an answer that never ends (until it is killed), and records its process id.
    void answerEndlessly() const { folder_.write(QStringLiteral("endless"), {}); }
    qint64 pid() const { return folder_.read(QStringLiteral("pid")).trimmed().toLongLong(); }
    QString path() const { return path_; }
    bool ran() const { return QFile::exists(folder_.filePath(QStringLiteral("argv"))); }
    // How many times it ran.
    int runs() const { return int(folder_.read(QStringLiteral("runs")).count('\n')); }
    QStringList arguments() const
    {
        return QString::fromUtf8(folder_.read(QStringLiteral("argv"))).split('\n', Qt::SkipEmptyParts);
    }
    QByteArray standardInput() const { return folder_.read(QStringLiteral("stdin")); }
    QJsonObject body() const { return QJsonDocument::fromJson(standardInput()).object(); }
    QByteArray environment() const { return folder_.read(QStringLiteral("env")); }

private:
    TempFolder folder_;
    QString path_;
};

} // namespace tavlon::testing
