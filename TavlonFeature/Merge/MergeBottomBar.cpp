/*
 * Lays out the merge window's footer once and afterwards only brings it up to date. Clicks go to
 * the model or the settings, and their change signals come back through `refresh`, which derives
 * visibility, texts and enabling afresh instead of tracking what changed. The resolution cluster
 * stands outside the bar's layout: `placeCluster` sets its geometry by hand and caps the width of
 * the holders on either side so they stay clear of it. That placement has to run again after a
 * refresh, a resize or a new editor width.
 */
#include "Merge/MergeBottomBar.h"

#include "Comparison/ComparisonBarRules.h"
#include "Comparison/ComparisonBottomBar.h"
#include "Comparison/FooterToggle.h"
#include "Chrome/SymbolIcon.h"
#include "Comparison/WhitespaceControls.h"
#include "Merge/MergeWording.h"
#include "Merge/MergeViewModel.h"
#include "Settings/DiffSettings.h"

#include <optional>
#include <utility>

#include <QtCore/QHash>
#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace tavlon {

namespace {

// Soft wrap is forced off above this many rows.
constexpr std::int64_t wrapRowLimit = 50000;

// The two-argument `arg` replaces both places in one pass, so a percent sign inside the text is
// not taken for a place marker. `NativeText` spells the key as the platform shows it, such as
// "Take Left (Alt+Left)".
QString withKey(const QString& text, const QKeySequence& key)
{
    return QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText));
}

} // namespace

