/*
 * Shows a review's title, scope, summary and toggles in one row and passes the user's choices to
 * the view model. The constructor builds each control once and wires its clicks to the model, the
 * comments or the workspace. What the controls display comes from refresh, which runs coalesced
 * after a signal from the model or its comments and reads everything again. Refresh ends in
 * fitToWidth, which also runs on each resize and gives up room step by step until the row fits.
 * The static helpers work out texts and the pull request's address without touching a widget.
 */
#include "ReviewWindow/ReviewHeaderBar.h"

#include "Chrome/ChromeWidgetParts.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QActionGroup>
#include <QtGui/QPainter>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include "Chrome/ChromeSymbol.h"
#include "Chrome/MiddleElidedLabel.h"
#include "Comparison/CoalescedRefresh.h"
#include "Reveal/Workspace.h"
#include "Review/GitReviewViewModel.h"
#include "ReviewWindow/GitReviewView.h"
#include "Chrome/ReviewChrome.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

namespace {

// The whole titles are kept apart from the buttons, because fitToWidth may overwrite a button's
// text with a cut one and needs the original to restore it.
const QString workingTreeTitle = QStringLiteral("Working Tree");
const QString stagedTitle = QStringLiteral("Staged");

QLabel* chipLabel(QWidget* parent, const QString& name)
{
    auto* chip = new QLabel(parent);
    chip->setObjectName(name);
    // Titles and subtitles come from outside the program's own texts, so markup in them is shown
    // as typed.
    chip->setTextFormat(Qt::PlainText);
    chip->setContentsMargins(8, 3, 8, 3);
    chip->setAutoFillBackground(false);
    return chip;
}

void styleChip(QLabel* chip, const QColor& ink, const QColor& fill, bool medium)
{
    // The form with alpha is needed: a fill at 0.15 opacity is written with a leading alpha of 26
    // in hexadecimal, while the default form would drop it and paint the chip solid.
    chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; font-weight: %3; }")
                            .arg(ink.name(QColor::HexArgb), fill.name(QColor::HexArgb), medium ? "500" : "400"));
}

QToolButton* segment(const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setCheckable(true);
    button->setAutoRaise(true);
    return button;
}

} // namespace

