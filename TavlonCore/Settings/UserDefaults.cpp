#include "Settings/UserDefaults.h"

#include "Support/ApplicationFolders.h"
#include "Support/AtomicFile.h"
#include "Support/Log.h"
#include "Support/SystemError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMultiHash>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QTimerEvent>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace tavlon {

namespace {

const QString dataKey = QStringLiteral("$data");

bool isNumberType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QJsonValue toJson(const QVariant& value);

QJsonArray toJsonArray(const QVariantList& list)
{
    QJsonArray array;
    for (const QVariant& element : list)
        array.append(toJson(element));
    return array;
}

QJsonValue toJson(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QJsonValue::Null;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
        return value.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        if (value.toULongLong() <= quint64(std::numeric_limits<qint64>::max()))
            return value.toLongLong();
        return value.toDouble();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QJsonObject { { dataKey, QString::fromLatin1(value.toByteArray().toBase64()) } };
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return toJsonArray(value.toList());
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

QVariant fromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        // A number written without a fraction reads back as qint64, any other as double.
        return value.toVariant();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& element : value.toArray())
            list.append(fromJson(element));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1 && object.begin().key() == dataKey && object.begin()->isString())
            return QByteArray::fromBase64(object.begin()->toString().toLatin1());
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// QSettings reads the defaults of an unreadable file and replaces the file at its next write;
// a copy beside it keeps what the user (or another program) had written.
void keepUnreadableCopy(QIODevice& device, const QByteArray& bytes, const QString& reason)
{
    const auto* file = qobject_cast<const QFile*>(&device);
    if (!file) {
        qCWarning(TAVLON_LOG("Settings")) << "unreadable preferences:" << reason;
        return;
    }
    const QString copyPath = file->fileName() + QStringLiteral(".unreadable");
    const bool kept = writeFileAtomically(copyPath, bytes).has_value();
    qCWarning(TAVLON_LOG("Settings")).noquote()
        << QStringLiteral("preferences file %1 is unreadable (%2); its defaults apply; %3")
               .arg(file->fileName(), reason,
                   kept ? QStringLiteral("a copy is kept at ") + copyPath : QStringLiteral("no copy could be kept"));
}

bool readJsonFile(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        keepUnreadableCopy(device, bytes,
            error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object"));
        return false;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return true;
}

bool writeJsonFile(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), toJson(it.value()));
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    auto* file = qobject_cast<QFileDevice*>(&device);
    // The preferences hold recent comparison paths: the file is the user's alone. QSettings
    // writes a new file that then replaces the old one, so the new one is made private.
    if (file)
        file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (device.write(bytes) != bytes.size())
        return false;
    // A write only fills a buffer: a full disk shows when it is flushed. Answering false keeps
    // QSettings from putting a short file in place of the old one.
    if (file && !file->flush()) {
        qCWarning(TAVLON_LOG("Settings")).noquote()
            << QStringLiteral("Could not write the preferences file: %1").arg(file->errorString());
        return false;
    }
    return true;
}

// Why the preferences file cannot be used as one, or none. Only a regular file of a sane size is
// read, and written through a link only when the link ends at one: a FIFO would block the start
// for good, a link to a device would have the device replaced by a JSON file, and a huge file
// would be read whole. Nothing here opens the file, so nothing waits.
std::optional<QString> unusableReason(const QString& filePath)
{
    const QByteArray native = QFile::encodeName(filePath);
    struct stat entry { };
    if (::lstat(native.constData(), &entry) != 0)
        return errno == ENOENT ? std::nullopt : std::optional(systemErrorText(errno));
    struct stat target { };
    if (::stat(native.constData(), &target) != 0)
        return S_ISLNK(entry.st_mode) ? QStringLiteral("it is a link to nothing")
                                      : systemErrorText(errno);
    if (!S_ISREG(target.st_mode))
        return S_ISDIR(target.st_mode) ? QStringLiteral("it is a folder") : QStringLiteral("it is not a regular file");
    if (target.st_size > UserDefaults::maximumFileBytes)
        return QStringLiteral("it is larger than %1 MB").arg(UserDefaults::maximumFileBytes / (1024 * 1024));
    return std::nullopt;
}

