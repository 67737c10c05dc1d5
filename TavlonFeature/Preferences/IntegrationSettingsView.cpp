/*
 * Builds one form section per integration and redraws them all from the model's states and errors.
 * The constructor creates the sections and draws them once; after that, a button click goes to the
 * model, whose changed() signal leads back to showState. Showing the pane or returning to the
 * application only asks for a new read, so the old state stays visible until the read ends. The
 * row array and the model share the Integration enum's value as index, and a row without a section
 * keeps null pointers.
 */
#include "Preferences/IntegrationSettingsView.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

#include "Chrome/SymbolIcon.h"
#include "Chrome/MarkdownView.h"
#include "Chrome/WelcomeColors.h"

namespace tavlon {

namespace {

// Starts from the label's own palette so that its other colours stay; QLabel draws its text in the
// WindowText role.
void colorText(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// For an outdated or unavailable integration the tooltip is the state's own text, which gives the
// detail behind the short label; the other two kinds simply repeat the label.
IntegrationSettingsView::StatusLook IntegrationSettingsView::statusLook(const IntegrationModel::State& state)
{
    using Kind = IntegrationModel::State::Kind;
    switch (state.kind) {
    case Kind::installed:
        return { QStringLiteral("Installed"), QStringLiteral("checkmark.circle.fill"), QStringLiteral("Installed") };
    case Kind::notInstalled:
        return { QStringLiteral("Not installed"), QStringLiteral("circle"), QStringLiteral("Not installed") };
    case Kind::outdated:
        return { QStringLiteral("Needs update"), QStringLiteral("exclamationmark.triangle.fill"), state.text };
    case Kind::unavailable:
        return { QStringLiteral("Unavailable"), QStringLiteral("minus.circle"), state.text };
    }
    // Reached only for a value outside the enum; the label, symbol name and tooltip are then
    // empty.
    return {};
}

IntegrationSettingsView::IntegrationSettingsView(IntegrationModel* model, QWidget* parent)
    : SettingsForm(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("tavlon.settings.integration"));
    // The pane now owns the model, so the plain pointer stays valid for as long as the buttons and
    // connections below use it. The caller must not delete the model afterwards.
    model_->setParent(this);
    addIntegration(Integration::cli, QStringLiteral("Command Line"), QStringLiteral("Command-line tool"),
        QStringLiteral("cli"),
        QStringLiteral("Adds a `tavlon` command to your PATH — one click, no sudo. Links this installation's launcher "
                       "into `/usr/local/bin` when it's writable, otherwise `~/.local/bin` (added to your PATH). Open "
                       "a new terminal afterwards so it's picked up."),
        QStringLiteral("Copy command"), &IntegrationModel::cliInstallCommand, {});
    addIntegration(Integration::git, QStringLiteral("Git"), QStringLiteral("git difftool / mergetool"),
        QStringLiteral("git"),
        QStringLiteral("Runs `git config --global` so `git difftool -t tavlon` and `git mergetool -t tavlon` open "
                       "Tavlon."),
        QStringLiteral("Copy config commands"), &IntegrationModel::gitConfigCommands,
        QStringLiteral("The CLI must be installed first — git calls `tavlon`.\n\nGit clients that read "
                       "your git config pick Tavlon up from here too. In GitKraken, set **both** External Merge Tool "
                       "and External Diff Tool to *Git Config Default* under Preferences → External Tools."));
    addIntegration(Integration::jj, QStringLiteral("Jujutsu (jj)"), QStringLiteral("jj diff / merge tool"),
        QStringLiteral("jj"),
        QStringLiteral("Runs `jj config set --user` so `jj diff --tool tavlon` opens the change as a folder "
                       "comparison, and `jj resolve` sends conflicts to Tavlon's merge window."),
        QStringLiteral("Copy config commands"), &IntegrationModel::jjConfigCommands,
        QStringLiteral("jj hands Tavlon the change's before and after trees, so the comparison opens read-only — jj "
                       "deletes those trees when the window closes. To make Tavlon the default, also set "
                       "`ui.diff-editor` or pass `--tool tavlon` per command."));
    // Tower has no Linux version: its integration has no section here.
    addIntegration(Integration::fileManagers, QStringLiteral("File Managers"), QStringLiteral("File manager menu"),
        QStringLiteral("fileManagers"),
        QStringLiteral("Select two files in Dolphin, Files or Thunar, right-click, and choose **Compare with "
                       "Tavlon**. The first file as the window lists them becomes the left side; swap them in a "
                       "click if it guessed wrong."),
        {}, nullptr, {});
    connect(model_, &IntegrationModel::changed, this, &IntegrationSettingsView::showState);
    // Coming back from a terminal or another application shows what changed there.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            model_->refresh();
    });
    // The model signals only on a change, so without this call the rows would stay blank when the
    // first read finds nothing installed. It must come after the sections are added, because it
    // skips rows that have no labels yet.
    showState();
}