ReviewHeaderBar::ReviewHeaderBar(GitReviewViewModel& model, Workspace& workspace, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , workspace_(workspace)
{
    setObjectName(QStringLiteral("tavlon.review.header"));
    setAutoFillBackground(true);
    // Only the window colour is replaced; it shows because the widget fills its own background.
    QPalette shaded = palette();
    shaded.setColor(QPalette::Window, ReviewChrome::resolved(ThemePalette::shared().shadedBackground, this));
    setPalette(shaded);
    const QColor secondary = ReviewChrome::resolved(ThemePalette::shared().secondaryText, this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);

    icon_ = new QLabel(this);
    icon_->setPixmap(chromeSymbol(model_.isPairsReview() ? QStringLiteral("list.bullet.rectangle")
                                                         : QStringLiteral("arrow.triangle.branch"),
        secondary, 16)
                         .pixmap(16, 16));
    row->addWidget(icon_);
    // The title and the summary give up their width first where the header is short of room,
    // cut with an ellipsis (the title in its middle, the summary at its end).
    auto* title = new MiddleElidedLabel(this);
    title_ = title;
    title_->setObjectName(QStringLiteral("tavlon.review.title"));
    title_->setTextFormat(Qt::PlainText);
    QFont headline = title_->font();
    headline.setWeight(QFont::DemiBold);
    title_->setFont(headline);
    // Measured after the heavier font is set, since its letters are wider. The explicit minimum is
    // what the layout counts for the title, so a long title does not by itself make fitToWidth
    // give up the other texts.
    title_->setMinimumWidth(title_->fontMetrics().horizontalAdvance(QStringLiteral("Tav\u2026on")));
    row->addWidget(title_);

    // The scope: a picker for the working tree and the index, a chip for the others.
    scopePicker_ = new QWidget(this);
    scopePicker_->setObjectName(QStringLiteral("tavlon.review.scopePicker"));
    auto* pickerRow = new QHBoxLayout(scopePicker_);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    workingTree_ = segment(workingTreeTitle, scopePicker_);
    workingTree_->setObjectName(QStringLiteral("tavlon.review.scope.workingTree"));
    staged_ = segment(stagedTitle, scopePicker_);
    staged_->setObjectName(QStringLiteral("tavlon.review.scope.staged"));
    // Exclusive, so that a click moves the check from one segment to the other and a second click
    // cannot clear it.
    auto* scopes = new QButtonGroup(scopePicker_);
    scopes->setExclusive(true);
    scopes->addButton(workingTree_);
    scopes->addButton(staged_);
    pickerRow->addWidget(workingTree_);
    pickerRow->addWidget(staged_);
    // Wired to clicked and not to toggled: refresh sets the check from the model, and that must
    // not count as a user's choice.
    connect(workingTree_, &QToolButton::clicked, this, [this] { model_.switchScope(GitDiffScope::workingTree()); });
    connect(staged_, &QToolButton::clicked, this, [this] { model_.switchScope(GitDiffScope::staged()); });
    row->addWidget(scopePicker_);
    scopeChip_ = chipLabel(this, QStringLiteral("tavlon.review.scopeChip"));
    row->addWidget(scopeChip_);

    pullRequestLink_ = new QToolButton(this);
    pullRequestLink_->setObjectName(QStringLiteral("open-pr-on-github"));
    pullRequestLink_->setAutoRaise(true);
    pullRequestLink_->setIcon(chromeSymbol(QStringLiteral("arrow.up.forward.square"), secondary, 14));
    pullRequestLink_->setToolTip(QStringLiteral("Open this pull request on GitHub"));
    // The address is worked out again at the click, so nothing opens if the pull request has gone
    // or its address is refused.
    connect(pullRequestLink_, &QToolButton::clicked, this, [this] {
        if (model_.pullRequest())
            if (const auto address = pullRequestAddress(*model_.pullRequest()))
                workspace_.openUrl(*address);
    });
    row->addWidget(pullRequestLink_);
    // The stretch takes the spare width, which keeps the title and scope on the left and the rest
    // on the right.
    row->addStretch(1);

    // The summary group, while ready.
    summaryGroup_ = new QWidget(this);
    auto* group = new QHBoxLayout(summaryGroup_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(12);
    auto* summary = new MiddleElidedLabel(summaryGroup_);
    summary->setElideMode(Qt::ElideRight);
    summary_ = summary;
    summary_->setObjectName(QStringLiteral("tavlon.review.summary"));
    summary_->setTextFormat(Qt::PlainText);
    // As with the title, this is the least width the layout counts, so the summary can shrink to
    // about its first word.
    summary_->setMinimumWidth(summary_->fontMetrics().horizontalAdvance(QStringLiteral("3 file\u2026")));
    ReviewChrome::setTextColor(summary_, secondary);
    group->addWidget(summary_);
    // Has to be created before the mode buttons, because modeButton makes them its children.
    sidebarModes_ = new QWidget(summaryGroup_);
    sidebarModes_->setObjectName(QStringLiteral("tavlon.review.sidebarMode"));
    auto* modesRow = new QHBoxLayout(sidebarModes_);
    modesRow->setContentsMargins(0, 0, 0, 0);
    modesRow->setSpacing(0);
    auto* modes = new QButtonGroup(sidebarModes_);
    filesMode_ = modeButton(QStringLiteral("list.bullet.rectangle"), QStringLiteral("Show the changed files"),
        QStringLiteral("tavlon.review.sidebarMode.files"));
    repositoryMode_ = modeButton(QStringLiteral("folder"),
        QStringLiteral("Show every file in the repository, to read its history"),
        QStringLiteral("tavlon.review.sidebarMode.repository"));
    historyMode_ = modeButton(QStringLiteral("clock"), QStringLiteral("Show the commits in this changeset"),
        QStringLiteral("tavlon.review.sidebarMode.history"));
    for (auto [button, mode] : { std::pair { filesMode_, GitReviewViewModel::SidebarMode::files },
             std::pair { repositoryMode_, GitReviewViewModel::SidebarMode::repository },
             std::pair { historyMode_, GitReviewViewModel::SidebarMode::history } }) {
        modes->addButton(button);
        modesRow->addWidget(button);
        // The mode is copied by name into the capture, since the loop's binding is gone when the
        // click comes.
        connect(button, &QToolButton::clicked, this, [this, mode = mode] { model_.setSidebarMode(mode); });
    }
    group->addWidget(sidebarModes_);
    listMode_ = new QToolButton(summaryGroup_);
    listMode_->setObjectName(QStringLiteral("tavlon.review.listMode"));
    listMode_->setToolTip(QStringLiteral("How the file list is arranged"));
    listMode_->setAutoRaise(true);
    // The button has no action of its own; pressing it opens the menu at once.
    listMode_->setPopupMode(QToolButton::InstantPopup);
    auto* arrangement = new QMenu(listMode_);
    arrangement->setObjectName(QStringLiteral("tavlon.review.listModeMenu"));
    auto* arrangements = new QActionGroup(arrangement);
    for (const auto& [mode, title] : { std::pair { ReviewListMode::flat, QStringLiteral("Flat") },
             std::pair { ReviewListMode::grouped, QStringLiteral("Grouped") },
             std::pair { ReviewListMode::tree, QStringLiteral("Tree") } }) {
        QAction* action = arrangement->addAction(title, this, [this, mode = mode] { model_.setListMode(mode); });
        action->setCheckable(true);
        // The mode travels with the action as a number, by which refresh finds the one to check.
        action->setData(int(mode));
        arrangements->addAction(action);
    }
    listMode_->setMenu(arrangement);
    group->addWidget(listMode_);
    row->addWidget(summaryGroup_);

    panel_ = new QToolButton(this);
    panel_->setObjectName(QStringLiteral("tavlon.review.panelToggle"));
    panel_->setAutoRaise(true);
    panel_->setCheckable(true);
    panel_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(panel_, &QToolButton::clicked, this, [this] {
        // The new state is the opposite of the drawer's, not of the button's check, which the
        // click has already flipped. Refresh then sets the check from the drawer again, so the two
        // cannot drift apart.
        if (const auto& comments = model_.comments())
            comments->setDrawerOpen(!comments->isDrawerOpen());
    });
    row->addWidget(panel_);

    live_ = new QToolButton(this);
    live_->setObjectName(QStringLiteral("tavlon.review.liveToggle"));
    live_->setAutoRaise(true);
    live_->setCheckable(true);
    live_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    live_->setText(QStringLiteral("Live"));
    live_->setContextMenuPolicy(Qt::CustomContextMenu);
    // As for the panel, the model's state decides and not the button's check.
    connect(live_, &QToolButton::clicked, this, [this] { model_.setWatching(!model_.isWatching()); });
    connect(live_, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        auto* menu = new QMenu(this);
        // A new menu is built for each request, so it reads the current mute state; once closed it
        // deletes itself.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        fillLiveMenu(*menu);
        // fillLiveMenu adds nothing when there is no notifier, and an empty menu is not popped up.
        if (!menu->isEmpty())
            menu->popup(live_->mapToGlobal(position));
    });
    row->addWidget(live_);

    rescan_ = new QToolButton(this);
    rescan_->setObjectName(QStringLiteral("tavlon.review.rescan"));
    rescan_->setAutoRaise(true);
    rescan_->setIcon(chromeSymbol(QStringLiteral("arrow.clockwise"), secondary, 14));
    rescan_->setToolTip(
        model_.isPairsReview() ? QStringLiteral("Re-read the manifest") : QStringLiteral("Rescan the repository"));
    connect(rescan_, &QToolButton::clicked, this, [this] { model_.forceRescan(); });
    row->addWidget(rescan_);

    // Connected for every field, without a filter: the header depends on many of them, and
    // coalescing makes several changes in a row cheap.
    connect(&model_, &GitReviewViewModel::changed, this, &ReviewHeaderBar::scheduleRefresh);
    if (model_.comments())
        connect(model_.comments().get(), &ReviewComments::changed, this, &ReviewHeaderBar::scheduleRefresh);
    // Gives the controls their first texts and visibility; until here they are only built.
    refresh();
}

QToolButton* ReviewHeaderBar::modeButton(const QString& symbol, const QString& help, const QString& name)
{
    auto* button = segment({}, sidebarModes_);
    button->setObjectName(name);
    button->setToolTip(help);
    button->setIcon(chromeSymbol(symbol, ReviewChrome::resolved(ThemePalette::shared().secondaryText, this), 14));
    return button;
}

QString ReviewHeaderBar::title(const GitReviewViewModel& model)
{
    // A manifest's own title goes before the folder name.
    if (model.manifestTitle())
        return *model.manifestTitle();
    QString folder = model.repo();
    // QFileInfo gives an empty name for a path that ends in a slash. "/work/app//" is cut to
    // "/work/app" and yields "app". The size test stops at a lone "/", which is left as it is.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return QFileInfo(folder).fileName();
}

QString ReviewHeaderBar::scopeText(const GitReviewViewModel& model)
{
    // An empty session title counts as none, so the scope's own title is used.
    if (const auto& title = model.session().labels.title; title && !title->isEmpty())
        return *title;
    return model.scope().title();
}

QString ReviewHeaderBar::middleTruncated(const QString& text, int limit)
{
    // User-perceived characters: a letter with its combining marks, an emoji sequence.
    QList<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Each entry is the offset just after a character, which is where the next one starts: the
    // first entry ends the first character and the last equals the text's length. The finder
    // answers -1 at the end, which stops the loop.
    for (qsizetype position = finder.toNextBoundary(); position > 0; position = finder.toNextBoundary())
        starts.append(position);
    const qsizetype count = starts.size();
    // Covers empty text too, so the indexing below has entries to work on.
    if (count <= limit)
        return text;
    // About two thirds of the room goes to the end of the text. With a limit of 56, the tail gets
    // (112 - 2) / 3 = 36 characters and the head 56 - 36 - 1 = 19; the ellipsis is the one left
    // over.
    const int tail = (2 * limit - 2) / 3;
    const int head = limit - tail - 1;
    const qsizetype headEnd = head > 0 ? starts[head - 1] : 0;
    // The entry that ends the last character dropped. With 60 characters and a tail of 36 it is
    // index 23, the end of the 24th, which leaves exactly 36. Cutting at these offsets keeps a
    // combined character whole.
    const qsizetype tailStart = starts[count - tail - 1];
    return text.left(headEnd) + QStringLiteral("\u2026") + text.mid(tailStart);
}

std::optional<QUrl> ReviewHeaderBar::pullRequestAddress(const PullRequestContext& pullRequest)
{
    // Only GitHub's own pages open: a repository name from outside must not lead elsewhere.
    if (PullRequestContext::repoProblem(pullRequest.repo))
        return std::nullopt;
    const QUrl address(QStringLiteral("https://github.com/%1/pull/%2").arg(pullRequest.repo).arg(pullRequest.number),
        QUrl::StrictMode);
    // The parsed result is checked and not just the text that went in. A port of -1 means that
    // none was given.
    if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host() != QLatin1String("github.com")
        || address.userInfo().size() > 0 || address.port() != -1)
        return std::nullopt;
    // octo/tool with number 7 gives the four parts octo, tool, pull and 7. A name with an extra
    // slash gives five, and one with a question mark ends the path early and gives two; both are
    // refused.
    const QStringList parts = address.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 4 || parts[2] != QLatin1String("pull"))
        return std::nullopt;
    return address;
}

