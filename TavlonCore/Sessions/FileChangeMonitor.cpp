#include "Sessions/FileChangeMonitor.h"

#include "Support/Log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QSocketNotifier>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlon {

namespace {

const char* const logName = "FileChangeMonitor";

// Writes and extensions (IN_MODIFY), touches and link-count changes (IN_ATTRIB: a file that is deleted
// or replaced while some process still holds it open gets no IN_DELETE_SELF until it is closed),
// deletion and renaming. IN_UNMOUNT and IN_IGNORED are always delivered.
constexpr std::uint32_t watchedEvents = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// After these the watch no longer follows the path (or no longer exists at all).
constexpr std::uint32_t detachingEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// One inotify instance for the whole process, shared by every monitor: instances are a scarce
// per-user resource (128 by default), and an application with many comparison tabs would run out.
// Each armed watch is a registration; registrations of the same inode share the kernel's watch
// descriptor, which is removed when its last registration goes. Main thread only.
class FileEventHub {
public:
    using Handler = std::function<void(std::uint64_t registration, std::uint32_t mask)>;

    static FileEventHub& shared()
    {
        // Never destroyed: the descriptor lives as long as the process, and the notifier is a child
        // of the application object, so nothing is torn down after the event loop is gone.
        static FileEventHub* hub = new FileEventHub;
        return *hub;
    }

    // Starts watching the file at `path` (with `flags` added to the events, IN_DONT_FOLLOW to watch
    // a symbolic link itself); returns the registration, or 0 when it cannot be watched.
    std::uint64_t add(const QByteArray& path, Handler handler, std::uint32_t flags = 0)
    {
        if (!ensureNotifier())
            return 0;
        const int descriptor = ::inotify_add_watch(fd_, path.constData(), watchedEvents | flags);
        if (descriptor < 0) {
            qCDebug(TAVLON_LOG(logName)) << "Cannot watch" << QFile::decodeName(path) << std::strerror(errno);
            return 0;
        }
        const std::uint64_t registration = nextRegistration_++;
        registrations_.emplace(registration, Registration { descriptor, std::move(handler) });
        byDescriptor_[descriptor].push_back(registration);
        return registration;
    }

    void remove(std::uint64_t registration)
    {
        const auto found = registrations_.find(registration);
        if (found == registrations_.end())
            return;
        const int descriptor = found->second.descriptor;
        registrations_.erase(found);
        auto& sharing = byDescriptor_[descriptor];
        std::erase(sharing, registration);
        if (sharing.empty()) {
            byDescriptor_.erase(descriptor);
            // Fails harmlessly when the kernel already dropped the watch (its inode is gone).
            ::inotify_rm_watch(fd_, descriptor);
        }
    }

private:
    struct Registration {
        int descriptor;
        Handler handler;
    };

    FileEventHub()
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0)
            qCWarning(TAVLON_LOG(logName)) << "File watching is unavailable:" << std::strerror(errno);
    }

    bool ensureNotifier()
    {
        if (fd_ < 0)
            return false;
        if (!notifier_) {
            notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, QCoreApplication::instance());
            QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { readEvents(); });
        }
        return true;
    }

    void readEvents()
    {
        struct Event {
            int descriptor;
            std::uint32_t mask;
        };
        std::vector<Event> events;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t length = ::read(fd_, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                inotify_event header;
                std::memcpy(&header, buffer + offset, sizeof header);
                events.push_back({ header.wd, header.mask });
                offset += ssize_t(sizeof(inotify_event) + header.len);
            }
        }
        for (const Event& event : events)
            dispatch(event.descriptor, event.mask);
    }

    void dispatch(int descriptor, std::uint32_t mask)
    {
        std::vector<std::uint64_t> targets;
        if (mask & IN_Q_OVERFLOW) {
            // Events were lost: every registration is told, so that every monitor checks its files.
            for (const auto& [registration, entry] : registrations_)
                targets.push_back(registration);
        } else {
            const auto found = byDescriptor_.find(descriptor);
            if (found == byDescriptor_.end())
                return;
            targets = found->second;
        }
        if (mask & IN_IGNORED) {
            // The kernel removed the watch itself: forget it before telling anyone.
            byDescriptor_.erase(descriptor);
            for (const std::uint64_t registration : targets) {
                const auto entry = registrations_.find(registration);
                if (entry == registrations_.end())
                    continue;
                const Handler handler = std::move(entry->second.handler);
                registrations_.erase(entry);
                handler(registration, mask);
            }
            return;
        }
        for (const std::uint64_t registration : targets) {
            // A handler may have removed other registrations meanwhile.
            const auto entry = registrations_.find(registration);
            if (entry == registrations_.end())
                continue;
            const Handler handler = entry->second.handler;
            handler(registration, mask);
        }
    }

    int fd_ = -1;
    QPointer<QSocketNotifier> notifier_;
    std::uint64_t nextRegistration_ = 1;
    std::unordered_map<std::uint64_t, Registration> registrations_;
    std::unordered_map<int, std::vector<std::uint64_t>> byDescriptor_;
};

