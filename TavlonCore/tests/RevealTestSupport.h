#pragma once

// A recording stand-in for the desktop, shared by the reveal tests of both modules: it starts
// nothing, opens nothing and only notes what it was asked.

#include <QtCore/QCoreApplication>

#include "LogCapture.h"
#include "TestSupport.h"
#include <QtCore/QDir>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <ostream>
#include <utility>

#include "Reveal/Workspace.h"

namespace tavlon::testing {

class FakeWorkspace final : public Workspace {
public:
    struct Started {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        bool operator==(const Started&) const = default;
    };

    QList<Started> started;
    QList<QUrl> opened;
    QList<QList<QUrl>> shown;

    // Programs found on the pretend search path, each as "/opt/fake/bin/<name>".
    QSet<QString> executables;
    bool fileManagerAnswers = true;
    bool startSucceeds = true;
    bool openSucceeds = true;
    QStringList applicationFolders;
    QStringList associationFiles;

    static QString binary(const QString& name) { return QStringLiteral("/opt/fake/bin/") + name; }

    bool startDetached(
        const QString& program, const QStringList& arguments, const QString& workingDirectory, QString* error) override
    {
        if (!startSucceeds) {
            if (error)
                *error = program + QStringLiteral(": could not start");
            return false;
        }
        started.append({ program, arguments, workingDirectory });
        return true;
    }
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return openSucceeds;
    }
    void showItems(const QList<QUrl>& items, std::function<void(bool)> done) override
    {
        if (fileManagerAnswers)
            shown.append(items);
        done(fileManagerAnswers);
    }
    QString findExecutable(const QString& name) const override
    {
        if (name.startsWith(QLatin1Char('/')))
            return name.startsWith(QStringLiteral("/opt/fake/bin/")) && executables.contains(name.mid(14)) ? name
                                                                                                           : QString();
        return executables.contains(name) ? binary(name) : QString();
    }
    DesktopApplications applications() const override
    {
        return DesktopApplications::scan(applicationFolders, associationFiles, QStringLiteral("de_DE"));
    }
};

// A temporary folder outside every temporary location (see lastingFolderBase), for items
// that must not count as temporary copies.
class LastingFolder {
public:
    LastingFolder()
        : dir_(tavlon::testing::lastingFolderBase() + QStringLiteral("/reveal-XXXXXX"))
    {
    }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

} // namespace tavlon::testing
