/*
 * Builds and updates the bar of a file comparison: view toggles, a language menu, notices,
 * prompts, stage controls, a change position with steppers, and floating apply buttons. Clicks go
 * to the model, the settings or the host's hooks, and signals from the model, settings and staging
 * source lead to scheduleRefresh(). That queues one refresh(), which reads the state again and
 * updates the controls. refreshNavigation() also stores the hunks that the stage buttons later act
 * on. The apply buttons lie outside the layout, over an empty slot whose width and position are
 * kept in step with them.
 */
#include "Comparison/ComparisonBottomBar.h"

#include "Chrome/ChromeWidgetParts.h"
#include "Chrome/MenuState.h"
#include "Comparison/StagedHunkLookup.h"

#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QActionGroup>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>

#include "Chrome/ChromeSymbol.h"
#include "Comparison/CoalescedRefresh.h"
#include "Chrome/CommandKeys.h"
#include "Comparison/HunkStagingSource.h"
#include "Comparison/LocalPath.h"
#include "Sessions/ScratchComparison.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

namespace {

// A caption-sized notice: a symbol and a title in the secondary text colour; it only informs.
QToolButton* makeNotice(const QString& title, const QString& symbol, QWidget* parent)
{
    auto* notice = new QToolButton(parent);
    notice->setAutoRaise(true);
    // Keyboard focus skips the notice, since no click handler is attached to it.
    notice->setFocusPolicy(Qt::NoFocus);
    notice->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    notice->setText(title);
    notice->setIcon(chromeSymbol(symbol, chromeSecondaryText(parent), 12));
    notice->setIconSize(QSize(12, 12));
    QFont font = notice->font();
    font.setPixelSize(11);
    notice->setFont(font);
    QPalette palette = notice->palette();
    palette.setColor(QPalette::ButtonText, chromeSecondaryText(parent));
    notice->setPalette(palette);
    notice->hide();
    return notice;
}

// A small bordered button with a symbol and a title.
QToolButton* makeBorderedButton(const QString& title, const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(false);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setText(title);
    button->setIcon(chromeSymbol(symbol, parent->palette().color(QPalette::ButtonText), 12));
    button->setIconSize(QSize(12, 12));
    QFont font = button->font();
    font.setPixelSize(11);
    button->setFont(font);
    button->hide();
    return button;
}

// A borderless button whose content is a layout of its own (a label that fits its width): it asks
// for the room its content would like and gives it all up when the bar runs short.
class LaidOutButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    // QToolButton works out its size from its own text and icon and takes no account of child
    // widgets, so the hint comes from the layout once one is set.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QToolButton::sizeHint(); }
    // A zero minimum width lets the bar squeeze the button; the label inside then falls back to a
    // shorter candidate.
    QSize minimumSizeHint() const override { return { 0, sizeHint().height() }; }
};

QHBoxLayout* tightRow(QWidget* owner, int spacing)
{
    // Passing the owner installs the layout on it, so the owner must not have a layout already.
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

} // namespace

// --- Fitting label -------------------------------------------------------------------------------

FittingLabel::FittingLabel(QWidget* parent)
    : QLabel(parent)
{
    // Preferred lets the width shrink below the hint, which choose() depends on, while Fixed keeps
    // the height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FittingLabel::setCandidates(QStringList candidates)
{
    if (candidates == candidates_)
        return;
    candidates_ = std::move(candidates);
    // The size hint depends on the first candidate, so the layout has to be told of the change.
    // The text is chosen for the present width now, and again if a resize follows.
    updateGeometry();
    choose();
}

QSize FittingLabel::sizeHint() const
{
    // The hint measures the first candidate, not the text shown, so a label that had fallen back
    // to a shorter text still asks for its full width and can grow back. The 2 extra pixels match
    // the test in choose(), so a label given its hint fits the first candidate.
    const QFontMetrics metrics(font());
    int width = 0;
    if (!candidates_.isEmpty())
        width = metrics.horizontalAdvance(candidates_.first());
    return { width + 2, std::max(metrics.height(), 20) };
}

QSize FittingLabel::minimumSizeHint() const
{
    // It gives up its width before the other items of the bar.
    return { 0, sizeHint().height() };
}

void FittingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    choose();
}