// The path of the URL's standardized form: "." and ".." steps removed, symbolic links left alone.
QString standardizedPath(const QUrl& url)
{
    if (url.isLocalFile())
        return QDir::cleanPath(url.toLocalFile());
    return url.adjusted(QUrl::NormalizePathSegments).toString();
}

} // namespace

FileChangeMonitor::FileChangeMonitor(
    const QList<QUrl>& urls, const QList<PollNotification>& pollNotifications, ChangeHandler onChange, QObject* parent)
    : QObject(parent)
    , onChange_(std::move(onChange))
    , pollNotifications_(pollNotifications)
{
    QSet<QString> seen;
    for (const QUrl& url : urls) {
        const QString path = standardizedPath(url);
        if (seen.contains(path))
            continue;
        seen.insert(path);
        watches_.push_back(Watch { url, FileSnapshot(url), 0, 0, std::nullopt });
    }
    coalesceTimer_.setSingleShot(true);
    coalesceTimer_.setTimerType(Qt::PreciseTimer);
    connect(&coalesceTimer_, &QTimer::timeout, this, &FileChangeMonitor::checkForChanges);
}

FileChangeMonitor::~FileChangeMonitor()
{
    // Dropping a monitor without stop() still releases every watch.
    cancelAllSources();
}

void FileChangeMonitor::start()
{
    if (isRunning_)
        return;
    isRunning_ = true;
    for (std::size_t index = 0; index < watches_.size(); ++index) {
        watches_[index].snapshot = FileSnapshot(watches_[index].url);
        arm(index);
    }
    for (const PollNotification notification : pollNotifications_) {
        switch (notification) {
        case PollNotification::applicationDidBecomeActive:
            if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
                observers_.append(connect(
                    application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                        if (state == Qt::ApplicationActive)
                            checkForChanges();
                    }));
            }
            break;
        }
    }
}

void FileChangeMonitor::stop()
{
    isRunning_ = false;
    coalesceTimer_.stop();
    cancelAllSources();
    for (const QMetaObject::Connection& observer : std::as_const(observers_))
        disconnect(observer);
    observers_.clear();
}

void FileChangeMonitor::rebaseline()
{
    for (std::size_t index = 0; index < watches_.size(); ++index) {
        Watch& watch = watches_[index];
        watch.snapshot = FileSnapshot(watch.url);
        // Our own atomic save replaced the file: follow the new one now rather than after its events.
        if (watch.source != 0 && watch.snapshot.inode != watch.armedInode)
            disarm(index);
        if (watch.source == 0 && isRunning_)
            arm(index);
    }
}

void FileChangeMonitor::rebaseline(const QUrl& url, const FileSnapshot& asWritten)
{
    const QString path = standardizedPath(url);
    for (std::size_t index = 0; index < watches_.size(); ++index) {
        Watch& watch = watches_[index];
        if (standardizedPath(watch.url) != path)
            continue;
        watch.snapshot = asWritten;
        // The written file replaced the one watched: follow it (a change since is still found, by the
        // snapshot it is compared with).
        const FileSnapshot now(watch.url);
        if (watch.source != 0 && now.inode != watch.armedInode)
            disarm(index);
        if (watch.source == 0 && isRunning_)
            arm(index);
        if (now != asWritten && isRunning_)
            scheduleCheck();
        return;
    }
}

