/*
 * Stores whether an update check can run and what starts it, announcing only real changes of the
 * flag.
 */
#include "Windows/UpdateCheckBridge.h"

namespace tavlon {

UpdateCheckBridge& UpdateCheckBridge::shared()
{
    // Never deleted, so it stays valid during static destruction.
    static UpdateCheckBridge* bridge = new UpdateCheckBridge;
    return *bridge;
}

void UpdateCheckBridge::setCanCheck(bool canCheck)
{
    if (canCheck_ == canCheck)
        return;
    canCheck_ = canCheck;
    emit canCheckChanged(canCheck);
}

void UpdateCheckBridge::checkForUpdates() const
{
    if (action_)
        action_();
}

} // namespace tavlon
