#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include "Review/NotificationPresenting.h"

class QSettings;

namespace tavlon {

// The user's switches for notifications about watched reviews, in the preferences file, and the
// presenter whose authorisation they report and ask for. Notifications start off; each kind of
// change starts on.
//
// Observation: `changed(field)` for a switch whose value changed, and for `authorization` when a
// refresh started here finds another state. Main thread only.
class NotificationSettings : public QObject {
    Q_OBJECT
public:
    enum class Field { isEnabled, notifiesFileChanges, notifiesCommits, notifiesOperations, authorization };
    Q_ENUM(Field)

    static constexpr const char* enabledKey = "dev.hollowmere.tavlon.notify.enabled";
    static constexpr const char* filesKey = "dev.hollowmere.tavlon.notify.files";
    static constexpr const char* commitsKey = "dev.hollowmere.tavlon.notify.commits";
    static constexpr const char* operationsKey = "dev.hollowmere.tavlon.notify.operations";

    // Reads the four switches from `defaults`. Both must outlive the settings.
    NotificationSettings(QSettings& defaults, NotificationPresenting& presenter, QObject* parent = nullptr);

    // The application's settings over its preferences file and NotificationCenterBridge::shared().
    static NotificationSettings& shared();

    QSettings& defaults() const { return defaults_; }
    NotificationPresenting& presenter() const { return presenter_; }

    bool isEnabled() const { return isEnabled_; }
    // A change is written; switching on refreshes the authorisation and, while it is still not
    // determined, asks for it once.
    void setEnabled(bool enabled);
    bool notifiesFileChanges() const { return notifiesFileChanges_; }
    bool notifiesCommits() const { return notifiesCommits_; }
    bool notifiesOperations() const { return notifiesOperations_; }
    // Every assignment is written, also of the same value.
    void setNotifiesFileChanges(bool on);
    void setNotifiesCommits(bool on);
    void setNotifiesOperations(bool on);

    // Whether changes of the kind are switched on; `isEnabled` is not part of the answer.
    bool shouldNotify(RepositoryChangeKind kind) const;

    NotificationAuthorization authorization() const { return presenter_.authorization(); }
    // The presenter's refresh; `done` runs on the main thread once it answered.
    void refreshAuthorization(std::function<void()> done = {});

signals:
    void changed(tavlon::NotificationSettings::Field field);

private:
    void write(const char* key, bool value);
    void setKind(bool& stored, bool on, const char* key, Field field);
    // Runs `then` after the presenter answered, and announces a changed authorisation.
    std::function<void()> announcingAuthorization(std::function<void()> then);

    QSettings& defaults_;
    NotificationPresenting& presenter_;
    bool isEnabled_ = false;
    bool notifiesFileChanges_ = true;
    bool notifiesCommits_ = true;
    bool notifiesOperations_ = true;
};

} // namespace tavlon