void FittingLabel::choose()
{
    const QFontMetrics metrics(font());
    // Takes the first candidate that fits, so the list must run from widest to narrowest. With
    // text widths of 120, 80 and 20 and a label width of 90, the second is shown because 80 + 2 <=
    // 90; at a width of 15 none fits and the label goes blank.
    for (const QString& candidate : candidates_) {
        if (metrics.horizontalAdvance(candidate) + 2 <= width()) {
            setText(candidate);
            return;
        }
    }
    setText(QString());
}

// --- Language menu -------------------------------------------------------------------------------

SyntaxLanguageMenu::SyntaxLanguageMenu(
    FileDiffViewModel& model, ComparisonBar::LanguageCatalogue catalogue, Choose choose, QWidget* parent)
    : QToolButton(parent)
    , model_(model)
    , catalogue_(std::move(catalogue))
    , choose_(std::move(choose))
{
    setObjectName(QStringLiteral("tavlon.diff.language"));
    setAutoRaise(true);
    setFixedSize(24, 20);
    setIcon(chromeSymbol(QStringLiteral("curlybraces"), chromeSecondaryText(this), 14));
    setIconSize(QSize(14, 14));
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    menu_ = new QMenu(this);
    setMenu(menu_);
    // Rebuilding just before the menu opens picks up languages and overrides that changed since
    // the last time, so refresh() needs to update only the tooltip.
    connect(menu_, &QMenu::aboutToShow, this, &SyntaxLanguageMenu::rebuild);
    rebuild();
    refresh();
}

void SyntaxLanguageMenu::refresh()
{
    const QList<ComparisonBar::LanguageEntry> languages = ComparisonBar::sortedLanguages(catalogue_);
    // Both sides' documents are built in the comparison's one language.
    // A language of the user's own is named by its file: shown as written.
    setToolTip(plainTextToolTip(QStringLiteral("Syntax: ")
        + ComparisonBar::effectiveLanguageName(model_.documentLanguage(), model_.documentLanguage(), languages)));
}

void SyntaxLanguageMenu::rebuild()
{
    menu_->clear();
    const QList<ComparisonBar::LanguageEntry> languages = ComparisonBar::sortedLanguages(catalogue_);
    const QString selection = ComparisonBar::languageSelection(model_.languageOverride());
    auto* group = new QActionGroup(menu_);
    group->setExclusive(true);
    const auto add = [&](const QString& title, const QString& value) {
        // A single "&" would mark a shortcut letter in a language's name instead of showing.
        QAction* action = menu_->addAction(withMnemonic(title, QChar()));
        action->setCheckable(true);
        action->setData(value);
        // The automatic entry carries an empty value, which is also what languageSelection()
        // returns without an override, so one comparison covers both kinds of entry.
        action->setChecked(value == selection);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, value] { choose(value); });
    };
    menu_->addSection(QStringLiteral("Syntax"));
    add(ComparisonBar::automaticLanguageTitle(
            model_.languageOverride(), model_.documentLanguage(), model_.documentLanguage(), languages),
        QString());
    menu_->addSeparator();
    for (const ComparisonBar::LanguageEntry& entry : languages)
        add(entry.displayName, entry.language.identifier);
}

void SyntaxLanguageMenu::choose(const QString& value)
{
    // Picking the checked entry again leaves the comparison as it is.
    if (value == ComparisonBar::languageSelection(model_.languageOverride()))
        return;
    // The menu changes nothing itself: the host's callback receives the new override, or nullopt
    // for automatic. The catalogue is read again here, so an identifier that has disappeared since
    // the menu was built also ends as nullopt.
    if (choose_)
        choose_(ComparisonBar::languageForSelection(value, ComparisonBar::sortedLanguages(catalogue_)));
}

// --- Bottom bar ----------------------------------------------------------------------------------

