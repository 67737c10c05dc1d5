/*
 * Builds the review's view: a header, a find bar and a stack that shows a loading page, a
 * placeholder or the split of sidebar and detail. The view model's change signals lead to a
 * coalesced refresh(), which reads the whole state again, except that discards, write errors and
 * patch progress are handled at once. The two kinds of alert each have a flag that keeps a second
 * one from opening, and a write error waits for an open discard question. While on screen the view
 * publishes its menu records, or leaves that to a visible comparison, and it withdraws them when
 * hidden or destroyed.
 */
#include "ReviewWindow/GitReviewView.h"

#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/ChromeSymbol.h"
#include "Comparison/CoalescedRefresh.h"
#include "Comparison/FileDiffView.h"
#include "Comparison/RevealActions.h"
#include "Comparison/RevealMenu.h"
#include "Git/GitPathBytes.h"
#include "Reveal/SystemWorkspace.h"
#include "Review/GitReviewViewModel.h"
#include "Review/ReviewSearch.h"
#include "Search/FindBar.h"
#include "Search/FindCommands.h"
#include "ReviewWindow/ChangedFileSidebar.h"
#include "ReviewWindow/CommitSidebar.h"
#include "ReviewWindow/RepositorySidebar.h"
#include "Chrome/ReviewChrome.h"
#include "ReviewWindow/ReviewDetailPane.h"
#include "ReviewWindow/ReviewHeaderBar.h"
#include "ReviewWindow/ReviewPlaceholder.h"
#include "ReviewWindow/ReviewRowModel.h"
#include "Settings/DiffSettings.h"
#include "Syntax/ThemePalette.h"
#include "Chrome/AlertPresenter.h"

#include <algorithm>