// NSString-style Boolean reading of a text: leading white space, then "Y", "y", "T", "t" or a
// non-zero digit; a sign followed by zeros may come before the digit.
bool looseBoolText(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i == text.size())
        return false;
    const QChar first = text.at(i);
    if (first == u'Y' || first == u'y' || first == u'T' || first == u't')
        return true;
    if (first == u'+' || first == u'-')
        ++i;
    while (i < text.size() && text.at(i) == u'0')
        ++i;
    return i < text.size() && text.at(i) >= u'1' && text.at(i) <= u'9';
}

std::mutex beforeWriteHookMutex;
std::function<void(const QString&)> beforeWriteHook;
// Set by tests alone: the delay before a run of changes is handed to the writer; -1 for the usual.
std::atomic<int> writeDelayForTesting = -1;

// What changed in a store since it last handed its changes over: the keys removed, and the keys
// set with their values. The removals come first: removing a key also removes the keys below it
// ("group" takes "group/a" along), and a key set again below a removed one must stay.
struct SettingsChanges {
    QStringList removed;
    QVariantMap set;
};

// The one thread that writes a preferences file. It owns a QSettings over the file, so the file
// is handled as QSettings always handles it: the lock file, the file read again and merged key by
// key with what other processes wrote meanwhile, the new file written beside the old one, flushed
// to disk and put in its place. The changes are applied in the order they were handed over; the
// changes waiting when a write ends go into the next write together.
class SettingsFileWriter {
public:
    SettingsFileWriter(QString filePath, QSettings::Format format)
        : filePath_(std::move(filePath))
        , format_(format)
    {
    }

    ~SettingsFileWriter()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    SettingsFileWriter(const SettingsFileWriter&) = delete;
    SettingsFileWriter& operator=(const SettingsFileWriter&) = delete;

    void hand(SettingsChanges changes)
    {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(changes));
            ++handed_;
            // Started at the first change: a store only read never has a thread.
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }

    // Waits until everything handed over so far is written (or its write has failed).
    QSettings::Status waitUntilWritten()
    {
        std::unique_lock lock(mutex_);
        const quint64 target = handed_;
        written_.wait(lock, [&] { return writtenCount_ >= target; });
        return status_;
    }

    QSettings::Status status() const
    {
        const std::lock_guard lock(mutex_);
        return status_;
    }

    const QString& filePath() const { return filePath_; }

private:
    void run()
    {
        QSettings file(filePath_, format_);
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                break;
            std::deque<SettingsChanges> batches;
            batches.swap(queue_);
            const quint64 taken = handed_;
            lock.unlock();
            for (const SettingsChanges& changes : batches) {
                for (const QString& key : changes.removed)
                    file.remove(key);
                for (auto it = changes.set.cbegin(); it != changes.set.cend(); ++it)
                    file.setValue(it.key(), it.value());
            }
            std::function<void(const QString&)> hook;
            {
                const std::lock_guard hookLock(beforeWriteHookMutex);
                hook = beforeWriteHook;
            }
            if (hook)
                hook(filePath_);
            file.sync();
            // Each run of changes asks for an update by an event; this thread turns no event loop
            // and has just written, so the events would only pile up.
            QCoreApplication::removePostedEvents(&file, QEvent::UpdateRequest);
            lock.lock();
            status_ = file.status();
            writtenCount_ = taken;
            written_.notify_all();
        }
    }

    const QString filePath_;
    const QSettings::Format format_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::deque<SettingsChanges> queue_;
    quint64 handed_ = 0;
    quint64 writtenCount_ = 0;
    QSettings::Status status_ = QSettings::NoError;
    bool stopping_ = false;
    std::thread thread_;
};

// A name no file can have ("/dev/null" is no folder): a QSettings over it reads nothing, and its
// sync() fails at once without touching the disk. Each store has a name of its own, since
// QSettings shares the values of all its objects over one name.
QString memoryStoreName()
{
    static std::atomic<quint64> next = 0;
    return QStringLiteral("/dev/null/tavlon-preferences-%1.json").arg(next.fetch_add(1));
}

class DeferredWriteSettings;

// The stores open now, by the absolute path of their file.
std::mutex openStoresMutex;
QMultiHash<QString, DeferredWriteSettings*> openStores;

