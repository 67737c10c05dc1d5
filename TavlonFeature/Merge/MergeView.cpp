#include "Merge/MergeView.h"

#include "Merge/MergeBasePeek.h"
#include "Merge/MergeBottomBar.h"
#include "Merge/MergeCommands.h"
#include "Merge/MergeGitBanner.h"
#include "Syntax/MergePalette.h"
#include "Merge/MergePlaceholderView.h"
#include "Windows/MergeSaveQuestions.h"
#include "Merge/MergeSplitEditor.h"
#include "Merge/MergeSplitView.h"
#include "Merge/MergeWording.h"
#include "Merge/MergeViewModel.h"
#include "Chrome/ChromeSymbol.h"
#include "Chrome/ChromeWidgetParts.h"
#include "Chrome/MenuActionRecords.h"
#include "Chrome/MiddleElidedLabel.h"
#include "Comparison/MergeHeaderRow.h"
#include "Comparison/RevealActions.h"
#include "Comparison/RevealMenu.h"
#include "Comparison/ViewModeControl.h"
#include "Reveal/SystemWorkspace.h"
#include "Merge/MergeResultPaneView.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"
#include "History/FileHistoryContext.h"
#include "History/FileHistoryRail.h"
#include "Search/FindBar.h"
#include "Settings/DiffSettings.h"
#include "Syntax/SyntaxThemeStore.h"
#include "Chrome/AlertPresenter.h"

#include <QtCore/QEvent>
#include <QtGui/QAction>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tavlon {

namespace {

// Local (A), the output file in its folder, remote (B), with the files' paths as tooltips.
MergeHeaderRow::Content columnsHeaderContent(const MergeViewModel& model)
{
    return { model.localSideTitle(), model.localPath(), model.remoteSideTitle(), model.remotePath(),
        model.outputFileName(), model.outputFolderName() };
}

QList<MergeView*>& views()
{
    static QList<MergeView*> list;
    return list;
}

} // namespace

