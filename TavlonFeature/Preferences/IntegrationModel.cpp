/*
 * Installs, removes and checks the outside integrations on background slots and keeps the latest
 * states and errors for a view to read. A click becomes a job in its integration's queue. When the
 * job ends, its callback stores or clears the error, starts a new status read and then starts the
 * next job. Different integrations have separate queues and slots, so their jobs may overlap,
 * while all status reads share one slot.
 */
#include "Preferences/IntegrationModel.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include "Integrations/IntegrationError.h"
#include "Support/BackgroundTask.h"

namespace tavlon {

IntegrationModel::IntegrationModel(
    IntegrationInstaller installer, FileManagerActions actions, QThreadPool* pool, QObject* parent)
    : QObject(parent)
    , installer_(std::move(installer))
    , actions_(std::move(actions))
    , pool_(pool)
    , reads_(std::make_unique<BackgroundTaskSlot>(this, pool))
{
    states_.fill(State::notInstalled());
    for (auto& slot : jobs_)
        slot = std::make_unique<BackgroundTaskSlot>(this, pool);
}

// Defined here, where BackgroundTaskSlot is a complete type: the unique_ptr members can't be
// destroyed with the header's forward declaration alone.
IntegrationModel::~IntegrationModel() = default;

void IntegrationModel::refresh()
{
    // Starting a read cancels the one before: only the latest started read is applied.
    reads_->start(
        [installer = installer_, actions = actions_](const CancelFlag&) {
            // The order must follow the Integration enum, because state() looks entries up by its
            // value: cli is 0, fileManagers is 4.
            return std::array<State, integrationCount> { installer.cliStatus(), installer.gitStatus(),
                installer.jjStatus(), installer.towerStatus(), actions.status() };
        },
        [this](std::array<State, integrationCount> states) {
            // With nothing installed, the first read equals the constructor's fill and no signal
            // follows, so a view has to draw once by itself.
            if (states == states_)
                return;
            states_ = std::move(states);
            emit changed();
        });
}

void IntegrationModel::install(Integration integration)
{
    switch (integration) {
    case Integration::cli:
        return enqueue(integration,
            [](const IntegrationInstaller& installer, const FileManagerActions&) { return installer.installCLI(); });
    case Integration::git:
        return enqueue(integration,
            [](const IntegrationInstaller& installer, const FileManagerActions&) { return installer.installGit(); });
    case Integration::jj:
        return enqueue(integration,
            [](const IntegrationInstaller& installer, const FileManagerActions&) { return installer.installJJ(); });
    case Integration::tower:
        return enqueue(integration,
            [](const IntegrationInstaller& installer, const FileManagerActions&) { return installer.installTower(); });
    case Integration::fileManagers:
        return enqueue(integration,
            [](const IntegrationInstaller&, const FileManagerActions& actions) { return actions.install(); });
    }
}

void IntegrationModel::uninstall(Integration integration)
{
    // Wraps the removals that report no outcome: the job returns an empty Result, which startNext
    // takes as success, so it clears an earlier error. Tower's removal returns a Result of its own
    // and can leave an error.
    const auto never = [](auto uninstall) {
        return [uninstall](const IntegrationInstaller& installer, const FileManagerActions& actions) {
            uninstall(installer, actions);
            return IntegrationInstaller::Result {};
        };
    };
    switch (integration) {
    case Integration::cli:
        return enqueue(integration,
            never([](const IntegrationInstaller& installer, const FileManagerActions&) { installer.uninstallCLI(); }));
    case Integration::git:
        return enqueue(integration,
            never([](const IntegrationInstaller& installer, const FileManagerActions&) { installer.uninstallGit(); }));
    case Integration::jj:
        return enqueue(integration,
            never([](const IntegrationInstaller& installer, const FileManagerActions&) { installer.uninstallJJ(); }));
    case Integration::tower:
        return enqueue(integration, [](const IntegrationInstaller& installer, const FileManagerActions&) {
            return installer.uninstallTower();
        });
    case Integration::fileManagers:
        return enqueue(integration,
            never([](const IntegrationInstaller&, const FileManagerActions& actions) { actions.uninstall(); }));
    }
}

void IntegrationModel::enqueue(Integration integration, Job job)
{
    queued_[index(integration)].push_back(std::move(job));
    // While a job runs, its callback takes the next one from the queue. Starting here as well
    // would cancel the job under way, since both would use the same slot.
    if (!running_[index(integration)])
        startNext(integration);
}

void IntegrationModel::startNext(Integration integration)
{
    const std::size_t at = index(integration);
    if (queued_[at].empty()) {
        running_[at] = false;
        return;
    }
    running_[at] = true;
    Job job = std::move(queued_[at].front());
    queued_[at].pop_front();
    jobs_[at]->start(
        [job = std::move(job), installer = installer_, actions = actions_](const CancelFlag&) {
            // Runs on copies of the installer and actions, so the job touches no member of the
            // model from the pool's thread.
            const IntegrationInstaller::Result result = job(installer, actions);
            return result ? std::optional<QString>() : std::optional(result.error().description());
        },
        [this, integration, at](std::optional<QString> failure) {
            // An empty value means success. After a failure "x", the next success differs from it,
            // clears the message and signals; a second success changes nothing and stays silent.
            if (errors_[at] != failure) {
                errors_[at] = std::move(failure);
                emit changed();
            }
            refresh();
            startNext(integration);
        });
}

void IntegrationModel::copyToPasteboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace tavlon
