#pragma once

#include <QtCore/QString>

#include <expected>

namespace tavlon {

// The folder through which the `tavlon` launcher and the application exchange tickets and results:
// ApplicationFolders' "Jobs" folder. Tickets name the files a user compares, so it is private to the
// user: made with mode 0700 (with missing parents), tightened to 0700 when ours and open to others,
// refused when it is a link or another user's. The launcher and the job intake both go through here.
std::expected<QString, QString> ensureJobsFolder(const QString& path);
QString defaultJobsFolder();

} // namespace tavlon
