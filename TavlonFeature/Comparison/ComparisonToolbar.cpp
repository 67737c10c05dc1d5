/*
 * Builds the row of controls above a two-file comparison and keeps it in step with the view model
 * and the settings. The constructor creates the items once, wires their clicks to the model, the
 * settings or the hooks, and subscribes to change signals. Those signals go through
 * scheduleRefresh, which ends in refresh, where the current values are read again and visibility,
 * tooltips and enabled state are rewritten. The properties popover is the exception: it is a
 * snapshot, so popoverSource_ remembers what it was built from and refresh rebuilds it when that
 * no longer matches.
 */
#include "Comparison/ComparisonToolbar.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWidgets/QHBoxLayout>

#include "Chrome/ChromeSymbol.h"
#include "Comparison/CoalescedRefresh.h"
#include "Comparison/FileDiffView.h"
#include "Chrome/FilePropertiesPopover.h"
#include "Comparison/LocalPath.h"
#include "Comparison/RevealActions.h"
#include "Comparison/RevealMenu.h"
#include "Reveal/FileProperties.h"
#include "Reveal/SystemWorkspace.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

namespace {

QToolButton* makeItem(const QString& symbol, const QString& accessibilityID, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(chromeSymbol(symbol, parent->palette().color(QPalette::ButtonText), 16));
    button->setIconSize(QSize(16, 16));
    if (!accessibilityID.isEmpty())
        button->setObjectName(accessibilityID);
    return button;
}

} // namespace