// Creates the widgets of one section and stores in its row those that showState updates later. The
// name becomes part of the object names: "git" gives "tavlon.settings.integration.git.status" for
// the status label. Call it once per integration, since a second call would overwrite the row's
// pointers and leave the first section without updates.
void IntegrationSettingsView::addIntegration(Integration integration, const QString& header, const QString& title,
    const QString& name, const QString& description, const QString& copyLabel,
    QString (IntegrationModel::*copied)() const, const QString& footer)
{
    const QString prefix = QStringLiteral("tavlon.settings.integration.%1.").arg(name);
    Row& row = rows_[std::size_t(integration)];
    Section section = addSection(header);

    auto* statusRow = new QHBoxLayout;
    auto* titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText);
    row.statusIcon = new QLabel;
    row.status = new QLabel;
    row.status->setObjectName(prefix + QStringLiteral("status"));
    // Tooltips carry paths from the file system: plain text only.
    row.status->setTextFormat(Qt::PlainText);
    statusRow->addWidget(titleLabel);
    statusRow->addStretch(1);
    statusRow->addWidget(row.statusIcon);
    statusRow->addWidget(row.status);
    section.rows->addRow(statusRow);

    section.rows->addRow(captionLabel(MarkdownView::html(description), true));

    auto* buttons = new QHBoxLayout;
    row.install = new QPushButton(QStringLiteral("Install"));
    row.install->setObjectName(prefix + QStringLiteral("install"));
    row.uninstall = new QPushButton(QStringLiteral("Uninstall"));
    row.uninstall->setObjectName(prefix + QStringLiteral("uninstall"));
    buttons->addWidget(row.install);
    buttons->addWidget(row.uninstall);
    buttons->addStretch(1);
    // Captures the enum value rather than the row. The buttons stay enabled while a job runs, so
    // quick clicks add up in the model's queue.
    connect(row.install, &QPushButton::clicked, this, [this, integration] { model_->install(integration); });
    connect(row.uninstall, &QPushButton::clicked, this, [this, integration] { model_->uninstall(integration); });
    // A null member pointer means that there is no command to copy, as for the file managers, and
    // the section gets no copy button.
    if (copied) {
        auto* copy = new QPushButton(copyLabel);
        copy->setObjectName(prefix + QStringLiteral("copy"));
        buttons->addWidget(copy);
        // Calls the model's method at the click, so the text is built at that moment and not when
        // the pane is created.
        connect(copy, &QPushButton::clicked, this,
            [this, copied] { IntegrationModel::copyToPasteboard((model_->*copied)()); });
    }
    section.rows->addRow(buttons);

    // Starts empty and gets its text from showState, which also hides it while there is no error.
    // Its colour is set once here, unlike the status colour, which follows the state.
    row.error = captionLabel({});
    row.error->setObjectName(prefix + QStringLiteral("error"));
    colorText(row.error, WelcomeColors::of(this).orange);
    section.rows->addRow(row.error);
    if (!footer.isEmpty())
        setFooter(section, MarkdownView::html(footer), true);
}

void IntegrationSettingsView::showEvent(QShowEvent* event)
{
    SettingsForm::showEvent(event);
    model_->refresh();
}

// Redraws every row from the model in one pass, whichever integration changed. It reads only
// stored values and starts no work, so it can be called at any time on the main thread.
void IntegrationSettingsView::showState()
{
    using Kind = IntegrationModel::State::Kind;
    const WelcomeColors colors = WelcomeColors::of(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    for (std::size_t at = 0; at < rows_.size(); ++at) {
        const Integration integration = Integration(at);
        const IntegrationModel::State& state = model_->state(integration);
        const StatusLook look = statusLook(state);
        Row& row = rows_[at];
        // Tower has an entry in the model but no section, so its row's pointers are null and must
        // not be used.
        if (!row.status)
            continue;
        row.status->setText(look.text);
        row.status->setToolTip(look.tooltip);
        row.statusIcon->setToolTip(look.tooltip);
        row.statusIcon->setPixmap(symbolIcon(look.symbol, this).pixmap(iconSize, iconSize));
        // Green for installed, orange for outdated, and the secondary colour for both remaining
        // kinds. An outdated integration thus shows an orange "Needs update" with an "Install"
        // button and a visible "Uninstall".
        const QColor color = state.kind == Kind::installed ? QColor(52, 199, 89)
            : state.kind == Kind::outdated                 ? colors.orange
                                                           : colors.secondary;
        colorText(row.status, color);
        row.install->setText(state.kind == Kind::installed ? QStringLiteral("Reinstall") : QStringLiteral("Install"));
        // Only jj loses its install button when unavailable; the other integrations can still be
        // tried, and a failure then appears in the error label.
        row.install->setEnabled(!(integration == Integration::jj && state.kind == Kind::unavailable));
        row.uninstall->setVisible(state.kind == Kind::installed || state.kind == Kind::outdated);
        const std::optional<QString>& error = model_->error(integration);
        // Without an error the label is hidden but keeps its old text, which the next failure
        // replaces.
        row.error->setVisible(error.has_value());
        // The command-line tool's message also points to the copy button: "no access" becomes
        // "Install failed (no access) — run the copied command in a terminal instead." The wording
        // fits because the removal job of this integration reports no error.
        if (error)
            row.error->setText(integration == Integration::cli
                    ? QStringLiteral("Install failed (%1) — run the copied command in a terminal instead.").arg(*error)
                    : *error);
    }
}

} // namespace tavlon