ComparisonBottomBar::ComparisonBottomBar(FileDiffViewModel& model, DiffSettings& settings, Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , settings_(settings)
    , hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("tavlon.diff.bottomBarContent"));
    QFont barFont = font();
    barFont.setPixelSize(13);
    setFont(barFont);
    QPalette barPalette = palette();
    barPalette.setColor(QPalette::WindowText, chromeSecondaryText(this));
    setPalette(barPalette);
    // Two halves around the room of the apply buttons, which float over the middle of the bar.
    auto* bar = tightRow(this, 10);
    auto* leading = new QWidget(this);
    auto* row = tightRow(leading, 10);
    applySlot_ = new QWidget(this);
    // The slot stays empty; it reserves room in the layout, and refreshApply() gives it the
    // cluster's width.
    applySlot_->setFixedWidth(0);
    // eventFilter() watches the slot because the cluster must follow whenever the layout moves or
    // resizes it.
    applySlot_->installEventFilter(this);
    auto* trailing = new QWidget(this);
    auto* trailingRow = tightRow(trailing, 10);
    // Equal stretch on both halves keeps the slot centred while each half gets the room it needs.
    bar->addWidget(leading, 1);
    bar->addWidget(applySlot_);
    bar->addWidget(trailing, 1);

    // How the comparison is made and shown.
    auto* viewControls = new QWidget(this);
    auto* viewRow = tightRow(viewControls, 4);
    whitespace_ = new WhitespaceControls(model_.whitespace(), settings_, viewControls);
    connect(whitespace_, &WhitespaceControls::whitespaceChosen, this,
        [this](DiffOptions::Whitespace rule) { model_.setWhitespace(rule); });
    viewRow->addWidget(whitespace_);
    language_ = new SyntaxLanguageMenu(model_, hooks_.languages, hooks_.setLanguageOverride, viewControls);
    viewRow->addWidget(language_);
    // The toggle flips the setting as it is at the click, not a state kept in the button;
    // refresh() then sets the button's look and help from the setting.
    lineNumbers_ = new FooterToggle(
        QStringLiteral("list.number"), settings_.showLineNumbers(),
        ComparisonBar::lineNumbersHelp(settings_.showLineNumbers()), QString(),
        [this] { settings_.setShowLineNumbers(!settings_.showLineNumbers()); }, viewControls);
    viewRow->addWidget(lineNumbers_);
    softWrap_ = new FooterToggle(
        QStringLiteral("arrow.turn.down.left"), model_.softWrap(), ComparisonBar::softWrapHelp(model_.softWrap()),
        QStringLiteral("tavlon.diff.softWrap"), [this] { model_.setSoftWrap(!model_.softWrap()); }, viewControls);
    viewRow->addWidget(softWrap_);
    collapse_ = new FooterToggle(
        QStringLiteral("arrow.down.right.and.arrow.up.left"), model_.collapseUnchanged(),
        ComparisonBar::collapseHelp(model_.collapseUnchanged()), QStringLiteral("tavlon.diff.collapseUnchanged"),
        [this] { model_.setCollapseUnchanged(!model_.collapseUnchanged()); }, viewControls);
    viewRow->addWidget(collapse_);
    row->addWidget(viewControls);

    // The notices.
    highlightingOff_ = makeNotice(QStringLiteral("Highlighting off (large file)"), QStringLiteral("paintbrush"), this);
    highlightingOff_->setToolTip(ComparisonBar::highlightingOffHelp());
    row->addWidget(highlightingOff_);
    wrapOff_ = makeNotice(QStringLiteral("Wrap off (large file)"), QStringLiteral("arrow.turn.down.left"), this);
    wrapOff_->setToolTip(ComparisonBar::wrapOffHelp());
    row->addWidget(wrapOff_);
    hiddenLines_ = new LaidOutButton(this);
    hiddenLines_->setObjectName(QStringLiteral("tavlon.diff.hiddenLines"));
    hiddenLines_->setAutoRaise(true);
    hiddenLines_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* hiddenRow = tightRow(hiddenLines_, 0);
    hiddenLinesLabel_ = new FittingLabel(hiddenLines_);
    QFont hiddenFont = hiddenLinesLabel_->font();
    hiddenFont.setPixelSize(11);
    hiddenLinesLabel_->setFont(hiddenFont);
    // Mouse events pass through the label to the button under it, so clicks reach hiddenLines_
    // even though the label covers it.
    hiddenLinesLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hiddenRow->addWidget(hiddenLinesLabel_);
    connect(hiddenLines_, &QToolButton::clicked, this, [this] { model_.setAllFoldsOpen(true); });
    hiddenLines_->hide();
    row->addWidget(hiddenLines_);
    reloadNotice_ = makeNotice(
        QStringLiteral("Reloaded \u2014 files changed on disk"), QStringLiteral("arrow.triangle.2.circlepath"), this);
    reloadNotice_->setObjectName(QStringLiteral("tavlon.diff.reloadNotice"));
    row->addWidget(reloadNotice_);
    row->addStretch(1);
    row = trailingRow;
    row->addStretch(1);

    // The prompts to the next step.
    auto* pasted = new QWidget(this);
    auto* pastedRow = tightRow(pasted, 4);
    for (DiffPane side : { DiffPane::left, DiffPane::right }) {
        auto* button = makeBorderedButton(ComparisonBar::replaceSideTitle(side), QStringLiteral("folder"), pasted);
        button->setToolTip(ComparisonBar::replaceSideHelp(side));
        // The hook is tested at the click, so with a host that leaves it empty the button does
        // nothing instead of calling an empty std::function.
        connect(button, &QToolButton::clicked, this, [this, side] {
            if (hooks_.replaceSide)
                hooks_.replaceSide(side);
        });
        pastedRow->addWidget(button);
        (side == DiffPane::left ? openLeft_ : openRight_) = button;
    }
    row->addWidget(pasted);
    compareAgain_ = makeBorderedButton(QStringLiteral("Compare"), QStringLiteral("arrow.left.arrow.right"), this);
    compareAgain_->setObjectName(QStringLiteral("tavlon.diff.compareAgain"));
    compareAgain_->setToolTip(ComparisonBar::compareAgainHelp());
    connect(compareAgain_, &QToolButton::clicked, this, [this] {
        if (hooks_.compareAgain)
            hooks_.compareAgain();
    });
    row->addWidget(compareAgain_);

    // The stage controls, the position and the steppers.
    auto* navigation = new QWidget(this);
    auto* navigationRow = tightRow(navigation, 4);
    staging_ = new QWidget(navigation);
    auto* stagingRow = tightRow(staging_, 4);
    // The callback uses the hunk that the last refreshNavigation() stored. A hunksChanged signal
    // raised during stage() only queues a refresh, so it does not reset the optional while its
    // hunk is still in use.
    stage_ = new FooterToggle(
        QStringLiteral("plus.square"), false, QString(), QString(),
        [this] {
            if (stageableHunk_ && hooks_.staging)
                hooks_.staging->stage(*stageableHunk_);
        },
        staging_);
    stage_->setObjectName(QStringLiteral("tavlon.diff.stageHunk"));
    unstage_ = new FooterToggle(
        QStringLiteral("minus.square"), false, QString(), QString(),
        [this] {
            if (unstageableHunk_ && hooks_.staging)
                hooks_.staging->unstage(*unstageableHunk_);
        },
        staging_);
    unstage_->setObjectName(QStringLiteral("tavlon.diff.unstageHunk"));
    auto* stagingDivider = new QFrame(staging_);
    stagingDivider->setFrameShape(QFrame::VLine);
    stagingDivider->setFixedHeight(12);
    stagingRow->addWidget(stage_);
    stagingRow->addWidget(unstage_);
    stagingRow->addWidget(stagingDivider);
    staging_->hide();
    navigationRow->addWidget(staging_);
    position_ = new FittingLabel(navigation);
    position_->setObjectName(QStringLiteral("tavlon.diff.stats"));
    QPalette positionPalette = position_->palette();
    positionPalette.setColor(QPalette::WindowText, chromeSecondaryText(this));
    position_->setPalette(positionPalette);
    QFont positionFont = position_->font();
    positionFont.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    position_->setFont(positionFont);
    navigationRow->addWidget(position_, 1);
    // A navigation override takes over completely: when it is set without a `previous` function,
    // the click does nothing instead of falling through. Otherwise the host's hook is used, and
    // the model is stepped directly only when there is neither.
    previous_ = new FooterStepper(
        QStringLiteral("chevron.up"),
        QStringLiteral("Previous Change (%1)").arg(shortcutText(CommandKeys::previousChange())), QString(),
        [this] {
            if (hooks_.navigationOverride) {
                if (hooks_.navigationOverride->previous)
                    hooks_.navigationOverride->previous();
            } else if (hooks_.selectPreviousChange) {
                hooks_.selectPreviousChange(true);
            } else {
                model_.selectPreviousChange(true);
            }
        },
        navigation);
    next_ = new FooterStepper(
        QStringLiteral("chevron.down"), QStringLiteral("Next Change (%1)").arg(shortcutText(CommandKeys::nextChange())),
        QString(),
        [this] {
            if (hooks_.navigationOverride) {
                if (hooks_.navigationOverride->next)
                    hooks_.navigationOverride->next();
            } else if (hooks_.selectNextChange) {
                hooks_.selectNextChange(true);
            } else {
                model_.selectNextChange(true);
            }
        },
        navigation);
    navigationRow->addWidget(previous_);
    navigationRow->addWidget(next_);
    row->addWidget(navigation, 1);

    // The apply buttons float over the bar's centre, outside its row.
    applyCluster_ = new QWidget(this);
    applyCluster_->setObjectName(QStringLiteral("tavlon.diff.applyCluster"));
    auto* applyRow = tightRow(applyCluster_, 5);
    for (DiffPane toward : { DiffPane::left, DiffPane::right }) {
        auto* button = new QToolButton(applyCluster_);
        button->setObjectName(toward == DiffPane::left ? QStringLiteral("tavlon.diff.applyLeft")
                                                       : QStringLiteral("tavlon.diff.applyRight"));
        button->setText(ComparisonBar::applyTitle(toward));
        button->setAccessibleName(ComparisonBar::applyTitle(toward));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIcon(
            chromeSymbol(toward == DiffPane::left ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right"),
                palette().color(QPalette::ButtonText), 12));
        button->setIconSize(QSize(12, 12));
        connect(button, &QToolButton::clicked, this, [this, toward] {
            if (hooks_.applyChange)
                hooks_.applyChange(toward);
        });
        applyRow->addWidget(button);
        (toward == DiffPane::left ? applyLeft_ : applyRight_) = button;
    }

    // The bar is the receiver of these connections, so Qt drops them when it is destroyed. Several
    // signals in one event-loop turn lead to a single refresh.
    connect(&model_, &FileDiffViewModel::changed, this, &ComparisonBottomBar::scheduleRefresh);
    connect(&settings_, &DiffSettings::showLineNumbersChanged, this, &ComparisonBottomBar::scheduleRefresh);
    connect(&settings_, &DiffSettings::syntaxHighlightingChanged, this, &ComparisonBottomBar::scheduleRefresh);
    if (hooks_.staging)
        connect(hooks_.staging, &HunkStagingSource::hunksChanged, this, &ComparisonBottomBar::scheduleRefresh);
    // Runs at once instead of being queued, so the controls hold real state before the bar is
    // first shown. It must stay after the creation of the widgets, which refresh() uses without
    // null checks.
    refresh();
}

