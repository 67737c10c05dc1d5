#include "Welcome/OnboardingModel.h"

#include <QtCore/QSettings>

#include "Settings/UserDefaults.h"

namespace tavlon {

OnboardingModel::OnboardingModel(QSettings& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
{
}

OnboardingModel& OnboardingModel::shared()
{
    static auto* model = new OnboardingModel(UserDefaults::standard());
    return *model;
}

bool OnboardingModel::hasSeenWelcome() const
{
    return UserDefaults::storedBool(defaults_.value(hasSeenWelcomeKey)).value_or(false);
}

void OnboardingModel::setPresented(bool presented)
{
    if (presented_ == presented)
        return;
    presented_ = presented;
    emit presentedChanged(presented);
}

void OnboardingModel::presentIfNeeded()
{
    if (qEnvironmentVariableIsSet(skipVariable))
        return;
    if (heldBack_ || hasSeenWelcome())
        return;
    setPresented(true);
}

void OnboardingModel::present()
{
    setPresented(true);
}

void OnboardingModel::finish()
{
    defaults_.setValue(hasSeenWelcomeKey, true);
    // In the file before the sheet goes, not a moment later: a start after a crash or a kill in
    // between would greet the user again.
    UserDefaults::writeNow(defaults_);
    setPresented(false);
}

} // namespace tavlon