MergeView::MergeView(std::shared_ptr<MergeViewModel> model, DiffSettings& settings, const QString& title, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
    , settings_(settings)
    , alerts_(&AlertPresenter::standard())
{
    setObjectName(QStringLiteral("tavlon.merge.view"));
    views().append(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The find bar's place: the bar is made each time the search is shown, removed when hidden.
    findBarSlot_ = new QWidget(this);
    findBarSlot_->setObjectName(QStringLiteral("tavlon.merge.findBar"));
    auto* findBarLayout = new QVBoxLayout(findBarSlot_);
    findBarLayout->setContentsMargins(0, 0, 0, 0);
    findBarLayout->setSpacing(0);
    findBarSlot_->hide();
    layout->addWidget(findBarSlot_);

    banner_ = new MergeGitBanner(this);
    layout->addWidget(banner_);
    bannerDivider_ = chromeDivider(this);
    layout->addWidget(bannerDivider_);
    // Which column is which: local (A), the output file in its folder, remote (B).
    columnsHeader_ = new MergeHeaderRow(columnsHeaderContent(*model_), this);
    layout->addWidget(columnsHeader_);
    columnsHeaderDivider_ = chromeDivider(this);
    layout->addWidget(columnsHeaderDivider_);
    // A new theme shades the banner's background anew.
    SyntaxThemeStore& themes = SyntaxThemeStore::shared();
    banner_->setThemeGeneration(themes.generation());
    connect(&themes, &SyntaxThemeStore::generationChanged, banner_, &MergeGitBanner::setThemeGeneration);

    auto* header = new QWidget(this);
    header_ = header;
    header->setObjectName(QStringLiteral("tavlon.merge.titleBar"));
    header->installEventFilter(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 6, 12, 6);
    // The title and the subtitle give up their width before the toolbar, cut with an ellipsis
    // (the file's name in its middle, the counts at their end), their whole texts in tooltips.
    auto* titles = new QVBoxLayout;
    auto* titleLabel = new MiddleElidedLabel(title, header);
    title_ = titleLabel;
    title_->setObjectName(QStringLiteral("tavlon.merge.title"));
    title_->setTextFormat(Qt::PlainText);
    title_->setToolTip(plainTextToolTip(title));
    QFont bold = title_->font();
    bold.setWeight(QFont::DemiBold);
    title_->setFont(bold);
    auto* subtitleLabel = new MiddleElidedLabel(header);
    subtitleLabel->setElideMode(Qt::ElideRight);
    subtitle_ = subtitleLabel;
    subtitle_->setObjectName(QStringLiteral("tavlon.merge.subtitle"));
    for (QLabel* label : { title_, subtitle_ })
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("Merg\u2026")));
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    // Their whole width before the room between the pill and the toolbar takes any.
    headerLayout->addLayout(titles);
    pill_ = new QLabel(header);
    pill_->setObjectName(QStringLiteral("tavlon.merge.status"));
    pill_->setContentsMargins(12, 5, 12, 5);
    headerLayout->addWidget(pill_);
    headerLayout->addStretch(1);
    // The toolbar: layout of the panes, find, and the files of the merge.
    auto* toolbar = new QWidget(header);
    toolbar_ = toolbar;
    toolbar->setObjectName(QStringLiteral("tavlon.merge.toolbar"));
    auto* toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(0, 0, 0, 0);
    toolbarLayout->setSpacing(4);
    viewMode_ = new ViewModeControl(model_->viewMode(), toolbar);
    connect(viewMode_, &ViewModeControl::modeSelected, this, [this](DiffViewMode mode) { model_->setViewMode(mode); });
    toolbarLayout->addWidget(viewMode_);
    // Its action is the bottom bar's, which is made below.
    nextUnresolved_ = chromePlainButton(toolbar);
    nextUnresolved_->setObjectName(QStringLiteral("tavlon.merge.toolbar.nextUnresolved"));
    toolbarLayout->addWidget(nextUnresolved_);
    findToggle_ = new QToolButton(toolbar);
    findToggle_->setObjectName(QStringLiteral("tavlon.find.toggle"));
    findToggle_->setAutoRaise(true);
    findToggle_->setIcon(chromeSymbol(QStringLiteral("magnifyingglass"), palette().color(QPalette::ButtonText), 16));
    findToggle_->setIconSize(QSize(16, 16));
    connect(findToggle_, &QToolButton::clicked, this, [this] {
        SearchController& search = model_->search();
        if (search.isPresented())
            search.hide();
        else
            search.show();
    });
    toolbarLayout->addWidget(findToggle_);
    // Shown once the output file's history is known.
    historyToggle_ = chromePlainButton(toolbar);
    historyToggle_->setObjectName(QStringLiteral("tavlon.fileHistory.toggle"));
    historyToggle_->setIcon(chromeSymbol(QStringLiteral("clock.arrow.circlepath"), palette().color(QPalette::ButtonText), 16));
    historyToggle_->hide();
    connect(historyToggle_, &QToolButton::clicked, this, [this] { settings_.setShowsFileHistory(!settings_.showsFileHistory()); });
    toolbarLayout->addWidget(historyToggle_);
    basePeekButton_ = chromePlainButton(toolbar);
    basePeekButton_->setObjectName(QStringLiteral("tavlon.merge.basePeek"));
    basePeekButton_->setIcon(chromeSymbol(QStringLiteral("arrow.triangle.branch"), palette().color(QPalette::ButtonText), 16));
    basePeekButton_->setToolTip(tr("Show the base (common ancestor) text of the current change"));
    connect(basePeekButton_, &QToolButton::clicked, this, &MergeView::toggleBasePeek);
    toolbarLayout->addWidget(basePeekButton_);
    Workspace& workspace = SystemWorkspace::shared();
    const QList<RevealTarget> targets = revealTargets();
    toolbarLayout->addWidget(new RevealActions(targets.value(0), true, settings_, workspace, toolbar));
    revealMenu_ = new RevealMenu(targets, settings_, workspace, toolbar);
    toolbarLayout->addWidget(revealMenu_);
    headerLayout->addWidget(toolbar);
    save_ = new QPushButton(tr("Save Merged"), header);
    save_->setObjectName(QStringLiteral("tavlon.merge.save"));
    save_->setToolTip(QStringLiteral("%1 (%2)").arg(
        tr("Save Merged"), QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText)));
    connect(save_, &QPushButton::clicked, this, &MergeView::requestSave);
    headerLayout->addWidget(save_);
    // The title row with the toolbar stands above everything else, the find bar included.
    layout->insertWidget(0, header);

    // Inputs changed on disk after decisions were made: reload (losing them) or keep the merge.
    externalBanner_ = new QWidget(this);
    externalBanner_->setObjectName(QStringLiteral("tavlon.merge.externalChangeBanner"));
    auto* externalLayout = new QHBoxLayout(externalBanner_);
    externalLayout->setContentsMargins(12, 6, 12, 6);
    externalMessage_ = new QLabel(externalBanner_);
    externalMessage_->setObjectName(QStringLiteral("tavlon.merge.externalChangeMessage"));
    externalMessage_->setTextFormat(Qt::PlainText); // file captions carry branch names
    externalMessage_->setWordWrap(true);
    externalLayout->addWidget(externalMessage_, 1);
    auto* reload = new QPushButton(tr("Reload and Re-run Merge"), externalBanner_);
    reload->setObjectName(QStringLiteral("tavlon.merge.reloadExternalChange"));
    externalLayout->addWidget(reload);
    auto* dismiss = new QPushButton(tr("Dismiss"), externalBanner_);
    dismiss->setObjectName(QStringLiteral("tavlon.merge.dismissExternalChange"));
    dismiss->setToolTip(tr("Keep this merge as it is"));
    externalLayout->addWidget(dismiss);
    connect(reload, &QPushButton::clicked, model_.get(), &MergeViewModel::reloadAfterExternalChange);
    connect(dismiss, &QPushButton::clicked, model_.get(), &MergeViewModel::dismissExternalChanges);
    externalBanner_->hide();
    layout->addWidget(externalBanner_);

    stack_ = new QStackedWidget(this);
    placeholder_ = new MergePlaceholderView(stack_);
    // The editor draws the merge's search: its boxes, and the row of the hit stepped to.
    MergeSplitEditor::Hooks hooks;
    MergeViewModel* searched = model_.get();
    hooks.searchGeneration = [searched] { return searched->searchGeneration(); };
    hooks.searchRevealNonce = [searched] { return searched->searchRevealNonce(); };
    hooks.rowReveal = [searched] { return searched->rowReveal(); };
    hooks.searchBoxes = [searched] { return searched->searchBoxes(); };
    editor_ = new MergeSplitEditor(*model_, settings_, std::move(hooks), stack_);
    stack_->addWidget(placeholder_);
    stack_->addWidget(editor_);
    // The editor, and beside it the output file's history while that is shown.
    auto* mainRow = new QHBoxLayout;
    mainRow->setContentsMargins(0, 0, 0, 0);
    mainRow->setSpacing(0);
    mainRow->addWidget(stack_, 1);
    historyRail_ = new QWidget(this);
    historyRail_->setObjectName(QStringLiteral("tavlon.merge.historyRail"));
    historyRail_->hide();
    mainRow->addWidget(historyRail_);
    layout->addLayout(mainRow, 1);
    bottomBar_ = new MergeBottomBar(*model_, settings_, this);
    layout->addWidget(bottomBar_);
    QAction* nextUnresolved = bottomBar_->nextUnresolvedAction();
    nextUnresolved->setIcon(chromeSymbol(
        QStringLiteral("exclamationmark.arrow.triangle.2.circlepath"), palette().color(QPalette::ButtonText), 16));
    nextUnresolved_->setDefaultAction(nextUnresolved);
    // The bar lines its resolution cluster up with the editor, which the rail may narrow.
    stack_->installEventFilter(this);
    connect(&settings_, &DiffSettings::showsFileHistoryChanged, this, &MergeView::refresh);

    connect(model_.get(), &MergeViewModel::changed, this, &MergeView::refresh);
    connect(model_.get(), &MergeViewModel::revealRequested, this, &MergeView::refresh);
    const auto tell = [this](const QString& message) {
        alerts_->open(Alert { message, {}, { tr("OK") }, 0, -1 }, window(), [](int) {});
    };
    // Whoever asked for the save (the window, the menu, the close question), the user learns why
    // it failed, as with a two-file save.
    connect(model_.get(), &MergeViewModel::saveFailed, this, tell);
    // A view left behind (its tab switched or moved away) is hidden until it goes: it offers nothing.
    connect(model_.get(), &MergeViewModel::utf8SaveOffered, this, [this](const std::optional<FileSnapshot>& agreed) {
        if (isVisible())
            offerUTF8(agreed);
    });
    // Found when the merge starts, from the view's first showing: told once the window is up.
    connect(model_.get(), &MergeViewModel::interruptedSaveFound, this, tell, Qt::QueuedConnection);
    refresh();
}