void ComparisonBottomBar::setProgressText(const std::optional<QString>& text)
{
    if (hooks_.progressText == text)
        return;
    hooks_.progressText = text;
    scheduleRefresh();
}

void ComparisonBottomBar::scheduleRefresh()
{
    // The queued call holds a reference to refreshScheduled_. Passing the bar as owner cancels the
    // call with the bar, so it cannot run after the flag is gone.
    scheduleCoalescedRefresh(this, refreshScheduled_, [this] { refresh(); });
}

void ComparisonBottomBar::refresh()
{
    // Cleared first, so a change signalled while the controls are being updated queues another
    // refresh; cleared last, that request would be lost. It also turns an already queued call into
    // a no-op when refresh() is run directly.
    refreshScheduled_ = false;
    whitespace_->setWhitespace(model_.whitespace());
    language_->refresh();
    lineNumbers_->setActive(settings_.showLineNumbers());
    lineNumbers_->setHelp(ComparisonBar::lineNumbersHelp(settings_.showLineNumbers()));
    softWrap_->setActive(model_.softWrap());
    softWrap_->setHelp(ComparisonBar::softWrapHelp(model_.softWrap()));
    collapse_->setActive(model_.collapseUnchanged());
    collapse_->setHelp(ComparisonBar::collapseHelp(model_.collapseUnchanged()));
    const CollapsePlans& plans = model_.plans();
    // One run in any of the five plans is enough to show the toggle, so its visibility does not
    // depend on which plan is in use.
    collapse_->setVisible(!plans.blocksLeft.runs().empty() || !plans.blocksRight.runs().empty()
        || !plans.fluidLeft.runs().empty() || !plans.fluidRight.runs().empty() || !plans.unified.runs().empty());
    refreshNotices();
    refreshNavigation();
    refreshApply();
}