// The model and the settings are kept by reference, so both must outlive the bar. The closing
// `refresh` touches nearly every widget made here, so it has to stay after the last of them is
// created.
MergeBottomBar::MergeBottomBar(MergeViewModel& model, DiffSettings& settings, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , settings_(settings)
{
    setObjectName(QStringLiteral("tavlon.merge.bottomBar"));
    setAutoFillBackground(true);
    QFont small = font();
    small.setPointSizeF(10);
    setFont(small);
    auto* layout = new QHBoxLayout(this);
    // `placeCluster` reads these margins and this spacing back to work out the room on each side
    // of the cluster, so changing them here moves those limits too.
    layout->setContentsMargins(18, 5, 18, 5);
    layout->setSpacing(10);
    // The items before and after the resolution cluster, each kept to the room beside it.
    leading_ = new QWidget(this);
    leading_->setObjectName(QStringLiteral("tavlon.merge.barLeading"));
    auto* leadingRow = new QHBoxLayout(leading_);
    leadingRow->setContentsMargins(0, 0, 0, 0);
    leadingRow->setSpacing(10);
    trailing_ = new QWidget(this);
    trailing_->setObjectName(QStringLiteral("tavlon.merge.barTrailing"));
    auto* trailingRow = new QHBoxLayout(trailing_);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(10);
    // The leading items take the room before the cluster first; what is left parts them from the
    // trailing items, which stay at the bar's end.
    layout->addWidget(leading_, 1000);
    // `leading_` grows only up to the maximum width `placeCluster` gives it; the surplus then
    // falls to this stretch.
    layout->addStretch(1);
    layout->addWidget(trailing_);
    // How the merge is compared and shown.
    whitespace_ = new WhitespaceControls(model_.whitespace(), settings_, leading_);
    connect(whitespace_, &WhitespaceControls::whitespaceChosen, this,
        [this](DiffOptions::Whitespace rule) { model_.setWhitespace(rule); });
    leadingRow->addWidget(whitespace_);
    // Each toggle reads the current value when clicked and sets the opposite, so it needs no state
    // of its own. Line numbers belong to the settings and the other two to the model, which is why
    // `refresh` listens to both.
    lineNumbers_ = new FooterToggle(QStringLiteral("list.number"), settings_.showLineNumbers(),
        ComparisonBar::lineNumbersHelp(settings_.showLineNumbers()), QStringLiteral("tavlon.merge.lineNumbers"),
        [this] { settings_.setShowLineNumbers(!settings_.showLineNumbers()); }, leading_);
    softWrap_ = new FooterToggle(QStringLiteral("arrow.turn.down.left"), model_.softWrap(),
        ComparisonBar::softWrapHelp(model_.softWrap()), QStringLiteral("tavlon.merge.softWrap"),
        [this] { model_.setSoftWrap(!model_.softWrap()); }, leading_);
    collapse_ = new FooterToggle(QStringLiteral("arrow.down.right.and.arrow.up.left"), model_.collapseUnchanged(),
        ComparisonBar::collapseHelp(model_.collapseUnchanged()), QStringLiteral("tavlon.merge.collapseUnchanged"),
        [this] { model_.setCollapseUnchanged(!model_.collapseUnchanged()); }, leading_);
    for (QWidget* toggle : { static_cast<QWidget*>(lineNumbers_), static_cast<QWidget*>(softWrap_),
             static_cast<QWidget*>(collapse_) })
        leadingRow->addWidget(toggle);
    // The save state and the wrap notice: a symbol, and a text shown whole or not at all when the
    // room before the cluster is short (the symbol keeps it as its tooltip).
    const auto status = [this, leadingRow](const QString& name, QLabel*& symbol, FittingLabel*& text) {
        auto* item = new QWidget(leading_);
        auto* row = new QHBoxLayout(item);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        // `symbol` and `text` are references to the caller's pointers, so these assignments fill
        // the members. The returned item holds both widgets, and hiding it takes the pair out of
        // the row together.
        symbol = new QLabel(item);
        symbol->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        text = new FittingLabel(item);
        text->setObjectName(name);
        row->addWidget(symbol);
        row->addWidget(text);
        leadingRow->addWidget(item);
        return item;
    };
    saveStateItem_ = status(QStringLiteral("tavlon.merge.saveState"), saveStateSymbol_, saveState_);
    wrapOffItem_ = status(QStringLiteral("tavlon.merge.wrapOff"), wrapOffSymbol_, wrapOff_);
    // The wrap notice never changes its symbol or wording, so both are set once here and `refresh`
    // only shows or hides the item.
    wrapOffSymbol_->setPixmap(symbolIcon(QStringLiteral("arrow.turn.down.left"), this).pixmap(14, 14));
    wrapOff_->setCandidates({ tr("Wrap off (large file)") });
    wrapOffSymbol_->setToolTip(wrapOff_->candidates().value(0));
    // How many lines the shut folds hide; a click opens them all. First to give up its width.
    hiddenLines_ = new QToolButton(leading_);
    hiddenLines_->setObjectName(QStringLiteral("tavlon.merge.hiddenLines"));
    hiddenLines_->setAutoRaise(true);
    // `Ignored` drops the button's size hint, so the row may squeeze it below the width of its
    // text; the stretch factor given when it is added lets it grow again when there is room.
    hiddenLines_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* hiddenRow = new QHBoxLayout(hiddenLines_);
    hiddenRow->setContentsMargins(4, 0, 4, 0);
    hiddenLinesLabel_ = new FittingLabel(hiddenLines_);
    QFont hiddenFont = hiddenLinesLabel_->font();
    hiddenFont.setPointSizeF(11);
    hiddenLinesLabel_->setFont(hiddenFont);
    // The label covers the button's face, so mouse events are passed through it for the button
    // underneath to handle.
    hiddenLinesLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hiddenRow->addWidget(hiddenLinesLabel_);
    connect(hiddenLines_, &QToolButton::clicked, this, [this] { model_.setAllFolds(true); });
    leadingRow->addWidget(hiddenLines_, 1);
    // Shares the spare width equally with the hidden-lines button, and takes all of it while that
    // button is hidden, which keeps the items before it packed to the left.
    leadingRow->addStretch(1);

    // The empty title makes `symbolButton` use the help text as the accessible name. The visible
    // text is the count, which `refresh` writes.
    nextUnresolved_ = symbolButton(QStringLiteral("exclamationmark.triangle.fill"), QString(),
        withKey(tr("Next Unresolved Conflict"), QKeySequence(Qt::ALT | Qt::Key_Down)),
        QStringLiteral("tavlon.merge.nextUnresolved"));
    // Overrides the text-only style `symbolButton` sets when the icon is missing; without an icon
    // `refresh` puts the warning glyph into the text itself.
    nextUnresolved_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    nextUnresolved_->setParent(trailing_);
    // One action steps to the next unresolved conflict, for this button and the window's toolbar.
    nextUnresolvedAction_ = new QAction(tr("Next Unresolved Conflict"), this);
    nextUnresolvedAction_->setToolTip(nextUnresolved_->toolTip());
    connect(nextUnresolvedAction_, &QAction::triggered, &model_, &MergeViewModel::nextUnresolvedConflict);
    connect(nextUnresolved_, &QToolButton::clicked, nextUnresolvedAction_, &QAction::trigger);
    trailingRow->addWidget(nextUnresolved_);
    // Shown whole in the room after the cluster: "Change 3 of 7", else "3/7".
    counter_ = new FittingLabel(trailing_);
    counter_->setObjectName(QStringLiteral("tavlon.merge.counter"));
    trailingRow->addWidget(counter_);
    previous_ = symbolButton(QStringLiteral("chevron.up"), tr("Previous Change"),
        withKey(tr("Previous Change"), QKeySequence(Qt::CTRL | Qt::Key_Up)), QStringLiteral("tavlon.merge.previousChange"));
    next_ = symbolButton(QStringLiteral("chevron.down"), tr("Next Change"),
        withKey(tr("Next Change"), QKeySequence(Qt::CTRL | Qt::Key_Down)), QStringLiteral("tavlon.merge.nextChange"));
    connect(previous_, &QToolButton::clicked, &model_, &MergeViewModel::previousChange);
    connect(next_, &QToolButton::clicked, &model_, &MergeViewModel::nextChange);
    for (QToolButton* stepper : { previous_, next_ }) {
        stepper->setParent(trailing_);
        trailingRow->addWidget(stepper);
    }

    // Deliberately never added to the bar's layout, which could not line it up with the result
    // pane. Its position and size come from `placeCluster` alone.
    cluster_ = new QWidget(this);
    cluster_->setObjectName(QStringLiteral("tavlon.merge.actionCluster"));
    auto* clusterLayout = new QHBoxLayout(cluster_);
    clusterLayout->setContentsMargins(0, 0, 0, 0);
    clusterLayout->setSpacing(5);
    takeAllLeft_ = symbolButton(QStringLiteral("chevron.right.2"), tr("Take All from Left"),
        tr("Take All from Left — resolve every remaining conflict with the left side"),
        QStringLiteral("tavlon.merge.takeAllLeft"));
    takeLeft_ = symbolButton(QStringLiteral("chevron.right"), tr("Take Left"),
        withKey(tr("Take Left"), QKeySequence(Qt::ALT | Qt::Key_Left)), QStringLiteral("tavlon.merge.takeLeft"));
    takeBoth_ = symbolButton(QStringLiteral("arrow.right.and.line.vertical.and.arrow.left"), tr("Take Both"), tr("Take Both"),
        QStringLiteral("tavlon.merge.takeBoth"));
    takeRight_ = symbolButton(QStringLiteral("chevron.left"), tr("Take Right"),
        withKey(tr("Take Right"), QKeySequence(Qt::ALT | Qt::Key_Right)), QStringLiteral("tavlon.merge.takeRight"));
    takeAllRight_ = symbolButton(QStringLiteral("chevron.left.2"), tr("Take All from Right"),
        tr("Take All from Right — resolve every remaining conflict with the right side"),
        QStringLiteral("tavlon.merge.takeAllRight"));
    more_ = symbolButton(QStringLiteral("ellipsis.circle"), tr("More Resolutions"),
        tr("Less common resolutions, and the ways back out of one"), QStringLiteral("tavlon.merge.moreResolutions"));
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setMenu(new QMenu(more_));
    // The menu is filled anew each time it is about to open, so its items match the current change
    // without `refresh` having to keep them up to date.
    connect(more_->menu(), &QMenu::aboutToShow, this, &MergeBottomBar::fillMoreMenu);
    // The stretches at both ends keep the buttons centred when the cluster is given more width
    // than they need.
    clusterLayout->addStretch(1);
    for (QToolButton* b : { takeAllLeft_, takeLeft_, takeBoth_, takeRight_, takeAllRight_, more_ }) {
        b->setParent(cluster_);
        clusterLayout->addWidget(b);
    }
    clusterLayout->addStretch(1);
    // Throughout the merge actions the left side is the local version and the right side the
    // remote one.
    connect(takeAllLeft_, &QToolButton::clicked, this, [this] { model_.takeAll(Resolution::takeLocal()); });
    connect(takeAllRight_, &QToolButton::clicked, this, [this] { model_.takeAll(Resolution::takeRemote()); });
    connect(takeLeft_, &QToolButton::clicked, this, [this] { model_.resolveCurrent(Resolution::takeLocal(), true); });
    // `true` puts the left side's lines first; the More menu offers the opposite order with
    // `false`.
    connect(takeBoth_, &QToolButton::clicked, this, [this] { model_.resolveCurrent(Resolution::takeBoth(true), true); });
    connect(takeRight_, &QToolButton::clicked, this, [this] { model_.resolveCurrent(Resolution::takeRemote(), true); });

    // These signals all lead to the same full `refresh`, so the order in which they arrive does
    // not matter.
    connect(&model_, &MergeViewModel::changed, this, &MergeBottomBar::refresh);
    connect(&model_, &MergeViewModel::foldGenerationChanged, this, &MergeBottomBar::refresh);
    connect(&settings_, &DiffSettings::showLineNumbersChanged, this, &MergeBottomBar::refresh);
    connect(&model_, &MergeViewModel::revealRequested, this, &MergeBottomBar::refresh);
    refresh();
}

// The button is created as a child of the bar, and the callers then move it into the holder whose
// row it joins. `title` serves as the accessible name and as the last resort for the face, while
// `help` becomes the tooltip.
QToolButton* MergeBottomBar::symbolButton(const QString& symbol, const QString& title, const QString& help, const QString& name)
{
    auto* b = new QToolButton(this);
    const QIcon icon = symbolIcon(symbol, this);
    b->setIcon(icon);
    // Without the symbol in the icon theme a glyph of the same shape stands in for it, so the
    // cluster keeps its width over the result pane.
    if (icon.isNull()) {
        static const QHash<QString, QString> glyphs {
            { QStringLiteral("chevron.right.2"), QStringLiteral("»") },
            { QStringLiteral("chevron.right"), QStringLiteral("›") },
            { QStringLiteral("arrow.right.and.line.vertical.and.arrow.left"), QStringLiteral("⇥⇤") },
            { QStringLiteral("chevron.left"), QStringLiteral("‹") },
            { QStringLiteral("chevron.left.2"), QStringLiteral("«") },
            { QStringLiteral("ellipsis.circle"), QStringLiteral("…") },
            { QStringLiteral("chevron.up"), QStringLiteral("▲") },
            { QStringLiteral("chevron.down"), QStringLiteral("▼") },
            { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("⚠") },
        };
        // A symbol that is missing from the table shows its title instead.
        b->setText(glyphs.value(symbol, title));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    b->setToolTip(help);
    b->setAccessibleName(title.isEmpty() ? help : title);
    b->setAutoRaise(true);
    b->setObjectName(name);
    return b;
}

// Safe to call at any time after construction, since it reads everything again from the model and
// the settings. Texts and visibility come first, then the cluster's placement, then the layouts,
// because each step uses the result of the one before.
void MergeBottomBar::refresh()
{
    const bool ready = model_.isReady();
    whitespace_->setWhitespace(model_.whitespace());
    lineNumbers_->setActive(settings_.showLineNumbers());
    lineNumbers_->setHelp(ComparisonBar::lineNumbersHelp(settings_.showLineNumbers()));
    softWrap_->setActive(model_.softWrap());
    softWrap_->setHelp(ComparisonBar::softWrapHelp(model_.softWrap()));
    collapse_->setActive(model_.collapseUnchanged());
    collapse_->setHelp(ComparisonBar::collapseHelp(model_.collapseUnchanged()));
    // With nothing that could be folded the toggle would have no effect, so it is hidden rather
    // than disabled.
    collapse_->setVisible(!model_.folds().candidates.empty());
    const std::int64_t hidden = model_.hiddenLineCount();
    hiddenLines_->setVisible(hidden >= 1);
    if (hidden >= 1) {
        QStringList candidates = ComparisonBar::hiddenLinesCandidates(hidden);
        candidates.append(QStringLiteral("\u2026")); // the ellipsis when neither count fits
        hiddenLinesLabel_->setCandidates(candidates);
        hiddenLines_->setToolTip(tr("Show all %1 hidden lines in this merge").arg(hidden));
        hiddenLines_->setAccessibleName(ComparisonBar::hiddenLinesCandidates(hidden).first());
    }
    // "Saved" is tested first and wins over "Unsaved changes". A merge that is neither has no
    // state to report, and the whole item disappears.
    const std::optional<std::pair<QString, QString>> saveState = model_.isCleanSaved()
        ? std::optional(std::pair { tr("Saved"), QStringLiteral("checkmark.circle.fill") })
        : model_.isDirty() ? std::optional(std::pair { tr("Unsaved changes"), QStringLiteral("pencil.circle") })
                           : std::nullopt;
    saveStateItem_->setVisible(saveState.has_value());
    // The texts and the pixmap are replaced only when the wording differs. A hidden item keeps its
    // last contents, which are still right if the same state returns.
    if (saveState && saveState_->candidates().value(0) != saveState->first) {
        saveState_->setCandidates({ saveState->first });
        saveStateSymbol_->setPixmap(symbolIcon(saveState->second, this).pixmap(14, 14));
        saveStateSymbol_->setToolTip(saveState->first);
        saveStateSymbol_->setAccessibleName(saveState->first);
    }
    // The notice needs both soft wrap switched on and more rows than the limit: 50000 rows do not
    // show it, 50001 do.
    wrapOffItem_->setVisible(model_.softWrap() && model_.maxRowCount() > wrapRowLimit);
    nextUnresolved_->setVisible(model_.unresolvedCount() >= 1);
    nextUnresolvedAction_->setEnabled(model_.unresolvedCount() >= 1);
    nextUnresolved_->setText(nextUnresolved_->icon().isNull()
            ? QStringLiteral("⚠ %1").arg(model_.unresolvedCount())
            : QString::number(model_.unresolvedCount()));
    // This branch does not ask for a ready model, so the counter stays while files are read again.
    // With change 3 of 7 current and nothing unresolved, the candidates end in a check mark:
    // "Change 3 of 7  ✓", then "3/7  ✓". "Files are identical" waits for a ready model without
    // decisions; before that the counter is hidden, so the claim is not made too early.
    if (model_.decisionCount() >= 1) {
        const QString done = model_.unresolvedCount() == 0 ? QStringLiteral("  ✓") : QString();
        counter_->setCandidates({ MergeWording::counter(model_.currentDecisionNumber(), model_.decisionCount()) + done,
            MergeWording::shortCounter(model_.currentDecisionNumber(), model_.decisionCount()) + done });
        counter_->setToolTip(counter_->candidates().constFirst().trimmed());
        counter_->show();
    } else if (ready) {
        counter_->setCandidates({ tr("Files are identical"), tr("Identical") });
        counter_->setToolTip(counter_->candidates().constFirst());
        counter_->show();
    } else {
        counter_->hide();
    }
    // Stepping decides nothing, so unlike the resolution buttons these need only a decision to go
    // to, not a ready model.
    previous_->setEnabled(model_.decisionCount() > 0);
    next_->setEnabled(model_.decisionCount() > 0);
    const bool canTakeAll = ready && model_.conflictCount() > 0;
    // While the files are read again the current change is one of the merge about to be replaced,
    // which the window no longer shows: deciding it would only mark the new merge unsaved.
    const bool hasCurrent = ready && model_.currentDecisionID().has_value();
    takeAllLeft_->setEnabled(canTakeAll);
    takeAllRight_->setEnabled(canTakeAll);
    takeLeft_->setEnabled(hasCurrent);
    takeBoth_->setEnabled(hasCurrent);
    takeRight_->setEnabled(hasCurrent);
    // Must come before the layouts are activated below, because it sets the maximum widths they
    // have to respect. The loop then runs from the bar inwards, so each holder has its new size
    // before its own row is laid out.
    placeCluster();
    // The items take their room at once, so the texts fitted to it are the ones shown now rather
    // than after the next turn of the event loop.
    for (QWidget* holder : { static_cast<QWidget*>(this), leading_, trailing_, saveStateItem_, wrapOffItem_ }) {
        if (holder->layout())
            holder->layout()->activate();
    }
}

// Side by side, the bar is split into three equal widths after taking off 74. For a width of 974
// each is 300, and the middle one starts at 32 + 300 = 332. A cluster of 200 then stands at 332 +
// 50 = 382; one of 400 is cut to 300 and stands at 332. Below a width of 74 the result is zero
// wide, not negative. Unified, a cluster of 200 in a width of 800 stands at 300.
QRect MergeBottomBar::clusterGeometry(int width, int height, int clusterWidth, bool unified)
{
    if (unified)
        return QRect((width - clusterWidth) / 2, 0, clusterWidth, height);
    // The buttons' own width, centred under the result pane: the room beside them is the bar's.
    const int w = std::max(0, static_cast<int>(std::floor((width - 10 - 64) / 3.0)));
    const int shown = std::min(clusterWidth, w);
    return QRect(32 + w + (w - shown) / 2, 0, shown, height);
}

void MergeBottomBar::placeCluster()
{
    const bool unified = model_.viewMode() == DiffViewMode::unified;
    // An editor width larger than the bar is cut to the bar's width, so a value set before the
    // window shrank cannot push the cluster out of sight.
    const int editorWidth = editorWidth_ >= 0 ? std::min(editorWidth_, width()) : width();
    const QRect cluster = clusterGeometry(editorWidth, height(), cluster_->sizeHint().width(), unified);
    cluster_->setGeometry(cluster);
    // The cluster is a sibling of the two holders, so it is raised to stay on top wherever they
    // meet.
    cluster_->raise();
    // What the bar holds stays clear of the cluster: the leading items in the room before it, the
    // trailing ones in the room after it.
    const QMargins margins = layout()->contentsMargins();
    const int gap = layout()->spacing();
    // With the cluster at 382 the leading items get 382 - 18 - 10 = 354, which ends them 10 before
    // it. The floor of zero covers a bar too narrow to leave any room.
    leading_->setMaximumWidth(std::max(0, cluster.left() - margins.left() - gap));
    // Measured from the bar's full width, not the editor's, since the trailing items stand at the
    // bar's end. `QRect::right()` is the last column inside the rectangle, hence the extra 1: a
    // bar of 974 and a cluster from 382 to 581 leave 974 - 18 - 10 - 581 - 1 = 364.
    trailing_->setMaximumWidth(std::max(0, width() - margins.right() - gap - cluster.right() - 1));
}

void MergeBottomBar::setEditorWidth(int width)
{
    if (editorWidth_ == width)
        return;
    editorWidth_ = width;
    placeCluster();
}

// The layout moves the two holders on a resize, but the cluster is outside it and has to be placed
// again by hand.
void MergeBottomBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCluster();
}

void MergeBottomBar::fillMoreMenu()
{
    QMenu* menu = more_->menu();
    // Deletes the actions the menu owns together with their connections, so repeated openings
    // neither pile up items nor run an operation twice.
    menu->clear();
    // Only the merge shown is decided (see `refresh`).
    const bool ready = model_.isReady();
    const bool hasCurrent = ready && model_.currentDecisionID().has_value();
    menu->addSection(tr("This Change"));
    const auto add = [&](const QString& title, bool enabled, auto action) {
        QAction* item = menu->addAction(title);
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, action);
    };
    add(tr("Take Both — Right Side First"), hasCurrent,
        [this] { model_.resolveCurrent(Resolution::takeBoth(false), true); });
    add(tr("Take Base — the Common Ancestor"), hasCurrent, [this] { model_.resolveCurrent(Resolution::takeBase(), true); });
    // Undoing leads back to where the change started, so exactly one of these two items is added,
    // depending on whether the current change was merged automatically.
    if (model_.currentIsAutoMerged())
        add(tr("Undo This Change — Back to the Auto-merge"), hasCurrent, [this] { model_.restoreAutoMerge(); });
    else
        add(tr("Undo This Change — Back to Unresolved"), hasCurrent, [this] { model_.revertToUnresolved(); });
    // Left out altogether, not just disabled, when the current change has no lines composed by
    // hand.
    if (model_.currentIsComposed())
        add(tr("Clear the Lines Merged by Hand"), hasCurrent, [this] { model_.clearRegion(); });
    menu->addSection(tr("Every Change"));
    add(tr("Revert the Whole Merge"), ready && model_.canRevert(), [this] { model_.revertWholeMerge(); });
}

} // namespace tavlon