namespace tavlon {

using Mode = GitReviewViewModel::SidebarMode;

namespace {

// The least widths of the sidebar and the detail where the window has the room for both.
constexpr int sidebarLeast = 240;
constexpr int detailLeast = 420;

} // namespace

// The order matters: makeToolbar() needs settings_ and workspace_ from the initializers, and the
// refresh() at the end needs the controls the toolbar made. Options left null fall back to the
// standard alerts and the shared workspace. The model and the settings are held by reference and
// must stay alive while the view uses them.
GitReviewView::GitReviewView(GitReviewViewModel& model, DiffSettings& settings, Options options, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , settings_(settings)
    , alerts_(options.alerts ? options.alerts : &AlertPresenter::standard())
    , workspace_(options.workspace ? options.workspace : &SystemWorkspace::shared())
{
    setObjectName(QStringLiteral("tavlon.review.view"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, ReviewChrome::resolved(ThemePalette::shared().paneBackground, this));
    setPalette(background);
    toolbar_ = makeToolbar();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new ReviewHeaderBar(model_, *workspace_, this);
    column->addWidget(header_);
    column->addWidget(ReviewChrome::divider(this));
    findBar_ = new QWidget(this);
    findBar_->setObjectName(QStringLiteral("tavlon.review.findBar"));
    auto* findLayout = new QVBoxLayout(findBar_);
    findLayout->setContentsMargins(0, 0, 0, 0);
    if (ReviewSearch* search = model_.search())
        findLayout->addWidget(search->makeBar(findBar_));
    column->addWidget(findBar_);
    findBarDivider_ = ReviewChrome::divider(this);
    column->addWidget(findBarDivider_);

    content_ = new QStackedWidget(this);
    loading_ = ReviewChrome::loadingPage(content_, QStringLiteral("Reading changes\u2026"), 140);
    loading_->setObjectName(QStringLiteral("tavlon.review.loading"));
    // refreshLoading() finds the bar and the label by these names, so the two places must agree.
    loading_->findChild<QProgressBar*>()->setObjectName(QStringLiteral("tavlon.review.loadingProgress"));
    loading_->findChild<QLabel*>()->setObjectName(QStringLiteral("tavlon.review.loadingText"));
    content_->addWidget(loading_);
    placeholder_ = new ReviewPlaceholder({}, {}, {}, content_);
    placeholder_->setObjectName(QStringLiteral("tavlon.review.placeholder"));
    content_->addWidget(placeholder_);

    ready_ = new QWidget(content_);
    ready_->setObjectName(QStringLiteral("tavlon.review.ready"));
    auto* readyRow = new QHBoxLayout(ready_);
    readyRow->setContentsMargins(0, 0, 0, 0);
    readyRow->setSpacing(0);
    splitter_ = new QSplitter(Qt::Horizontal, ready_);
    splitter_->setObjectName(QStringLiteral("tavlon.review.split"));
    splitter_->setChildrenCollapsible(false);
    sidebars_ = new QStackedWidget(splitter_);
    sidebars_->setObjectName(QStringLiteral("tavlon.review.sidebar"));
    sidebars_->setMinimumWidth(sidebarLeast);
    sidebars_->setMaximumWidth(460);
    fileSidebar_ = new ChangedFileSidebar(model_, sidebars_);
    sidebars_->addWidget(fileSidebar_);
    // The pane gets amendRecords() so that the records of a comparison can carry the review's
    // commands too.
    detail_ = new ReviewDetailPane(
        model_, settings_, [this](FocusedActionRecords& records) { amendRecords(records); }, splitter_);
    splitter_->addWidget(sidebars_);
    splitter_->addWidget(detail_);
    detail_->setMinimumWidth(detailLeast);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({ 320, 900 });
    splitter_->installEventFilter(this);
    readyRow->addWidget(splitter_, 1);
    reviewPanelDivider_ = new QFrame(ready_);
    static_cast<QFrame*>(reviewPanelDivider_)->setFrameShape(QFrame::VLine);
    reviewPanelDivider_->hide();
    readyRow->addWidget(reviewPanelDivider_);
    content_->addWidget(ready_);
    column->addWidget(content_, 1);

    // hideEvent() has withdrawn the records of a hidden view; publishing here regardless would put
    // its commands back.
    connect(detail_, &ReviewDetailPane::shownComparisonChanged, this, [this] {
        if (isVisible())
            publishRecords();
    });
    connect(&model_, &GitReviewViewModel::changed, this, [this](GitReviewViewModel::Field field) {
        using Field = GitReviewViewModel::Field;
        // Alerts are looked at without delay, and progress touches only the loading page, so its
        // frequent steps don't refresh the whole view. Other fields share one coalesced refresh,
        // however many change together.
        switch (field) {
        case Field::pendingDiscard: askToDiscard(); break;
        case Field::writeError: showWriteError(); break;
        case Field::patchReadingProgress: refreshLoading(); break;
        default: scheduleRefresh(); break;
        }
    });
    if (const auto& comments = model_.comments())
        connect(comments.get(), &ReviewComments::changed, this, &GitReviewView::scheduleRefresh);
    if (ReviewSearch* search = model_.search())
        connect(search, &ReviewSearch::changed, this, [this] {
            refreshFind();
            if (isVisible())
                publishRecords();
        });
    // Called directly, not scheduled, so the right page is in place before the view is first
    // shown.
    refresh();
    // An alert that was due while no view showed the review comes now.
    askToDiscard();
    // Comes second: while the discard question is open this returns at once, and the answer to the
    // question calls it again.
    showWriteError();
}

GitReviewView::GitReviewView(GitReviewViewModel& model, DiffSettings& settings, QWidget* parent)
    : GitReviewView(model, settings, Options(), parent)
{
}

GitReviewView::~GitReviewView()
{
    // The registry knows the view by its pointer, so the records must go first. Once QWidget's
    // destructor runs, this class's hideEvent() is no longer reached.
    withdrawRecords();
}

QWidget* GitReviewView::makeToolbar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("tavlon.review.toolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 2, 8, 2);
    row->addStretch(1);
    findToggle_ = new QToolButton(bar);
    findToggle_->setObjectName(QStringLiteral("tavlon.find.toggle"));
    findToggle_->setAutoRaise(true);
    findToggle_->setIcon(chromeSymbol(
        QStringLiteral("magnifyingglass"), ReviewChrome::resolved(ThemePalette::shared().secondaryText, this), 16));
    connect(findToggle_, &QToolButton::clicked, this, [this] {
        ReviewSearch* search = model_.search();
        if (!search)
            return;
        if (search->isPresented())
            search->hide();
        else
            search->show();
    });
    row->addWidget(findToggle_);
    const QList<RevealTarget> targets = revealTargets(model_);
    // front() needs a list that is not empty, which revealTargets() provides by always adding the
    // repository or folder. The button takes the first target, the menu all of them.
    revealActions_ = new RevealActions(targets.front(), false, settings_, *workspace_, bar);
    revealMenu_ = new RevealMenu(targets, settings_, *workspace_, bar);
    row->addWidget(revealActions_);
    row->addWidget(revealMenu_);
    bar->hide(); // until the host places it
    return bar;
}

// --- Layout ----------------------------------------------------------------------------------------

bool GitReviewView::eventFilter(QObject* watched, QEvent* event)
{
    // A LayoutRequest comes when a child's size needs change without a resize, for example with a
    // larger font. The event is only watched, not consumed, as the splitter must still handle it.
    if (watched == splitter_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        fitSplit();
    return QWidget::eventFilter(watched, event);
}

void GitReviewView::fitSplit()
{
    // Where the window has the room the sidebar is at least 240 wide and the detail 420. In a
    // narrower one (a small screen, a large font) the sidebar gives way first, down to what its
    // list needs, then the detail, down to what its comparison needs: the split never runs past
    // the window's edge.
    const int room = splitter_->width() - splitter_->handleWidth() * (splitter_->count() - 1);
    // Capping each need at the wanted width keeps the lower bound of the clamp from passing the
    // upper one. Say the sidebar needs 180 and the detail 300. A room of 700 gives minimums of 240
    // and 420. With 600 the sidebar drops to 180 and the detail keeps 420. With 500 the sidebar
    // stays at 180, its need, and the detail drops to 320.
    const int sidebarNeeds = std::min(sidebarLeast, sidebars_->minimumSizeHint().width());
    const int sidebar = std::clamp(room - detailLeast, sidebarNeeds, sidebarLeast);
    const int detailNeeds = std::min(detailLeast, detail_->minimumSizeHint().width());
    const int detail = std::clamp(room - sidebar, detailNeeds, detailLeast);
    // Set only when different: a new minimum width brings another LayoutRequest, which comes back
    // here through the event filter.
    if (sidebars_->minimumWidth() != sidebar)
        sidebars_->setMinimumWidth(sidebar);
    if (detail_->minimumWidth() != detail)
        detail_->setMinimumWidth(detail);
}

// --- Texts -----------------------------------------------------------------------------------------

QString GitReviewView::summaryText(const GitReviewViewModel& model)
{
    if (model.sidebarMode() == Mode::history) {
        const QList<GitCommit>& commits = model.commits();
        if (commits.isEmpty())
            return {};
        const auto date = [](const QDateTime& when) {
            return QLocale().toString(when.toLocalTime().date(), QStringLiteral("d MMM yyyy"));
        };
        // The whole range once it is counted; until then the commits read so far.
        const auto& range = model.commitRange();
        // With 50 commits read and a count of 120, the text says 120 and takes the range's oldest
        // date. A count of 40 can't cover the 50 already read, so those 50 and the date of the
        // last one are used instead.
        const bool counted = range && range->count >= commits.size() && range->oldestAuthorDate.isValid();
        const qsizetype count = counted ? range->count : commits.size();
        const QDateTime oldest = counted ? range->oldestAuthorDate : commits.back().authorDate;
        return QStringLiteral("%1 commit%2 \u00B7 %3 \u2013 %4")
            .arg(count)
            .arg(count == 1 ? QString() : QStringLiteral("s"), date(oldest), date(commits.front().authorDate));
    }
    const qsizetype count = model.changes().size();
    QString text = QStringLiteral("%1 file%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
    const QList<std::pair<GitChangeStatus, int>> counts = model.statusCounts();
    // Five changes split into 3 and 2 get both numbers after the total. When all five have one
    // status, a second number would only repeat the total, so it is left out.
    if (counts.size() >= 2) {
        for (const auto& [status, number] : counts)
            text += QStringLiteral(" \u00B7 %1 %2").arg(number).arg(ReviewChrome::statusWord(status));
    }
    return text;
}

QString GitReviewView::emptyMessage(const GitDiffScope& scope)
{
    switch (scope.kind) {
    case GitDiffScope::Kind::workingTree: return QStringLiteral("The working tree matches HEAD.");
    case GitDiffScope::Kind::staged: return QStringLiteral("Nothing is staged.");
    case GitDiffScope::Kind::vsRef: return QStringLiteral("The working tree matches ") + scope.ref + QLatin1Char('.');
    case GitDiffScope::Kind::range: return QStringLiteral("The two commits are identical \u2014 no changes to review.");
    }
    return {};
}

QList<RevealTarget> GitReviewView::revealTargets(const GitReviewViewModel& model)
{
    QList<RevealTarget> targets;
    // A work-tree name that is not UTF-8 has no file URL that reaches it, only one that may name
    // another file ("caf\uFFFD.txt" for "caf\351.txt"): such a file is not offered.
    if (const std::optional<GitFileChange> change = model.selectedChange();
        change && (model.isPairsReview() || !GitPathBytes::hasRawBytes(change->path))) {
        targets.append(RevealTarget::forPath(QStringLiteral("File"),
            model.isPairsReview() ? change->rightURL : model.repo() + QLatin1Char('/') + change->path, false));
    }
    // Added in each case, so callers may take front() of the result. It comes last, so that an
    // offered file is the first target.
    targets.append(RevealTarget::forPath(
        model.isPairsReview() ? QStringLiteral("Folder") : QStringLiteral("Repository"), model.repo(), true));
    return targets;
}

QString GitReviewView::discardTitle(const std::optional<GitFileChange>& change)
{
    if (!change)
        return QStringLiteral("Discard changes?");
    return QStringLiteral("Discard changes to ") + GitPathBytes::shown(change->path.section(QLatin1Char('/'), -1))
        + QLatin1Char('?');
}

QString GitReviewView::discardMessage(const std::optional<GitFileChange>& change, bool askingAgain)
{
    // The text depends on what can still be got back afterwards. Statuses not tested below,
    // modified among them, get the last text. The wording promises what happens to the file, the
    // index and the Trash, so it must change together with the discard itself.
    if (!change)
        return {};
    const QString path = GitPathBytes::shown(change->path);
    const QString again = askingAgain ? path
            + QStringLiteral(
                " changed on disk after you were asked, so nothing was discarded. Discard it as it is now?\n\n")
                                      : QString();
    if (change->status == GitChangeStatus::untracked)
        return again + path + QStringLiteral(" isn't tracked by git, so it will be moved to the Trash.");
    // HEAD has no such file to restore it from: it leaves the index and goes to the Trash.
    if (change->status == GitChangeStatus::added)
        return again + path
            + QStringLiteral(" has never been committed, so it will be taken out of the index and moved to the Trash.");
    // With no file in the work tree there is nothing to keep.
    if (change->status == GitChangeStatus::deleted)
        return again + path
            + QStringLiteral(
                " will be restored from HEAD. Any uncommitted work in it \u2014 staged or not \u2014 is gone, "
                "and cannot be recovered.");
    // The work tree's file goes to the Trash before HEAD's text takes its place; a staged text
    // that differs from it is not kept.
    return again + path
        + QStringLiteral(" will be restored from HEAD. The file as it is now is moved to the Trash; staged changes "
                         "that differ from it are gone, and cannot be recovered.");
}

// --- State ---------------------------------------------------------------------------------------

void GitReviewView::scheduleRefresh()
{
    // The helper gets the flag and refresh() lowers it, so a burst of signals ends in one refresh.
    scheduleCoalescedRefresh(this, refreshScheduled_, [this] { refresh(); });
}

void GitReviewView::refresh()
{
    // Lowered first, so a change signalled while this refresh runs can schedule another.
    refreshScheduled_ = false;
    using Kind = GitReviewViewModel::State::Kind;
    const GitReviewViewModel::State& state = model_.state();
    switch (state.kind) {
    case Kind::loading:
        refreshLoading();
        content_->setCurrentWidget(loading_);
        break;
    case Kind::failed:
        placeholder_->setContent(
            QStringLiteral("exclamationmark.triangle"), QStringLiteral("Couldn't read changes"), state.message);
        content_->setCurrentWidget(placeholder_);
        break;
    case Kind::empty:
        placeholder_->setContent(
            QStringLiteral("checkmark.circle"), QStringLiteral("No changes"), emptyMessage(model_.scope()));
        content_->setCurrentWidget(placeholder_);
        break;
    case Kind::ready: content_->setCurrentWidget(ready_); break;
    }
    // These run in each state, not only when ready: the toolbar and the find bar lie outside the
    // stacked pages and are in use with no changes to show.
    refreshSidebar();
    refreshReviewPanel();
    refreshToolbar();
    refreshFind();
}

// A patch being read shows how much of it was; a scan shows that it runs.
void GitReviewView::refreshLoading()
{
    auto* bar = loading_->findChild<QProgressBar*>(QStringLiteral("tavlon.review.loadingProgress"));
    auto* text = loading_->findChild<QLabel*>(QStringLiteral("tavlon.review.loadingText"));
    if (const std::optional<double>& read = model_.patchReadingProgress()) {
        // The fraction is cut, not rounded: 0.426 gives 42, and 0.999 still gives 99, so 100
        // doesn't appear before the patch is read.
        const int percent = int(*read * 100);
        bar->setRange(0, 100);
        bar->setValue(percent);
        text->setText(QStringLiteral("Reading the patch\u2026 %1%").arg(percent));
    } else {
        // A range from 0 to 0 turns QProgressBar into a busy indicator.
        bar->setRange(0, 0);
        text->setText(QStringLiteral("Reading changes\u2026"));
    }
}

void GitReviewView::refreshSidebar()
{
    switch (model_.sidebarMode()) {
    case Mode::files: sidebars_->setCurrentWidget(fileSidebar_); break;
    case Mode::history:
        // Made the first time the mode is entered, so a review that stays with its files never
        // builds it or reads commits for it. It is then kept, and its list with it, when the mode
        // changes. The repository sidebar works the same way.
        if (!commitSidebar_) {
            commitSidebar_ = new CommitSidebar(model_, sidebars_);
            sidebars_->addWidget(commitSidebar_);
        }
        sidebars_->setCurrentWidget(commitSidebar_);
        break;
    case Mode::repository:
        if (!repositorySidebar_) {
            repositorySidebar_ = new RepositorySidebar(model_, *workspace_, sidebars_);
            sidebars_->addWidget(repositorySidebar_);
        }
        sidebars_->setCurrentWidget(repositorySidebar_);
        break;
    }
}

void GitReviewView::refreshReviewPanel()
{
    const auto& comments = model_.comments();
    const bool open = comments && comments->isDrawerOpen();
    // The panel is made on the first opening and only hidden afterwards, so it keeps its state.
    // makePanel() may give none: the divider then stays hidden too, and the next refresh with the
    // drawer open tries again.
    if (open && !reviewPanel_) {
        reviewPanel_ = comments->makePanel(ready_);
        if (reviewPanel_) {
            reviewPanel_->setObjectName(QStringLiteral("tavlon.review.panel"));
            ready_->layout()->addWidget(reviewPanel_);
        }
    }
    reviewPanelDivider_->setVisible(open && reviewPanel_);
    if (reviewPanel_)
        reviewPanel_->setVisible(open);
}

void GitReviewView::refreshToolbar()
{
    const QList<RevealTarget> targets = revealTargets(model_);
    revealActions_->setTarget(targets.front());
    revealMenu_->setTargets(targets);
}

void GitReviewView::refreshFind()
{
    ReviewSearch* search = model_.search();
    findToggle_->setVisible(search != nullptr);
    const bool presented = search && search->isPresented();
    findToggle_->setToolTip(presented ? QStringLiteral("Hide Find Bar") : QStringLiteral("Find in Review"));
    findBar_->setVisible(presented);
    findBarDivider_->setVisible(presented);
}

// --- Menus' records ------------------------------------------------------------------------------

void GitReviewView::amendRecords(FocusedActionRecords& records) const
{
    // Sets just these two entries and leaves the others as they came, so it can extend a
    // comparison's records as well as fill empty ones. The action may be kept and run after the
    // model is gone, hence the guarded pointer in place of a reference.
    QPointer<GitReviewViewModel> model(&model_);
    records.reloadFromDisk = ReloadFromDiskAction { QStringLiteral("Rescan Repository"), [model] {
                                                       if (model)
                                                           model->forceRescan();
                                                   } };
    // The selection to search for comes from the focused pane's text view.
    records.findActions
        = findCommands(model_.search(), [] { return FindBar::keyWindowSelection().value_or(QString()); });
}

FocusedActionRecords GitReviewView::records() const
{
    FocusedActionRecords records;
    amendRecords(records);
    return records;
}

void GitReviewView::publishRecords()
{
    // A comparison on screen publishes its records with the review's commands in them.
    if (FileDiffView* comparison = detail_->comparison(); comparison && comparison->isVisible()) {
        // The view and its comparison don't publish side by side: the view's own records go before
        // the comparison refreshes.
        withdrawRecords();
        comparison->refresh();
        return;
    }
    FocusedActions& registry = FocusedActions::of(this);
    // The registry for this view can differ from the last one used, and the old one must not keep
    // its commands.
    if (publishedTo_ && publishedTo_.data() != &registry)
        publishedTo_->withdraw(this);
    publishedTo_ = &registry;
    registry.publish(this, records());
}

void GitReviewView::withdrawRecords()
{
    // Clearing the pointer makes a second call do nothing, as when a view that was hidden is then
    // destroyed.
    if (publishedTo_)
        publishedTo_->withdraw(this);
    publishedTo_ = nullptr;
}

void GitReviewView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the review is shown: rescan unless a scan runs, load the conversation, and go live
    // the first time when the review was opened to watch.
    model_.rescan();
    model_.loadConversation();
    model_.startWatchingIfRequested();
    publishRecords();
}

void GitReviewView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    withdrawRecords();
}

// --- Discard and write errors ----------------------------------------------------------------------

void GitReviewView::askToDiscard()
{
    const std::optional<GitFileChange> change = model_.pendingDiscard();
    // The flag holds back a second question, as the pending change may be signalled again while
    // the alert is open.
    if (!change || askingToDiscard_)
        return;
    askingToDiscard_ = true;
    Alert alert;
    alert.messageText = discardTitle(change);
    alert.informativeText = discardMessage(change, model_.isAskingAgainAfterChange());
    alert.buttons = { QStringLiteral("Discard Changes"), QStringLiteral("Cancel") };
    // Both are positions in the button list above, and the handler's test for 0 relies on the same
    // order.
    alert.cancelButton = 1;
    alert.destructiveButton = 0;
    // The answer may come after the view or the model is gone, so both pointers are guarded. The
    // change is kept as a copy, to compare with what is pending by then.
    QPointer<GitReviewView> view(this);
    QPointer<GitReviewViewModel> model(&model_);
    alerts_->open(alert, window(), [view, model, change](int button) {
        // Lowered before the model is told anything: if the answer leads to a new pending change,
        // as when the file changed on disk, its signal must be able to open the next question.
        if (view)
            view->askingToDiscard_ = false;
        if (!model)
            return;
        // Nothing is written unless the user chose to discard, and only the change asked about.
        if (button == 0 && model->pendingDiscard() == change)
            model->confirmDiscard(*change);
        else
            model->setPendingDiscard(std::nullopt);
        // Brings up an error that arrived while the question was open and was held back by
        // askingToDiscard_.
        if (view)
            view->showWriteError();
    });
}

void GitReviewView::showWriteError()
{
    const std::optional<QString> message = model_.writeError();
    // An error held back here is not lost: the model keeps it until the alert's handler clears it.
    if (!message || showingWriteError_ || askingToDiscard_)
        return;
    showingWriteError_ = true;
    Alert alert;
    alert.messageText = QStringLiteral("Couldn't change the index");
    alert.informativeText = *message;
    alert.buttons = { QStringLiteral("OK") };
    alert.cancelButton = 0;
    QPointer<GitReviewView> view(this);
    QPointer<GitReviewViewModel> model(&model_);
    alerts_->open(alert, window(), [view, model](int) {
        // The flag goes down before the error is cleared, so a later error can open its own alert.
        // Clearing it keeps the same message from coming up again.
        if (view)
            view->showingWriteError_ = false;
        if (model)
            model->setWriteError(std::nullopt);
    });
}

} // namespace tavlon