bool ComparisonBottomBar::isScratch(const QString& path) const
{
    return hooks_.isScratchFile ? hooks_.isScratchFile(path) : ScratchComparison::isScratchFile(path);
}

void ComparisonBottomBar::refreshNotices()
{
    highlightingOff_->setVisible(
        ComparisonBar::showsHighlightingOffNotice(settings_.syntaxHighlighting(), model_.isSyntaxSuppressedForSize()));
    wrapOff_->setVisible(ComparisonBar::showsWrapOffNotice(model_.softWrap(), model_.maxRowCount()));
    const std::int64_t hidden = model_.hiddenLineCount();
    hiddenLines_->setVisible(hidden >= 1);
    if (hidden >= 1) {
        // For 12 hidden lines the label tries "12 lines hidden", "12 hidden" and then the
        // ellipsis, widest first as FittingLabel needs. The tooltip and accessible name keep the
        // count even when only the ellipsis is visible.
        QStringList candidates = ComparisonBar::hiddenLinesCandidates(hidden);
        candidates.append(QStringLiteral("\u2026")); // the ellipsis when neither count fits
        hiddenLinesLabel_->setCandidates(candidates);
        hiddenLines_->setToolTip(ComparisonBar::hiddenLinesHelp(hidden));
        hiddenLines_->setAccessibleName(ComparisonBar::hiddenLinesCandidates(hidden).first());
        hiddenLines_->setMinimumWidth(0);
    }
    reloadNotice_->setVisible(model_.showsReloadNotice());

    const auto* files = model_.session().request.as<ComparisonRequest::FileDiff>();
    const auto scratch = [this](const QString& path) { return isScratch(path); };
    // The paths are those of the original sides, so the swap flag goes along and pastedSides()
    // answers for the shown sides.
    const ComparisonBar::PastedSides pasted = ComparisonBar::pastedSides(files != nullptr,
        localPath(model_.originalLeftURL()), localPath(model_.originalRightURL()), model_.arePanesSwapped(), scratch);
    openLeft_->setVisible(pasted.left);
    openRight_->setVisible(pasted.right);
    const bool involvesScratch = files && (isScratch(files->left) || isScratch(files->right));
    compareAgain_->setVisible(ComparisonBar::showsCompareAgain(
        model_.isOriginalLeftDirty(), model_.isOriginalRightDirty(), files != nullptr, involvesScratch));
}