MergeView::~MergeView()
{
    views().removeAll(this);
    withdrawRecords();
    delete shownFindBar_.data();
    // The base peek, the editor and the bar use the model: they go before this view lets go of it.
    delete basePeek_.data();
    delete stack_;
    delete bottomBar_;
}

void MergeView::setHistoryProvider(HistoryProvider provider)
{
    historyProvider_ = std::move(provider);
    if (isVisible())
        resolveHistory();
}

void MergeView::resolveHistory()
{
    if (!historyProvider_ || didStartResolvingHistory_)
        return;
    didStartResolvingHistory_ = true;
    // The model outlives the view: the answer may come for a view that has gone.
    model_->prepareHistoryLocation([view = QPointer<MergeView>(this)] {
        if (!view || !view->model_->historyLocation())
            return;
        view->history_ = std::dynamic_pointer_cast<FileHistoryContext>(view->historyProvider_(*view->model_->historyLocation()));
        view->placeHistoryRail();
        view->refresh();
    });
}

void MergeView::placeHistoryRail()
{
    if (!history_ || historyRail_->layout())
        return;
    auto* layout = new QHBoxLayout(historyRail_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(chromeDivider(historyRail_, Qt::Vertical));
    layout->addWidget(new FileHistoryRail(
        history_, [] { return FileHistoryRail::Subject::merge(); },
        [settings = &settings_] { settings->setShowsFileHistory(false); }, historyRail_));
}

void MergeView::toggleBasePeek()
{
    if (basePeek_ && basePeek_->isVisible()) {
        basePeek_->close();
        return;
    }
    if (!basePeek_) {
        basePeek_ = new MergeBasePeek(*model_, this);
        connect(basePeek_, &MergeBasePeek::closed, this, [this] { basePeekButton_->setDown(false); });
    }
    basePeek_->open(basePeekButton_);
}

MergeSplitView* MergeView::editor() const
{
    return editor_->splitView();
}

const QList<MergeView*>& MergeView::liveViews()
{
    return views();
}

void MergeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first time the merge is shown it starts; a reload started it again since.
    if (!model_->hasStarted())
        model_->start();
    resolveHistory();
    publishRecords();
    focusResultOnce();
}