// The preferences in memory, written by a thread of their own half a second after a run of
// changes. A write locks the file and flushes both the lock and the new file to disk, which on a
// busy disk keeps the writing thread waiting hundreds of milliseconds: on the main thread that
// would be a window that stops answering right while what the change was for (a layout switch, a
// toggled option) is being laid out and drawn. So the values are held here, in a store of
// QSettings' own that is never written (a value set is read back at once), and what changed since
// the last hand-over goes to the writer. Everything changed is handed over and waited for when
// the application is about to quit and when the object goes.
//
// The file is read here, on opening; what other processes write later is merged into the file
// key by key but not read back into this store: this process keeps the values it has.
class DeferredWriteSettings final : public QSettings {
public:
    static constexpr int writeDelayMilliseconds = 500;

    DeferredWriteSettings(const QString& filePath, QSettings::Format format)
        : QSettings(memoryStoreName(), format)
        , writer_(filePath, format)
        , absolutePath_(QFileInfo(filePath).absoluteFilePath())
    {
        // Another store over the file in this process writes what it holds first, so that this
        // one reads it (two QSettings objects over one file see each other's changes).
        for (DeferredWriteSettings* other : storesOver(absolutePath_)) {
            if (other->thread() == QThread::currentThread())
                other->writeNow();
        }
        {
            const QSettings file(filePath, format);
            openStatus_ = file.status();
            for (const QString& key : file.allKeys()) {
                const QVariant value = file.value(key);
                QSettings::setValue(key, value);
                handedOver_.insert(key, value);
            }
        }
        if (const QCoreApplication* application = QCoreApplication::instance())
            connect(application, &QCoreApplication::aboutToQuit, this, [this] { writeNow(); });
        const std::lock_guard lock(openStoresMutex);
        openStores.insert(absolutePath_, this);
    }

    ~DeferredWriteSettings() override
    {
        {
            const std::lock_guard lock(openStoresMutex);
            openStores.remove(absolutePath_, this);
        }
        writeNow();
    }

    QSettings::Status writeNow()
    {
        if (timer_ != 0) {
            killTimer(timer_);
            timer_ = 0;
        }
        // A failed write leaves its changes waiting in the writer's QSettings, which makes them
        // again at its next write: one is asked for even with nothing changed since, so that
        // quitting or an explicit write after a full disk has cleared still puts them in the file.
        if (!handOver() && writer_.status() != QSettings::NoError)
            writer_.hand({});
        return writer_.waitUntilWritten();
    }

    QString filePath() const { return writer_.filePath(); }

    QSettings::Status fileStatus() const
    {
        return openStatus_ != QSettings::NoError ? openStatus_ : writer_.status();
    }

protected:
    bool event(QEvent* event) override
    {
        // QSettings asks for this event once for a run of changes.
        if (event->type() == QEvent::UpdateRequest) {
            if (timer_ == 0) {
                const int testDelay = writeDelayForTesting.load();
                timer_ = startTimer(testDelay >= 0 ? testDelay : writeDelayMilliseconds, Qt::CoarseTimer);
            }
            return true;
        }
        if (event->type() == QEvent::Timer && static_cast<QTimerEvent*>(event)->timerId() == timer_) {
            killTimer(timer_);
            timer_ = 0;
            handOver();
            return true;
        }
        return QSettings::event(event);
    }

private:
    static QList<DeferredWriteSettings*> storesOver(const QString& absolutePath)
    {
        const std::lock_guard lock(openStoresMutex);
        return openStores.values(absolutePath);
    }

    // Hands over what changed since the last hand-over; false when nothing did.
    bool handOver()
    {
        // Lets the next change ask for an update again; over the memory name it writes nothing.
        QSettings::sync();
        QVariantMap now;
        for (const QString& key : allKeys())
            now.insert(key, value(key));
        SettingsChanges changes;
        for (auto it = handedOver_.cbegin(); it != handedOver_.cend(); ++it) {
            if (!now.contains(it.key()))
                changes.removed.append(it.key());
        }
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            const auto before = handedOver_.constFind(it.key());
            if (before == handedOver_.cend() || before->typeId() != it->typeId() || *before != *it)
                changes.set.insert(it.key(), *it);
        }
        if (changes.removed.isEmpty() && changes.set.isEmpty())
            return false;
        handedOver_ = std::move(now);
        writer_.hand(std::move(changes));
        return true;
    }

    SettingsFileWriter writer_;
    const QString absolutePath_;
    // The values as last handed over.
    QVariantMap handedOver_;
    QSettings::Status openStatus_ = QSettings::NoError;
    int timer_ = 0;
};

} // namespace