std::int64_t ComparisonBottomBar::changeCount() const
{
    const auto& alignment = model_.alignment();
    // Without an alignment the count is 0, which gives "No differences" and, unless a navigation
    // override is set, disables the steppers.
    return alignment ? static_cast<std::int64_t>(alignment->blocks.size()) : 0;
}

std::optional<std::pair<std::int64_t, std::int64_t>> ComparisonBottomBar::currentChangeAfterLines() const
{
    const auto range = model_.currentChangeAfterLines();
    if (!range)
        return std::nullopt;
    return std::make_pair(range->lowerBound, range->upperBound);
}

void ComparisonBottomBar::refreshNavigation()
{
    // The stage controls, for the hunk of the change on screen.
    const auto lines = currentChangeAfterLines();
    const bool showsStaging = hooks_.staging && lines;
    staging_->setVisible(showsStaging);
    // Both hunks are cleared before anything is looked up, so a hidden or refused control cannot
    // act on a hunk from an earlier change.
    stageableHunk_.reset();
    unstageableHunk_.reset();
    if (showsStaging) {
        const HunkStagingSource& source = *hooks_.staging;
        const std::optional<QString> refusal = source.hunkStagingRefusal();
        // A refusal skips the lookup: both hunks stay empty, both buttons are disabled and their
        // help shows the refusal's text instead of the usual one.
        if (!refusal) {
            const QList<GitHunk> unstaged = source.unstagedHunks();
            stageableHunk_ = ComparisonBar::stagingHunk(unstaged, lines->first, lines->second);
            unstageableHunk_
                = ComparisonBar::stagedHunkOnScreen(unstaged, source.stagedHunks(), lines->first, lines->second);
        }
        stage_->setHelp(refusal.value_or(ComparisonBar::stageHelp(stageableHunk_.has_value())));
        stage_->setEnabled(stageableHunk_.has_value());
        unstage_->setHelp(refusal.value_or(ComparisonBar::unstageHelp(source.staging(), unstageableHunk_.has_value())));
        unstage_->setEnabled(unstageableHunk_.has_value());
    }

    const std::int64_t count = changeCount();
    const QList<QString> candidates
        = ComparisonBar::positionCandidates(hooks_.progressText, count, model_.currentBlockIndex());
    position_->setCandidates(candidates);
    // The tooltip carries the widest text, so the progress and full position can still be read
    // when the label has had to shorten.
    position_->setToolTip(candidates.first());
    position_->setAccessibleName(candidates.first());
    const bool canNavigate = ComparisonBar::canNavigateChanges(hooks_.navigationOverride.has_value(), count);
    previous_->setEnabled(canNavigate);
    next_->setEnabled(canNavigate);
}