void ReviewHeaderBar::fillLiveMenu(QMenu& menu)
{
    // Without a factory the model is not even asked for a notifier.
    if (!GitReviewViewModel::notifierFactory())
        return;
    ReviewNotifying* notifier = model_.notifier();
    if (!notifier)
        return;
    QAction* mute = menu.addAction(QStringLiteral("Mute Notifications for This Review"));
    mute->setCheckable(true);
    // Set before the connection is made, so that showing the current state does not write it back.
    mute->setChecked(notifier->isMuted());
    QPointer<GitReviewViewModel> model(&model_);
    connect(mute, &QAction::toggled, this, [model](bool muted) {
        // The notifier is fetched again at the toggle, because it or the model may have gone while
        // the menu was open. Comparing first avoids setting a state that already holds.
        if (model && model->notifier() && model->notifier()->isMuted() != muted)
            model->notifier()->setMuted(muted);
    });
}

void ReviewHeaderBar::scheduleRefresh()
{
    scheduleCoalescedRefresh(this, refreshScheduled_, [this] { refresh(); });
}

void ReviewHeaderBar::refresh()
{
    // Cleared first, so that a change signalled during this pass can schedule the next.
    refreshScheduled_ = false;
    const ThemePalette& theme = ThemePalette::shared();
    const QColor secondary = ReviewChrome::resolved(theme.secondaryText, this);
    const QColor primary = ReviewChrome::resolved(theme.primaryText, this);
    const QColor accent = ReviewChrome::resolved(theme.accent, this);
    QColor chipFill = secondary;
    chipFill.setAlphaF(0.15f);
    title_->setText(title(model_));
    title_->setToolTip(plainTextToolTip(title_->text()));

    // Scope slot.
    const GitDiffScope& scope = model_.scope();
    // Only these two scopes can be switched between in place. For a repository review, either the
    // picker or the chip is visible, never both.
    const bool picks = !model_.isPairsReview()
        && (scope.kind == GitDiffScope::Kind::workingTree || scope.kind == GitDiffScope::Kind::staged);
    scopePicker_->setVisible(picks);
    // The checked button of an exclusive group ignores being unchecked, so the call that checks
    // the other one does the switching. For a scope that is neither, an old check may remain, but
    // the picker is hidden then.
    workingTree_->setChecked(scope.kind == GitDiffScope::Kind::workingTree);
    staged_->setChecked(scope.kind == GitDiffScope::Kind::staged);
    if (model_.isPairsReview()) {
        const QString subtitle = model_.manifestSubtitle().value_or(QString());
        // An empty chip would still show its padding and fill, so it is hidden when there is no
        // subtitle.
        scopeChip_->setVisible(!subtitle.isEmpty());
        // The chip holds at most 56 characters; the tooltip has the whole subtitle.
        scopeChip_->setText(middleTruncated(subtitle, 56));
        scopeChip_->setToolTip(plainTextToolTip(subtitle));
        styleChip(scopeChip_, secondary, chipFill, false);
    } else {
        scopeChip_->setVisible(!picks);
        const QString text = scopeText(model_);
        scopeChip_->setText(text);
        scopeChip_->setToolTip(plainTextToolTip(
            QStringLiteral("Reviewing ") + text + QStringLiteral(". Open a new review for other scopes.")));
        styleChip(scopeChip_, primary, chipFill, true);
    }
    // Visible under the same test that the click applies, so a link that would not open is not
    // offered.
    pullRequestLink_->setVisible(model_.pullRequest() && pullRequestAddress(*model_.pullRequest()));

    // Summary group.
    const bool ready = model_.state().kind == GitReviewViewModel::State::Kind::ready;
    summaryGroup_->setVisible(ready);
    summary_->setText(GitReviewView::summaryText(model_));
    summary_->setToolTip(summary_->text());
    // The files button alone is no choice, so the whole group goes unless there is a commit list
    // or a repository to browse.
    const bool pickers = model_.hasCommitList() || model_.canBrowseRepository();
    sidebarModes_->setVisible(pickers);
    repositoryMode_->setVisible(model_.canBrowseRepository());
    historyMode_->setVisible(model_.hasCommitList());
    filesMode_->setChecked(model_.sidebarMode() == GitReviewViewModel::SidebarMode::files);
    repositoryMode_->setChecked(model_.sidebarMode() == GitReviewViewModel::SidebarMode::repository);
    historyMode_->setChecked(model_.sidebarMode() == GitReviewViewModel::SidebarMode::history);
    // The arrangement applies to lists of files, so its button goes while the commits are listed.
    listMode_->setVisible(model_.sidebarMode() != GitReviewViewModel::SidebarMode::history);
    const ReviewListMode mode = model_.listMode();
    const QString modeSymbol = mode == ReviewListMode::flat ? QStringLiteral("list.bullet")
        : mode == ReviewListMode::grouped                   ? QStringLiteral("rectangle.grid.1x2")
                                                            : QStringLiteral("list.bullet.indent");
    listMode_->setIcon(chromeSymbol(modeSymbol, secondary, 14));
    for (QAction* action : listMode_->menu()->actions())
        action->setChecked(action->data().toInt() == int(mode));

    // Review panel.
    const auto& comments = model_.comments();
    panel_->setVisible(comments != nullptr);
    if (comments) {
        const bool open = comments->isDrawerOpen();
        // Kept in a member because fitToWidth writes the panel's text and also runs on a resize,
        // without a refresh. With no comments the old count stays, but the panel toggle is hidden.
        draftCount_ = comments->draftCommentCount();
        panel_->setChecked(open);
        panel_->setIcon(chromeSymbol(QStringLiteral("checklist"), secondary, 14));
        panel_->setToolTip(open ? QStringLiteral("Hide the review panel") : QStringLiteral("Show the review panel"));
    }

    // Live toggle.
    live_->setVisible(model_.canWatch());
    const bool watching = model_.isWatching();
    live_->setChecked(watching);
    QColor dot = watching ? accent : secondary;
    if (!watching)
        dot.setAlphaF(0.5f);
    QPixmap circle(14, 14);
    circle.fill(Qt::transparent);
    {
        QPainter painter(&circle);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        // A dot 7 wide, starting at 3.5, reaches to 10.5 and so sits in the middle of the 14 by 14
        // pixmap.
        painter.drawEllipse(QRectF(3.5, 3.5, 7, 7));
    }
    // The painter's block has ended by now: a pixmap should not be copied into an icon while a
    // painter is still active on it.
    live_->setIcon(QIcon(circle));
    const QString source = model_.isPairsReview() ? QStringLiteral("the manifest changes")
                                                  : QStringLiteral("the repository changes");
    live_->setToolTip(
        (watching ? QStringLiteral("Stop updating as ") : QStringLiteral("Keep this review up to date as ")) + source);
    // Comes last, because the visibility and texts set above change the width the row needs.
    fitToWidth();
}

void ReviewHeaderBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitToWidth();
}

void ReviewHeaderBar::fitToWidth()
{
    // No drafts gives an empty text and not "0", and the steps below read that as nothing to show.
    const QString drafts = draftCount_ >= 1 ? QString::number(draftCount_) : QString();
    const auto fits = [this] {
        // The row keeps the sizes of the groups it holds until they tell it theirs changed.
        for (QWidget* group : { scopePicker_, summaryGroup_ }) {
            group->layout()->invalidate();
            group->updateGeometry();
        }
        layout()->invalidate();
        // The layout's minimum leaves out hidden controls and counts the title and summary at
        // their small minimum widths. Those two therefore shrink before any step is needed.
        return layout()->minimumSize().width() <= width();
    };
    // Takes the number of letters to keep. Of "Working Tree", 8 letters are "Working " with its
    // space, which is trimmed to give "Working…". The tooltip carries the whole title only while
    // it is cut, and is cleared otherwise.
    const auto showScope = [](QToolButton* segment, const QString& title, qsizetype kept) {
        const bool cut = kept < title.size();
        segment->setText(cut ? title.left(kept).trimmed() + QStringLiteral("\u2026") : title);
        segment->setToolTip(cut ? title : QString());
    };
    // Each step gives up more: both titles whole, the live toggle's symbol alone, the panel
    // toggle's symbol with its count alone, then half the room between the controls.
    auto* row = static_cast<QHBoxLayout*>(layout());
    auto* group = static_cast<QHBoxLayout*>(summaryGroup_->layout());
    // Each call sets every property for its step and not just the difference. Starting again from
    // step 0 thus undoes what a narrower width had taken away.
    const auto apply = [&](int step) {
        const bool tight = step >= 3;
        row->setContentsMargins(tight ? 8 : 16, 10, tight ? 8 : 16, 10);
        row->setSpacing(tight ? 6 : 12);
        group->setSpacing(tight ? 6 : 12);
        live_->setToolButtonStyle(step >= 1 ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        // With 3 drafts the toggle reads "Review  3" up to step 1 and "3" from step 2. Without
        // drafts the text is empty from step 2 on, so the button falls back to its symbol alone.
        const QString panelText = step >= 2 ? drafts
            : drafts.isEmpty()              ? QStringLiteral("Review")
                                            : QStringLiteral("Review  %1").arg(drafts);
        panel_->setText(panelText);
        panel_->setToolButtonStyle(panelText.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        // An earlier pass may have cut these titles, so they are made whole before measuring.
        showScope(workingTree_, workingTreeTitle, workingTreeTitle.size());
        showScope(staged_, stagedTitle, stagedTitle.size());
    };
    // The first step that fits wins, so the row gives up no more than it has to.
    for (int step = 0; step < 4; ++step) {
        apply(step);
        if (fits())
            return;
    }
    // Last, where a pull request's link and the panel toggle leave the row short of room (a small
    // screen with a large font), the scope's segments cut their titles with an ellipsis, the longer
    // one first, a letter at a time, rather than the row squeezing them below their size and
    // cutting their text off at both ends.
    if (!scopePicker_->isVisibleTo(this))
        return;
    qsizetype working = workingTreeTitle.size();
    qsizetype staged = stagedTitle.size();
    // From 12 and 6 letters, the first title goes down to 6 alone; then the two take turns, 5 and
    // 6, 5 and 5, and so on. Neither goes below one letter, and if even "W…" and "S…" do not fit,
    // they stay that way.
    while (working > 1 || staged > 1) {
        if (working >= staged)
            --working;
        else
            --staged;
        showScope(workingTree_, workingTreeTitle, working);
        showScope(staged_, stagedTitle, staged);
        // Measured after every letter, so the titles keep as much as the width allows.
        if (fits())
            return;
    }
}

} // namespace tavlon
