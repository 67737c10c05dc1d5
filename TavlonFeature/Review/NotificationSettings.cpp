/*
 * Holds the notification switches in memory, writes assignments through to QSettings, and leaves
 * the authorization state with the presenter. The switches are read once, in the constructor;
 * after that the members answer and the preferences only receive writes. Refreshes started here go
 * through announcingAuthorization, which compares the presenter's state before and after and
 * signals a difference.
 */
#include "Review/NotificationSettings.h"

#include <QtCore/QSettings>

#include "Review/NotificationCenterBridge.h"
#include "Settings/UserDefaults.h"

namespace tavlon {

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// A kind switch: on unless a Boolean says off.
bool readKind(const QSettings& defaults, const char* name)
{
    return UserDefaults::storedBool(defaults.value(key(name))).value_or(true);
}

} // namespace

NotificationSettings::NotificationSettings(QSettings& defaults, NotificationPresenting& presenter, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , presenter_(presenter)
    , isEnabled_(UserDefaults::looseBool(defaults.value(key(enabledKey))))
    , notifiesFileChanges_(readKind(defaults, filesKey))
    , notifiesCommits_(readKind(defaults, commitsKey))
    , notifiesOperations_(readKind(defaults, operationsKey))
{
}

NotificationSettings& NotificationSettings::shared()
{
    // Never deleted, like the bridge it refers to, so its presenter reference holds until the
    // process ends.
    static NotificationSettings* settings
        = new NotificationSettings(UserDefaults::standard(), NotificationCenterBridge::shared());
    return *settings;
}

void NotificationSettings::write(const char* name, bool value)
{
    defaults_.setValue(key(name), value);
}

void NotificationSettings::setEnabled(bool enabled)
{
    if (enabled == isEnabled_)
        return;
    // Stored and written before the signal, so a listener that reads the switch back sees the new
    // value.
    isEnabled_ = enabled;
    write(enabledKey, enabled);
    Q_EMIT changed(Field::isEnabled);
    if (!enabled)
        return;
    QPointer<NotificationSettings> weak(this);
    presenter_.refreshAuthorization(announcingAuthorization([weak] {
        if (weak && weak->presenter_.authorization() == NotificationAuthorization::notDetermined) {
            // The wrapper around this callback compares only across the refresh, so the request
            // needs a starting state of its own to notice its result.
            const NotificationAuthorization before = weak->presenter_.authorization();
            weak->presenter_.requestAuthorization([weak, before](bool) {
                if (weak && weak->presenter_.authorization() != before)
                    Q_EMIT weak->changed(Field::authorization);
            });
        }
    }));
}

void NotificationSettings::setKind(bool& stored, bool on, const char* name, Field field)
{
    // `stored` refers to the member itself, so the comparison has to come before the assignment.
    const bool differs = stored != on;
    stored = on;
    write(name, on);
    if (differs)
        Q_EMIT changed(field);
}

void NotificationSettings::setNotifiesFileChanges(bool on)
{
    setKind(notifiesFileChanges_, on, filesKey, Field::notifiesFileChanges);
}

void NotificationSettings::setNotifiesCommits(bool on)
{
    setKind(notifiesCommits_, on, commitsKey, Field::notifiesCommits);
}

void NotificationSettings::setNotifiesOperations(bool on)
{
    setKind(notifiesOperations_, on, operationsKey, Field::notifiesOperations);
}

bool NotificationSettings::shouldNotify(RepositoryChangeKind kind) const
{
    switch (kind) {
    case RepositoryChangeKind::files: return notifiesFileChanges_;
    case RepositoryChangeKind::commit: return notifiesCommits_;
    case RepositoryChangeKind::operation: return notifiesOperations_;
    }
    return false;
}

std::function<void()> NotificationSettings::announcingAuthorization(std::function<void()> then)
{
    QPointer<NotificationSettings> weak(this);
    // Taken before the presenter is asked, because it may answer before its refresh returns. If
    // the state goes from notDetermined to authorized, one signal follows; from authorized to
    // authorized, none.
    const NotificationAuthorization before = presenter_.authorization();
    return [weak, before, then = std::move(then)] {
        if (weak && weak->presenter_.authorization() != before)
            Q_EMIT weak->changed(Field::authorization);
        // Runs after the signal, and even when the settings are already gone.
        if (then)
            then();
    };
}

void NotificationSettings::refreshAuthorization(std::function<void()> done)
{
    presenter_.refreshAuthorization(announcingAuthorization(std::move(done)));
}

} // namespace tavlon