bool MergeView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == stack_ && event->type() == QEvent::Resize)
        bottomBar_->setEditorWidth(stack_->width());
    if (watched == header_ && event->type() == QEvent::Resize)
        fitPill();
    return QWidget::eventFilter(watched, event);
}

void MergeView::fitPill()
{
    // The pill repeats the subtitle's count: it shows, whole, only where the title row has the room
    // for it beside the whole title, the toolbar and the save button, and gives way first.
    bool room = showsPill_;
    if (room) {
        const auto* row = static_cast<QHBoxLayout*>(header_->layout());
        const QMargins margins = row->contentsMargins();
        const int spacing = row->spacing();
        int needed = margins.left() + margins.right() + title_->QLabel::sizeHint().width() + pill_->sizeHint().width();
        for (const QWidget* part : { static_cast<const QWidget*>(toolbar_), static_cast<const QWidget*>(save_) })
            needed += spacing + part->sizeHint().width();
        room = header_->width() >= needed + 2 * spacing;
    }
    if (pill_->isVisibleTo(header_) != room)
        pill_->setVisible(room);
}

void MergeView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    withdrawRecords();
}

void MergeView::publishRecords()
{
    FocusedActions& registry = FocusedActions::of(this);
    if (publishedTo_ && publishedTo_.data() != &registry)
        publishedTo_->withdraw(this);
    publishedTo_ = &registry;
    FocusedActionRecords records;
    records.reloadFromDisk = ReloadFromDiskAction { QStringLiteral("Reload Files from Disk"),
        [view = QPointer<MergeView>(this)] {
            if (view)
                view->requestReload();
        } };
    if (history_) {
        records.fileHistory = FileHistoryAction { settings_.showsFileHistory(),
            [settings = &settings_] { settings->setShowsFileHistory(!settings->showsFileHistory()); } };
    }
    records.findActions
        = findCommands(&model_->search(), [] { return FindBar::keyWindowSelection().value_or(QString()); });
    registry.publish(this, std::move(records));
}

void MergeView::withdrawRecords()
{
    if (publishedTo_)
        publishedTo_->withdraw(this);
    publishedTo_ = nullptr;
}

void MergeView::refreshRecomputeAlert()
{
    if (!model_->pendingRecompute() || asksToRecompute_)
        return;
    asksToRecompute_ = true;
    Alert alert { tr("Recompute the merge?"),
        tr("Changing the comparison options re-runs the merge from scratch and discards the resolutions you've "
           "already made. Recompute anyway?"),
        { tr("Recompute"), tr("Cancel") }, 1, 0 };
    QPointer<MergeView> self(this);
    std::shared_ptr<MergeViewModel> model = model_;
    alerts_->open(alert, window(), [self, model](int button) {
        if (self)
            self->asksToRecompute_ = false;
        // Closing the alert any other way counts as Cancel.
        if (button == 0)
            model->confirmRecompute();
        else
            model->cancelRecompute();
    });
}

