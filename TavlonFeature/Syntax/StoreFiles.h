#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <expected>
#include <functional>
#include <optional>

namespace tavlon {

// File work shared by the language and theme stores, which copy files from the user and from the
// gallery into folders of their own.
namespace StoreFiles {

// The path in `folder` for `fileName` that names nothing yet: the name itself, else "x 2.json",
// "x 3.json" … up to 999 (a name without extension gets " 2" at its end). When all are taken it
// is the name itself, which exists, so the caller's copy fails. Creates nothing.
QString uniqueDestination(const QString& fileName, const QString& folder);
// Whether a name from outside (a gallery catalog) can name a file inside a folder: not empty,
// not "." or "..", and without "/" or NUL.
bool isSafeFileName(const QString& fileName);
// Creates the folder (mode 0700 when it is made here) and its parents.
std::expected<void, QString> makeFolder(const QString& path);
// Writes a new file, mode 0600, in one step: never over an existing one, never half a file under
// the name, even when the write is killed.
std::expected<void, QString> writeNewFile(const QString& path, const QByteArray& bytes);
// The bytes of a regular file of at most `limit` bytes.
std::expected<QByteArray, QString> readRegularFile(const QString& path, qint64 limit);

// Downloaded bytes written under their name in a new folder inside our private temporary folder,
// so a store can install them like a file the user picked. The folder goes with this value,
// whether the install succeeded or not.
class DownloadedFile {
public:
    static std::expected<DownloadedFile, QString> write(const QByteArray& bytes, const QString& fileName);
    DownloadedFile(DownloadedFile&& other) noexcept;
    DownloadedFile& operator=(DownloadedFile&&) = delete;
    ~DownloadedFile();

    const QString& path() const { return path_; }

private:
    DownloadedFile(QString folder, QString path);
    QString folder_;
    QString path_;
};

// Tells a moment after files come, go or are written in a folder, so that a file copied in from
// the file manager shows without a restart; a burst of changes (a copy in progress) tells once,
// after it settles. While the folder isn't there its parent is watched for it to appear.
class FolderWatch : public QObject {
public:
    static constexpr int settleMilliseconds = 300;

    FolderWatch(QString folder, std::function<void()> changed, QObject* parent = nullptr);

private:
    // Watches the folder and the files in it now, or the parent while the folder isn't there.
    void arm();
    void noticed(const QString& path);

    QString folder_;
    std::function<void()> changed_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
};

} // namespace StoreFiles

} // namespace tavlon
