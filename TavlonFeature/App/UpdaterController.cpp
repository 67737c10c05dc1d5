/*
 * Stands between an updater and the interface: it starts the updater when configured, mirrors
 * whether a check can run now, and passes on requests for one. The updater's signal feeds the
 * mirrored value, which reaches listeners through this class's own signal or the bridge callbacks.
 */
#include "App/UpdaterController.h"
#include "Support/WebAddress.h"

#include <QtCore/QTimer>

namespace tavlon {

bool UpdaterController::isConfigured(const Configuration& configuration)
{
    const QUrl feed(configuration.feedAddress, QUrl::StrictMode);
    // A key of blanks alone counts as missing.
    return isWebAddress(feed) && !configuration.publicKey.trimmed().isEmpty();
}

UpdaterController::UpdaterController(
    std::unique_ptr<Updater> updater, bool configured, std::chrono::milliseconds delay, QObject* parent)
    : QObject(parent)
    , updater_(std::move(updater))
    , configured_(configured)
{
    if (configured_) {
        updater_->start();
        updater_->setAutomaticallyChecksForUpdates(true);
        // Once; the updater's own schedule takes over from there.
        QTimer::singleShot(delay, this, [this] { updater_->checkForUpdatesInBackground(); });
    }
    // An updater that was never started reports its own value (it cannot check).
    connect(updater_.get(), &Updater::canCheckForUpdatesChanged, this, &UpdaterController::adopt);
    // The signal reports later changes only, so the starting value is read once here.
    adopt(updater_->canCheckForUpdates());
}

UpdaterController::~UpdaterController() = default;

void UpdaterController::adopt(bool canCheck)
{
    if (canCheckForUpdates_ == canCheck)
        return;
    canCheckForUpdates_ = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
}

void UpdaterController::checkForUpdates()
{
    if (canCheckForUpdates_)
        updater_->checkForUpdates();
}

void UpdaterController::bindBridge(
    const std::function<void(bool)>& setCanCheck, const std::function<void(std::function<void()>)>& installAction)
{
    if (installAction) {
        // The installed action may outlive this controller; the guarded pointer then makes it do
        // nothing.
        installAction([self = QPointer<UpdaterController>(this)] {
            if (self)
                self->checkForUpdates();
        });
    }
    if (!setCanCheck)
        return;
    const auto deliver = [this, setCanCheck](bool canCheck) {
        // Delivered from the event loop, not inside the caller's stack; a delivery still pending
        // when the controller is destroyed is dropped.
        QTimer::singleShot(0, this, [setCanCheck, canCheck] { setCanCheck(canCheck); });
    };
    connect(this, &UpdaterController::canCheckForUpdatesChanged, this, deliver);
    deliver(canCheckForUpdates_);
}

} // namespace tavlon