QList<RevealTarget> MergeView::revealTargets() const
{
    return { RevealTarget::forPath(QStringLiteral("Result"), model_->outputPath(), false),
        RevealTarget::forPath(model_->localSideTitle(), model_->localPath(), false),
        RevealTarget::forPath(model_->remoteSideTitle(), model_->remotePath(), false),
        RevealTarget::forPath(QStringLiteral("Base"), model_->basePath(), false) };
}

FindBar* MergeView::findBar() const
{
    return shownFindBar_.data();
}

void MergeView::refreshFindBar()
{
    SearchController& search = model_->search();
    const bool shown = search.isPresented();
    if (shown && !shownFindBar_) {
        shownFindBar_ = new FindBar(search, findBarSlot_);
        findBarSlot_->layout()->addWidget(shownFindBar_);
    } else if (!shown && shownFindBar_) {
        // The keyboard focus leaves with the bar: it goes back to the result.
        const bool hadFocus = shownFindBar_->isAncestorOf(QApplication::focusWidget());
        delete shownFindBar_.data();
        if (hadFocus && editor())
            editor()->resultPane()->textView()->setFocus(Qt::OtherFocusReason);
    }
    findBarSlot_->setVisible(shown);
}

void MergeView::watchHistory()
{
    QUndoStack* history = model_->controller() ? model_->controller()->undoStack() : nullptr;
    if (history == watchedHistory_)
        return;
    if (watchedHistory_)
        disconnect(watchedHistory_, nullptr, this, nullptr);
    watchedHistory_ = history;
    // Edit › Undo and Redo follow the result's history, whatever changed it.
    if (history)
        connect(history, &QUndoStack::indexChanged, this, [] { Q_EMIT MergeCommandsNotifier::shared().changed(); });
}

void MergeView::focusResultOnce()
{
    if (didFocusResult_ || !isVisible() || !model_->isReady() || !editor())
        return;
    didFocusResult_ = true;
    // The keys are for the result from the start; a field the user already typed into keeps them.
    QWidget* focus = QApplication::focusWidget();
    if (focus && isAncestorOf(focus) && !qobject_cast<DiffTextView*>(focus))
        return;
    editor()->resultPane()->textView()->setFocus(Qt::OtherFocusReason);
}

QString MergeView::subtitle(const MergeViewModel& model)
{
    if (!model.isReady())
        return QString(QChar(0x00A0));
    if (model.decisionCount() == 0)
        return tr("Files are identical");
    QStringList parts;
    if (model.additionCount() >= 1)
        parts.append(MergeWording::counted(model.additionCount(), QStringLiteral("Addition")));
    if (model.changeCount() >= 1)
        parts.append(MergeWording::counted(model.changeCount(), QStringLiteral("Change")));
    const QString summary = parts.join(QStringLiteral(", "));
    if (model.unresolvedCount() == 0)
        return summary.isEmpty() ? tr("Merge resolved") : summary;
    const QString remaining = MergeWording::counted(model.unresolvedCount(), QStringLiteral("conflict")) + QStringLiteral(" remaining");
    return summary.isEmpty() ? remaining : summary + QStringLiteral(" · ") + remaining;
}

