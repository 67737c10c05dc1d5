#pragma once

#include "Reveal/Workspace.h"

namespace tavlon {

// The desktop itself: programs through QProcess::startDetached with argument lists, URLs
// through QDesktopServices, the file manager through the org.freedesktop.FileManager1 D-Bus
// service, applications from the XDG folders read anew on every call.
class SystemWorkspace final : public Workspace {
public:
    bool startDetached(
        const QString& program, const QStringList& arguments, const QString& workingDirectory, QString* error) override;
    bool openUrl(const QUrl& url) override;
    void showItems(const QList<QUrl>& items, std::function<void(bool shown)> done) override;
    QString findExecutable(const QString& name) const override;
    DesktopApplications applications() const override;

    // The instance the comparison views use; lives for the whole run.
    static SystemWorkspace& shared();
};

} // namespace tavlon
