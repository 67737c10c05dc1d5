#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace tavlon {

// What checks for new versions of the application: it schedules its own automatic checks once
// started, runs quiet background checks (showing something only when an update is found) and
// checks the user asked for, and tells whether a check may start now. Main thread.
class Updater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Begins working; before this no check ever runs and none can start.
    virtual void start() = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual void checkForUpdatesInBackground() = 0;
    virtual void checkForUpdates() = 0;
    virtual bool canCheckForUpdates() const = 0;

signals:
    // The value of canCheckForUpdates() changed.
    void canCheckForUpdatesChanged(bool canCheck);
};

// The application's one owner of its updater. The updater is started only when the build carries
// both a feed address and a public key; then automatic checks are on and one quiet background
// check runs a few seconds after start (later ones are the updater's own schedule). Whether a
// check can start is republished for the "Check for Updates…" item, and, one event-loop turn
// later, for views that only reach it through a bridge (the About window). Main thread.
class UpdaterController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds firstCheckDelay { 3000 };

    // What the build was given: the update feed's address and the public key its contents are
    // verified with.
    struct Configuration {
        QString feedAddress;
        QString publicKey;
    };

    // True exactly when both are set: the feed address is a web address (http or https) with a
    // host, and the key is not empty.
    static bool isConfigured(const Configuration& configuration);

    // `delay`: how long after creation the first background check runs.
    UpdaterController(std::unique_ptr<Updater> updater, bool configured,
        std::chrono::milliseconds delay = firstCheckDelay, QObject* parent = nullptr);
    ~UpdaterController() override;

    Updater& updater() const { return *updater_; }
    bool isStarted() const { return configured_; }
    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    // "Check for Updates…": a check at the user's request; nothing while none can start.
    void checkForUpdates();

    // Links a bridge: `installAction` is called once, now, with the user-check action (which holds
    // this controller weakly and does nothing once it is gone); `setCanCheck` receives the current
    // value and every change, each one event-loop turn after the controller's own.
    void bindBridge(
        const std::function<void(bool)>& setCanCheck, const std::function<void(std::function<void()>)>& installAction);

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void adopt(bool canCheck);

    std::unique_ptr<Updater> updater_;
    bool configured_;
    bool canCheckForUpdates_ = false;
};

} // namespace tavlon