void MergeView::refresh()
{
    Q_EMIT MergeCommandsNotifier::shared().changed();
    const MergeViewModel& model = *model_;
    subtitle_->setText(subtitle(model));
    subtitle_->setToolTip(subtitle_->text().trimmed());
    if (model.isReady() && model.gitContext()) {
        banner_->setContext(*model.gitContext());
        banner_->show();
    } else {
        banner_->hide();
    }
    bannerDivider_->setVisible(banner_->isVisibleTo(this));
    // The columns' names follow the git context, which may come after the merge.
    if (MergeHeaderRow::Content content = columnsHeaderContent(model); content != columnsHeader_->content())
        columnsHeader_->setContent(std::move(content));
    columnsHeader_->setVisible(model.isReady());
    columnsHeaderDivider_->setVisible(model.isReady());
    const bool showsPill = model.isReady() && model.decisionCount() >= 1;
    showsPill_ = showsPill;
    if (showsPill) {
        const bool resolved = model.unresolvedCount() == 0;
        pill_->setText(MergeWording::status(model.unresolvedCount(), model.decisionCount()));
        const QColor fill = (resolved ? MergePalette::doneTint() : MergePalette::pendingTint()).current();
        const QColor ink = (resolved ? MergePalette::doneInk() : MergePalette::pendingInk()).current();
        pill_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; }")
                                 .arg(fill.name(QColor::HexArgb), ink.name(QColor::HexArgb)));
    }
    fitPill();
    save_->setEnabled(model.isReady());
    viewMode_->setMode(model.viewMode());
    findToggle_->setEnabled(model.isReady());
    findToggle_->setToolTip(model_->search().isPresented() ? tr("Hide Find Bar") : tr("Find in Merge"));
    historyToggle_->setVisible(history_ != nullptr);
    historyToggle_->setToolTip(settings_.showsFileHistory() ? tr("Hide File History") : tr("Show File History"));
    historyRail_->setVisible(history_ && settings_.showsFileHistory());
    basePeekButton_->setEnabled(model.currentDecisionID().has_value());
    if (revealMenu_->targets() != revealTargets())
        revealMenu_->setTargets(revealTargets());
    externalMessage_->setText(model.externalChangeMessage());
    externalBanner_->setVisible(model.hasExternalChanges());
    refreshFindBar();
    refreshRecomputeAlert();
    watchHistory();
    if (isVisible())
        publishRecords();
    if (model.isReady()) {
        stack_->setCurrentWidget(editor_);
        focusResultOnce();
    } else {
        placeholder_->show(model.state(), model.showsProgress());
        stack_->setCurrentWidget(placeholder_);
    }
}

void MergeView::requestSave()
{
    if (!model_->isReady())
        return;
    QPointer<MergeView> self(this);
    // The model lives until the questions are answered.
    MergeSaveQuestions::askBeforeSaving(*model_, MergeSaveQuestions::inWindow(*alerts_, window()),
        [self, model = model_](std::optional<ChangedFileSave> write) {
            if (self && write)
                self->saveNow(*write);
        });
}

void MergeView::saveNow(ChangedFileSave changed)
{
    // What the user chose to replace is the output as it was when asked (or as it is now).
    std::optional<FileSnapshot> agreed;
    if (changed.replaces())
        agreed = changed.asked().value_or(model_->outputOnDisk());
    // The output's encoding cannot hold what the merge now holds: nothing was written. The view that
    // asked may have gone by then (the tab moved to another window): the one showing the merge offers.
    model_->startSave(changed, [model = QPointer<MergeViewModel>(model_.get()), agreed](bool saved) {
        if (model && !saved && model->encodingRefusal())
            Q_EMIT model->utf8SaveOffered(agreed);
    });
}

void MergeView::offerUTF8(std::optional<FileSnapshot> agreed)
{
    const TextEncodeError refusal = *model_->encodingRefusal();
    Alert alert { QString::fromStdString(refusal.description()), QString::fromStdString(refusal.recoverySuggestion()),
        { tr("Save as UTF-8"), tr("Cancel") }, 1, -1 };
    QPointer<MergeView> self(this);
    alerts_->open(alert, window(), [self, agreed](int button) {
        if (!self || button != 0)
            return;
        MergeViewModel& model = *self->model_;
        // The alert returned at once and stayed open: the output may have changed meanwhile.
        if (!model.outputChangedOnDisk()) {
            model.startSaveAsUTF8(ChangedFileSave::refuse);
            return;
        }
        if (agreed && *agreed == model.outputOnDisk()) {
            model.startSaveAsUTF8(ChangedFileSave::replacing(*agreed));
            return;
        }
        self->alerts_->open(MergeSaveQuestions::overwriteAlert(model.outputFileName(), model.unresolvedCount()),
            self->window(), [self, asked = model.outputOnDisk()](int answer) {
                if (self && answer == 0)
                    self->model_->startSaveAsUTF8(ChangedFileSave::replacing(asked));
            });
    });
}

void MergeView::requestReload()
{
    // Decisions that are saved are in the output; those that are not would be lost.
    QStringList unsaved;
    if (model_->isDirty())
        unsaved.append(model_->outputFileName());
    reloadConfirmation_.request(*alerts_, window(), unsaved, [model = std::weak_ptr<MergeViewModel>(model_)] {
        if (const std::shared_ptr<MergeViewModel> merge = model.lock())
            merge->reloadAfterExternalChange();
    });
}

} // namespace tavlon