QSettings::Format UserDefaults::format()
{
    static const QSettings::Format registered
        = QSettings::registerFormat(QStringLiteral("json"), readJsonFile, writeJsonFile, Qt::CaseSensitive);
    return registered;
}

std::unique_ptr<QSettings> UserDefaults::open(const QString& filePath)
{
    // QSettings would make a missing folder at the umask's mode.
    ApplicationFolders::makePrivatePath(QFileInfo(filePath).absolutePath());
    if (const std::optional<QString> reason = unusableReason(filePath)) {
        qCWarning(TAVLON_LOG("Settings")).noquote()
            << QStringLiteral("preferences file %1 is not used (%2): the defaults apply, the file is left as it "
                              "is, and changes last until Tavlon quits")
                   .arg(filePath, *reason);
        // Without a file name QSettings reads nothing and writes nothing: a store in memory alone.
        return std::make_unique<QSettings>(QString(), format());
    }
    return std::make_unique<DeferredWriteSettings>(filePath, format());
}

QSettings::Status UserDefaults::writeNow(QSettings& settings)
{
    if (auto* deferred = dynamic_cast<DeferredWriteSettings*>(&settings))
        return deferred->writeNow();
    settings.sync();
    return settings.status();
}

QSettings::Status UserDefaults::fileStatus(const QSettings& settings)
{
    if (const auto* deferred = dynamic_cast<const DeferredWriteSettings*>(&settings))
        return deferred->fileStatus();
    return settings.status();
}

QString UserDefaults::filePath(const QSettings& settings)
{
    if (const auto* deferred = dynamic_cast<const DeferredWriteSettings*>(&settings))
        return deferred->filePath();
    return settings.fileName();
}

void UserDefaults::setBeforeWriteHook(std::function<void(const QString& filePath)> hook)
{
    const std::lock_guard lock(beforeWriteHookMutex);
    beforeWriteHook = std::move(hook);
}

void UserDefaults::setWriteDelayForTesting(std::optional<int> milliseconds)
{
    writeDelayForTesting.store(milliseconds ? std::max(*milliseconds, 0) : -1);
}

QString UserDefaults::standardFilePath()
{
    const QString name = QStringLiteral("dev.hollowmere.tavlon.json");
    const QString base = ApplicationFolders::baseDirectoryOverride();
    if (!base.isEmpty())
        return QDir(base).filePath(QStringLiteral("Preferences/") + name);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(name);
}

QSettings& UserDefaults::standard()
{
    static const std::unique_ptr<QSettings> settings = open(standardFilePath());
    return *settings;
}

std::optional<bool> UserDefaults::storedBool(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return std::nullopt;
}

bool UserDefaults::looseBool(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumberType(value.typeId()))
        return value.toDouble() != 0;
    if (value.typeId() == QMetaType::QString)
        return looseBoolText(value.toString());
    return false;
}

std::optional<double> UserDefaults::storedDouble(const QVariant& value)
{
    const int type = value.typeId();
    if (type == QMetaType::Double || type == QMetaType::Float)
        return value.toDouble();
    // Whole numbers beyond 2^53 may have no exact double.
    if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
        const quint64 whole = value.toULongLong();
        const double converted = double(whole);
        if (converted >= 0x1p64 || quint64(converted) != whole)
            return std::nullopt;
        return converted;
    }
    if (!isNumberType(type))
        return std::nullopt;
    const qint64 whole = value.toLongLong();
    const double converted = double(whole);
    if (converted >= 0x1p63 || qint64(converted) != whole)
        return std::nullopt;
    return converted;
}

std::optional<qint64> UserDefaults::storedInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // The half-open range [-2^63, 2^63) holds every double that fits in qint64.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -0x1p63 || number >= 0x1p63)
            return std::nullopt;
        return qint64(number);
    }
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.toLongLong();
    default:
        if (isNumberType(value.typeId()))
            return value.toLongLong();
        return std::nullopt;
    }
}

std::optional<QString> UserDefaults::storedText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

std::optional<QString> UserDefaults::argumentValue(const QStringList& arguments, const QString& name)
{
    const QString flag = QLatin1Char('-') + name;
    std::optional<QString> found;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == flag)
            found = arguments.at(i + 1);
    }
    return found;
}

} // namespace tavlon
