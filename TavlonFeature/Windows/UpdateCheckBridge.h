#pragma once

#include <QtCore/QObject>

#include <functional>

namespace tavlon {

// The link between the application's update checker and the About window: whether an update
// check can run now, and the action that starts one at the user's request. The checker installs
// both when it starts; until then checks are unavailable. Main thread only.
class UpdateCheckBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The one bridge of the application, made on first use.
    static UpdateCheckBridge& shared();

    bool canCheck() const { return canCheck_; }
    // Emits canCheckChanged when the value changes.
    void setCanCheck(bool canCheck);

    const std::function<void()>& action() const { return action_; }
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    // Runs the action when one is installed.
    void checkForUpdates() const;

signals:
    void canCheckChanged(bool canCheck);

private:
    bool canCheck_ = false;
    std::function<void()> action_;
};

} // namespace tavlon
