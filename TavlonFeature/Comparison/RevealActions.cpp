/*
 * Builds a row of icon buttons for one optional target and hands clicks to FileReveal. The
 * constructor, setTarget, showEvent and the terminal setting's signal lead to refresh, which asks
 * the target whether it exists and sets enabled states and tooltips from the answer. The click
 * handlers read the target and settings afresh, so a click acts on the current values. The
 * settings and workspace are kept as references and must outlive the row.
 */
#include "Comparison/RevealActions.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

#include "Chrome/ChromeWidgetParts.h"
#include "Chrome/SymbolIcon.h"
#include "Reveal/FileReveal.h"
#include "Reveal/TerminalApp.h"
#include "Reveal/Workspace.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

namespace {

// The parent must already have a layout, since the button is added to it without a check; the
// constructor installs the layout first. Buttons appear in the order of the calls.
QToolButton* makeButton(QWidget* parent, const char* symbol, const char* identifier)
{
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon(QLatin1String(symbol), parent));
    button->setAutoRaise(true);
    button->setObjectName(QLatin1String(identifier));
    button->setAccessibleName(QLatin1String(identifier));
    parent->layout()->addWidget(button);
    return button;
}

} // namespace

RevealActions::RevealActions(
    std::optional<RevealTarget> target, bool showsFinder, DiffSettings& settings, Workspace& workspace, QWidget* parent)
    : QWidget(parent)
    , target_(std::move(target))
    , settings_(settings)
    , workspace_(workspace)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Without this branch finderButton_ stays null, which is what showsFinder reports and refresh
    // checks.
    if (showsFinder) {
        finderButton_ = makeButton(this, "folder", "tavlon.reveal.finder");
        connect(finderButton_, &QToolButton::clicked, this, &RevealActions::revealInFinder);
    }
    editorButton_ = makeButton(this, "square.and.pencil", "tavlon.reveal.editor");
    connect(editorButton_, &QToolButton::clicked, this, &RevealActions::openInEditor);
    terminalButton_ = makeButton(this, "terminal", "tavlon.reveal.terminal");
    connect(terminalButton_, &QToolButton::clicked, this, &RevealActions::openTerminal);
    connect(&settings_, &DiffSettings::terminalBundleIDChanged, this, &RevealActions::refresh);
    refresh();
}

void RevealActions::setTarget(std::optional<RevealTarget> target)
{
    target_ = std::move(target);
    refresh();
}

QString RevealActions::terminalName() const
{
    return TerminalApp::displayName(settings_.terminalBundleID(), workspace_);
}

void RevealActions::refresh()
{
    // True only with a target, so the later branches may dereference target_ once they have tested
    // this.
    const bool exists = target_ && target_->exists();
    const QString name = target_ ? target_->name() : QString();

    if (finderButton_) {
        finderButton_->setEnabled(exists);
        finderButton_->setToolTip(
            exists ? plainTextToolTip(QStringLiteral("Show %1 in File Manager").arg(name)) : QStringLiteral("Show in File Manager"));
    }

    editorButton_->setEnabled(exists && !target_->isDirectory);
    // The first match wins: missing, folder, temporary copy, then a known application. Among items
    // that exist, only a folder disables the button; the temporary case changes just the tooltip.
    if (!exists) {
        editorButton_->setToolTip(QStringLiteral("Open in the default application"));
    } else if (target_->isDirectory) {
        editorButton_->setToolTip(plainTextToolTip(QStringLiteral("%1 is a folder \u2014 use the menu to open it").arg(name)));
    } else if (target_->isTemporary()) {
        editorButton_->setToolTip(plainTextToolTip(QStringLiteral("%1 is a temporary copy \u2014 editing it wouldn't stick").arg(name)));
    } else if (const auto application = FileReveal::defaultApplicationName(workspace_, target_->url)) {
        // Both values go into one arg call, so a file name holding %2 is not itself filled in, as
        // it would be with chained calls.
        editorButton_->setToolTip(plainTextToolTip(QStringLiteral("Open %1 in %2").arg(name, *application)));
    } else {
        editorButton_->setToolTip(plainTextToolTip(QStringLiteral("Open %1").arg(name)));
    }

    terminalButton_->setEnabled(exists);
    terminalButton_->setToolTip(exists
            ? plainTextToolTip(QStringLiteral("Open %1 at %2").arg(terminalName(), target_->folderDisplayPath()))
            : QStringLiteral("Open in %1").arg(terminalName()));
}

void RevealActions::showEvent(QShowEvent* event)
{
    // Files may have come or gone while the row was hidden.
    QWidget::showEvent(event);
    refresh();
}

void RevealActions::revealInFinder()
{
    if (target_)
        FileReveal::revealInFinder(workspace_, target_->url);
}

void RevealActions::openInEditor()
{
    if (target_)
        FileReveal::openInDefaultApplication(workspace_, target_->url);
}

void RevealActions::openTerminal()
{
    if (target_)
        FileReveal::openTerminal(workspace_, target_->folderURL(), settings_.terminalBundleID());
}

} // namespace tavlon