ComparisonToolbar::ComparisonToolbar(FileDiffViewModel& model, DiffSettings& settings, Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , settings_(settings)
    , hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("tavlon.diff.toolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // A null hook falls back to the shared system workspace, so the reveal controls below can take
    // a reference either way.
    Workspace& workspace = hooks_.workspace ? *hooks_.workspace : SystemWorkspace::shared();

    viewMode_ = new ViewModeControl(model_.viewMode(), this);
    connect(viewMode_, &ViewModeControl::modeSelected, this, [this](DiffViewMode mode) {
        // The control has already switched itself when this signal arrives, and it also emits for
        // a click on the selected segment. The comparison keeps such a click from reaching the
        // model.
        if (mode != model_.viewMode())
            model_.setViewMode(mode);
    });
    row->addWidget(viewMode_);

    history_ = makeItem(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("tavlon.fileHistory.toggle"), this);
    // The click just flips the setting; the tooltip follows when showsFileHistoryChanged brings a
    // refresh.
    connect(history_, &QToolButton::clicked, this,
        [this] { settings_.setShowsFileHistory(!settings_.showsFileHistory()); });
    row->addWidget(history_);

    blame_ = makeItem(
        QStringLiteral("person.crop.square.filled.and.at.rectangle"), QStringLiteral("tavlon.blame.toggle"), this);
    connect(blame_, &QToolButton::clicked, this, [this] {
        if (hooks_.toggleBlame)
            hooks_.toggleBlame();
    });
    row->addWidget(blame_);

    if (hooks_.showsFileActions) {
        const QList<RevealTarget> targets = revealTargets();
        // Index 1 is the right file: the direct actions work on that side, while the menu below is
        // given both.
        revealActions_ = new RevealActions(targets.value(1), false, DiffSettings::shared(), workspace, this);
        row->addWidget(revealActions_);
        revealMenu_ = new RevealMenu(targets, DiffSettings::shared(), workspace, this);
        row->addWidget(revealMenu_);
    }

    if (hooks_.search) {
        find_ = makeItem(QStringLiteral("magnifyingglass"), QStringLiteral("tavlon.find.toggle"), this);
        connect(find_, &QToolButton::clicked, this, [this] {
            // Read at the moment of the click.
            if (hooks_.search->isPresented())
                hooks_.search->hide();
            else
                hooks_.search->show();
            // The toolbar is connected to no signal of the find bar, so the tooltip has to be
            // updated here.
            refresh();
        });
        row->addWidget(find_);
    }

    properties_ = makeItem(QStringLiteral("info.circle"), QString(), this);
    properties_->setToolTip(QStringLiteral("File Properties"));
    connect(properties_, &QToolButton::clicked, this, [this] { setShowingProperties(!isShowingProperties()); });
    row->addWidget(properties_);
    // The items keep their own size, packed at the start of the row.
    row->addStretch(1);

    connect(&model_, &FileDiffViewModel::changed, this, &ComparisonToolbar::scheduleRefresh);
    connect(&settings_, &DiffSettings::showsBlameChanged, this, &ComparisonToolbar::scheduleRefresh);
    connect(&settings_, &DiffSettings::showsFileHistoryChanged, this, &ComparisonToolbar::scheduleRefresh);
    refresh();
}

// The order is a contract: index 0 is left and index 1 is right, and the constructor, refresh and
// setShowingProperties index the list that way. Paths are normalised, so "/a/x/../f.txt" and
// "/a/f.txt" give the same path.
QList<RevealTarget> ComparisonToolbar::revealTargets(const QString& shownLeftURL, const QString& shownRightURL)
{
    return {
        RevealTarget::forPath(QStringLiteral("Left"), QDir::cleanPath(localPath(shownLeftURL)), false),
        RevealTarget::forPath(QStringLiteral("Right"), QDir::cleanPath(localPath(shownRightURL)), false),
    };
}

QList<RevealTarget> ComparisonToolbar::revealTargets() const
{
    return revealTargets(model_.leftURL(), model_.rightURL());
}

void ComparisonToolbar::setShowingProperties(bool showing)
{
    if (showing == isShowingProperties())
        return;
    if (!showing) {
        // Deletion is deferred, so the QPointer would still be set after these calls. Clearing it
        // by hand makes isShowingProperties false at once, which refresh needs when it closes and
        // reopens the popover in one go.
        popover_->close();
        popover_->deleteLater();
        popover_ = nullptr;
        popoverSource_ = {};
        return;
    }
    // Taken once and kept, so the popover is built from the same values that refresh later
    // compares. Its shared pointers also keep the decoded texts alive.
    popoverSource_ = propertiesSource();
    const QList<RevealTarget> targets = revealTargets(popoverSource_.leftURL, popoverSource_.rightURL);
    popover_ = new FilePropertiesPopover(FileProperties::read(targets[0].url, popoverSource_.leftFile.get()),
        FileProperties::read(targets[1].url, popoverSource_.rightFile.get()), this);
    // When the popover deletes itself this way, the QPointer turns null without any call here, and
    // the next refresh drops the leftover popoverSource_.
    popover_->setAttribute(Qt::WA_DeleteOnClose); // closing it by clicking elsewhere ends it
    popover_->popup(properties_);
}

ComparisonToolbar::PropertiesSource ComparisonToolbar::propertiesSource() const
{
    // The shared pointers compare by identity, so a reload that yields a new text object counts as
    // a change even if the content is equal.
    return { model_.leftURL(), model_.rightURL(), model_.leftFile(), model_.rightFile() };
}

void ComparisonToolbar::setHasFileHistory(bool hasFileHistory)
{
    hasFileHistory_ = hasFileHistory;
    refresh();
}

void ComparisonToolbar::scheduleRefresh()
{
    scheduleCoalescedRefresh(this, refreshScheduled_, [this] { refresh(); });
}

void ComparisonToolbar::refresh()
{
    // Direct callers such as setHasFileHistory also come through here, so the flag is reset here
    // and not in the scheduled callback.
    refreshScheduled_ = false;
    // setMode does not emit modeSelected, so this cannot loop back into the model.
    if (viewMode_->mode() != model_.viewMode())
        viewMode_->setMode(model_.viewMode());
    history_->setVisible(hasFileHistory_);
    history_->setToolTip(
        settings_.showsFileHistory() ? QStringLiteral("Hide File History") : QStringLiteral("Show File History"));
    blame_->setVisible(model_.isBlameAvailable());
    blame_->setToolTip(settings_.showsBlame() ? QStringLiteral("Hide Blame") : QStringLiteral("Show Blame"));
    // Both reveal controls are created together, so one test covers the menu too. If just the left
    // file changes, the menu is updated and the actions are left alone.
    if (revealActions_) {
        const QList<RevealTarget> targets = revealTargets();
        if (revealActions_->target() != targets.value(1))
            revealActions_->setTarget(targets.value(1));
        if (revealMenu_->targets() != targets)
            revealMenu_->setTargets(targets);
    }
    const bool ready = model_.state().kind() == ComparisonState::Kind::ready;
    if (find_) {
        find_->setToolTip(
            hooks_.search->isPresented() ? QStringLiteral("Hide Find Bar") : QStringLiteral("Find in Comparison"));
        find_->setEnabled(ready);
    }
    properties_->setEnabled(ready);
    // Open properties are of the files as shown now: a load that read other texts, or a swap,
    // builds them again (reading the file system again, as opening them does).
    if (!popover_)
        popoverSource_ = {};
    else if (propertiesSource() != popoverSource_) {
        // A second call with true would return early while the popover is open, so it has to be
        // closed first.
        setShowingProperties(false);
        setShowingProperties(true);
    }
}

} // namespace tavlon
