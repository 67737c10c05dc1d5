#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "Integrations/FileManagerActions.h"
#include "Integrations/IntegrationInstaller.h"

class QThreadPool;

namespace tavlon {

class BackgroundTaskSlot;

// What the Integration pane shows of the outside integrations: the `tavlon` command, git, jj,
// Tower and the file managers' "Compare with Tavlon" actions. Status reads and the install and
// uninstall jobs run on copies of the installer away from the main thread; their results are
// applied on the main thread, and dropped when the model is gone. Main thread only.
//
// The jobs of one integration run in click order, one at a time (two `git config --global`
// runs at once fail on git's lock file). A refresh is applied only when no later one has been
// started, so a state read before the latest job never replaces a newer one.
class IntegrationModel : public QObject {
    Q_OBJECT
public:
    enum class Integration { cli, git, jj, tower, fileManagers };
    static constexpr std::size_t integrationCount = 5;
    using State = IntegrationInstaller::State;

    // `pool` runs the reads and jobs (default: the work pool).
    IntegrationModel(IntegrationInstaller installer, FileManagerActions actions, QThreadPool* pool = nullptr,
        QObject* parent = nullptr);
    ~IntegrationModel() override;

    // Until the first refresh ends every integration reads "not installed".
    const State& state(Integration integration) const { return states_[index(integration)]; }
    // The message of the integration's last failed job, until one of its jobs succeeds.
    const std::optional<QString>& error(Integration integration) const { return errors_[index(integration)]; }

    // Reads every state again; returns at once.
    void refresh();
    // Starts the job (after the integration's earlier jobs); returns at once. The job's
    // outcome sets or clears the error, then every state is read again.
    void install(Integration integration);
    void uninstall(Integration integration);

    QString cliInstallCommand() const { return installer_.cliInstallCommand(); }
    QString gitConfigCommands() const { return installer_.gitConfigCommands(); }
    QString jjConfigCommands() const { return installer_.jjConfigCommands(); }
    // Leaves exactly `text` on the clipboard.
    static void copyToPasteboard(const QString& text);

signals:
    // Some state or error changed (never for a value stored again unchanged).
    void changed();

private:
    using Job = std::function<IntegrationInstaller::Result(const IntegrationInstaller&, const FileManagerActions&)>;
    static std::size_t index(Integration integration) { return std::size_t(integration); }
    void enqueue(Integration integration, Job job);
    void startNext(Integration integration);

    IntegrationInstaller installer_;
    FileManagerActions actions_;
    QThreadPool* pool_;
    std::array<State, integrationCount> states_;
    std::array<std::optional<QString>, integrationCount> errors_;
    std::array<std::deque<Job>, integrationCount> queued_;
    std::array<std::unique_ptr<BackgroundTaskSlot>, integrationCount> jobs_;
    std::array<bool, integrationCount> running_ {};
    std::unique_ptr<BackgroundTaskSlot> reads_;
};

} // namespace tavlon