std::optional<FileSnapshot> FileChangeMonitor::snapshot(const QUrl& url) const
{
    const QString path = standardizedPath(url);
    for (const Watch& watch : watches_) {
        if (standardizedPath(watch.url) == path)
            return watch.snapshot;
    }
    return std::nullopt;
}

QList<QUrl> FileChangeMonitor::watchedUrls() const
{
    QList<QUrl> urls;
    for (const Watch& watch : watches_)
        urls.append(watch.url);
    return urls;
}

void FileChangeMonitor::arm(std::size_t index)
{
    Watch& watch = watches_[index];
    if (watch.source != 0)
        disarm(index);
    if (!watch.url.isLocalFile())
        return;
    const QByteArray path = QFile::encodeName(watch.url.toLocalFile());
    if (path.isEmpty())
        return;
    QPointer<FileChangeMonitor> monitor(this);
    const auto handler = [monitor, index](std::uint64_t source, std::uint32_t mask) {
        if (monitor)
            monitor->handleEvent(index, source, mask);
    };
    watch.source = FileEventHub::shared().add(path, handler);
    if (watch.source == 0)
        return;
    watch.armedInode = FileSnapshot(watch.url).inode;
    // The watch follows a symbolic link to its file, which sees nothing when another program
    // replaces the link itself (a save by rename over it, the link pointed elsewhere): the link is
    // watched too.
    struct stat status { };
    if (::lstat(path.constData(), &status) == 0 && S_ISLNK(status.st_mode))
        watch.linkSource = FileEventHub::shared().add(path, handler, IN_DONT_FOLLOW);
}

void FileChangeMonitor::disarm(std::size_t index)
{
    Watch& watch = watches_[index];
    if (watch.source == 0)
        return;
    FileEventHub::shared().remove(watch.source);
    if (watch.linkSource != 0)
        FileEventHub::shared().remove(watch.linkSource);
    watch.source = 0;
    watch.linkSource = 0;
    watch.armedInode.reset();
}

void FileChangeMonitor::cancelAllSources()
{
    for (std::size_t index = 0; index < watches_.size(); ++index)
        disarm(index);
}

void FileChangeMonitor::handleEvent(std::size_t index, std::uint64_t source, std::uint32_t mask)
{
    if (!isRunning_)
        return;
    Watch& watch = watches_[index];
    if ((watch.source == source || (watch.linkSource != 0 && watch.linkSource == source))
        && (mask & detachingEvents) != 0)
        disarm(index);
    scheduleCheck();
}

void FileChangeMonitor::scheduleCheck()
{
    coalesceTimer_.start(coalesceInterval_);
}

void FileChangeMonitor::checkForChanges()
{
    QList<QUrl> changed;
    for (std::size_t index = 0; index < watches_.size(); ++index) {
        Watch& watch = watches_[index];
        const FileSnapshot current(watch.url);
        if (current != watch.snapshot) {
            watch.snapshot = current;
            changed.append(watch.url);
        }
        // A watch follows an inode. When the path now names another file (or none) without the old
        // one having been freed, for example because another process still holds it open, the
        // watch has to move to the new file.
        if (watch.source != 0 && current.inode != watch.armedInode)
            disarm(index);
        if (watch.source == 0 && current.exists && isRunning_)
            arm(index);
    }
    if (changed.isEmpty())
        return;

    QStringList names;
    for (const QUrl& url : std::as_const(changed))
        names.append(url.fileName());
    qCInfo(TAVLON_LOG(logName), "External change: %s", qUtf8Printable(names.join(QStringLiteral(", "))));

    // The owner may stop or even delete the monitor from its callback: call a copy, touch nothing after.
    const ChangeHandler onChange = onChange_;
    if (onChange)
        onChange(changed);
}

} // namespace tavlon