void ComparisonBottomBar::refreshApply()
{
    // An empty hook counts as not editable, so the cluster stays hidden for hosts that offer no
    // editing.
    const bool leftEditable = hooks_.isEditable && hooks_.isEditable(DiffPane::left);
    const bool rightEditable = hooks_.isEditable && hooks_.isEditable(DiffPane::right);
    applyCluster_->setVisible(leftEditable || rightEditable);
    const bool hasBlocks = changeCount() > 0;
    for (DiffPane toward : { DiffPane::left, DiffPane::right }) {
        QToolButton* button = applyButton(toward);
        // Visibility follows isEditable and enabling follows canApplyChange, so a button can be
        // visible yet disabled.
        button->setVisible(toward == DiffPane::left ? leftEditable : rightEditable);
        button->setToolTip(ComparisonBar::applyHelp(model_.editedSinceLastCompare(), hasBlocks, toward));
        button->setEnabled(hooks_.canApplyChange && hooks_.canApplyChange(toward));
    }
    // The cluster is sized after the buttons' visibility is settled: with one button hidden it is
    // narrower, and the slot takes that smaller width.
    applyCluster_->adjustSize();
    // isVisibleTo() asks whether the cluster would show if the bar did. isVisible() would be false
    // while the bar itself is hidden, as during the constructor's refresh, and the slot would get
    // width 0.
    applySlot_->setFixedWidth(applyCluster_->isVisibleTo(this) ? applyCluster_->sizeHint().width() : 0);
    // The layout may move the slot later, and eventFilter() then places the cluster again; this
    // call covers a refresh that leaves the slot where it is.
    placeApplyCluster();
    applyCluster_->raise();
}

void ComparisonBottomBar::placeApplyCluster()
{
    // In the middle of its room, which the bar keeps in the middle while both halves fit.
    const QSize size = applyCluster_->sizeHint();
    const QRect room = applySlot_->geometry();
    // QRect's right edge is x + width - 1, so center() falls one pixel short for even widths,
    // hence the + 1. A slot at x = 100 with width 60 has its centre at 129, and 129 + 1 - 30 puts
    // a 60-pixel cluster at 100, exactly over it. A bar height of 28 and a cluster height of 20
    // give y = 4.
    applyCluster_->setGeometry(
        QRect(QPoint(room.center().x() + 1 - size.width() / 2, (height() - size.height()) / 2), size));
}

bool ComparisonBottomBar::eventFilter(QObject* watched, QEvent* event)
{
    // A change in the bar's width can move the slot without resizing it, so both events count. By
    // the time they arrive, the slot's geometry is already the new one.
    if (watched == applySlot_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeApplyCluster();
    return QWidget::eventFilter(watched, event);
}

void ComparisonBottomBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The cluster's vertical position depends on the bar's height, so a resize of the bar places
    // it as well.
    placeApplyCluster();
}

} // namespace tavlon
