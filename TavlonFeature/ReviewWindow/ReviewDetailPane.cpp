/*
 * Maps the state of the review's view model to one page of a stacked widget. Changes to the fields
 * that matter here schedule a refresh, which picks a conversation, commit, repository or change
 * page and hands it to show. Placeholders, progress pages and the loaded conversation are built
 * once and stay in the stack. A commit card or a comparison is built under a string key, and one
 * such detail is held at a time: another key replaces it, and a fixed page drops it. Comparisons
 * that may write get a staging source which lets the model's hunk context through only when its
 * path matches.
 */
#include "ReviewWindow/ReviewDetailPane.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "Comparison/CoalescedRefresh.h"
#include "Comparison/ComparisonToolbar.h"
#include "Comparison/FileDiffView.h"
#include "Comparison/FileDiffViewModel.h"
#include "History/CommitDetailView.h"
#include "Review/GitReviewViewModel.h"
#include "Review/HunkStagingContext.h"
#include "Chrome/ReviewChrome.h"
#include "ReviewWindow/ReviewPlaceholder.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

namespace {

// A comparison under its toolbar and a divider. The cache owns the model; the holder keeps it while
// the view shows it.
QWidget* comparisonHolder(QWidget* parent, const std::shared_ptr<FileDiffViewModel>& detail, DiffSettings& settings,
    FileDiffView::Options options, QPointer<FileDiffView>& shown)
{
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Every review reads like a two-file comparison: its syntax menu offers the same languages.
    options.languages = ComparisonBar::LanguageCatalogue::standard();
    auto* view = new FileDiffView(*detail, settings, std::move(options), holder);
    // The view makes its own toolbar; moving it into the holder puts it above the divider.
    // Reparenting hides a widget, hence the show that follows.
    view->toolbar()->setParent(holder);
    view->toolbar()->show();
    column->addWidget(view->toolbar());
    column->addWidget(ReviewChrome::divider(holder));
    column->addWidget(view, 1);
    // The caller's pointer is set here and not returned, because the page handed back is the
    // holder and not the view.
    shown = view;
    // The slot is empty on purpose: its capture is what counts. The view takes the model by
    // reference, and the connection holds a shared reference for as long as the holder exists,
    // even if the review drops the model meanwhile.
    QObject::connect(holder, &QObject::destroyed, [keepAlive = detail] {});
    return holder;
}

} // namespace

// The hunk staging the comparison's stage controls use: the review's context, but only while it
// belongs to the file on screen, so that a control can never write another file's hunk.
class ReviewStagingSource : public HunkStagingSource {
public:
    ReviewStagingSource(GitReviewViewModel& model, QObject* parent)
        : HunkStagingSource(parent)
        , model_(model)
    {
        connect(&model_, &GitReviewViewModel::changed, this, [this](GitReviewViewModel::Field field) {
            if (field == GitReviewViewModel::Field::hunkStaging)
                follow();
        });
        // The model may already have a context, for which no change signal will come.
        follow();
    }

    void setPath(const QString& path)
    {
        if (path_ == path)
            return;
        path_ = path;
        // The path alone decides what the getters below answer, so a new path means new hunks even
        // if the model's context stayed the same.
        emit hunksChanged();
    }

    HunkStagingContext* context() const
    {
        // Looked up and compared on each call, with no pointer kept. If the model's context is for
        // a.cpp while the path here is b.cpp, the result is null: the getters answer with nothing
        // or an empty list, and stage and unstage do nothing.
        HunkStagingContext* context = model_.hunkStaging();
        return context && context->path() == path_ ? context : nullptr;
    }
    std::optional<StagingState> staging() const override
    {
        const HunkStagingContext* current = context();
        return current ? current->staging() : std::nullopt;
    }
    QList<GitHunk> unstagedHunks() const override
    {
        const HunkStagingContext* current = context();
        return current ? current->unstagedHunks() : QList<GitHunk>();
    }
    QList<GitHunk> stagedHunks() const override
    {
        const HunkStagingContext* current = context();
        return current ? current->stagedHunks() : QList<GitHunk>();
    }
    std::optional<QString> hunkStagingRefusal() const override
    {
        const HunkStagingContext* current = context();
        return current ? current->hunkStagingRefusal() : std::nullopt;
    }
    void stage(const GitHunk& hunk) override
    {
        // Tested at the moment of the request, so one that arrives after the model moved to
        // another file's context is dropped.
        if (HunkStagingContext* current = context())
            current->stage(hunk);
    }
    void unstage(const GitHunk& hunk) override
    {
        if (HunkStagingContext* current = context())
            current->unstage(hunk);
    }

private:
    void follow()
    {
        // The handle has room for one connection. Without this the previous context would go on
        // signalling through this object. Disconnecting an empty or already broken handle is
        // harmless.
        disconnect(followed_);
        // Forwarded whatever the context's path is; the getters do the filtering when the listener
        // reads again.
        if (HunkStagingContext* current = model_.hunkStaging())
            followed_ = connect(current, &HunkStagingSource::hunksChanged, this, &HunkStagingSource::hunksChanged);
        // Sent also when the model has no context any more, so that listeners drop the hunks they
        // show.
        emit hunksChanged();
    }

    GitReviewViewModel& model_;
    QString path_;
    QMetaObject::Connection followed_;
};

std::function<QWidget*(GitReviewViewModel&, QWidget*)>& ReviewDetailPane::conversationPageFactory()
{
    // Shared by all panes and empty until someone assigns through the returned reference. A pane
    // reads it when its conversation is first loaded, so a later assignment does not replace a
    // page already built.
    static std::function<QWidget*(GitReviewViewModel&, QWidget*)> factory;
    return factory;
}

ReviewDetailPane::ReviewDetailPane(
    GitReviewViewModel& model, DiffSettings& settings, AmendRecords amendRecords, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , settings_(settings)
    , amendRecords_(std::move(amendRecords))
{
    setObjectName(QStringLiteral("tavlon.review.detail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
    // Must exist before the refresh at the end of the constructor, since changePage may hand it to
    // a comparison.
    staging_ = new ReviewStagingSource(model_, this);

    // progressPage adds its page to the stack itself; the other fixed pages here need their own
    // addWidget.
    conversationLoading_ = progressPage(QStringLiteral("Loading conversation\u2026"));
    conversationLoading_->setObjectName(QStringLiteral("tavlon.review.conversationLoading"));
    conversationFailed_ = new QWidget(stack_);
    conversationFailed_->setObjectName(QStringLiteral("tavlon.review.conversationFailed"));
    auto* failedColumn = new QVBoxLayout(conversationFailed_);
    failedColumn->setSpacing(12);
    conversationFailure_ = new ReviewPlaceholder(QStringLiteral("exclamationmark.bubble"),
        QStringLiteral("Couldn't load the conversation"), {}, conversationFailed_);
    failedColumn->addWidget(conversationFailure_, 1);
    auto* tryAgain = new QPushButton(QStringLiteral("Try Again"), conversationFailed_);
    tryAgain->setObjectName(QStringLiteral("tavlon.review.tryAgain"));
    connect(tryAgain, &QPushButton::clicked, this, [this] { model_.reloadConversation(); });
    failedColumn->addWidget(tryAgain, 0, Qt::AlignHCenter);
    failedColumn->addStretch(1);
    stack_->addWidget(conversationFailed_);
    conversationUnavailable_ = new ReviewPlaceholder(QStringLiteral("text.bubble"), QStringLiteral("No conversation"),
        QStringLiteral("This review isn't tied to a pull request."), stack_);
    stack_->addWidget(conversationUnavailable_);

    commitPlaceholder_ = new ReviewPlaceholder(QStringLiteral("clock"), QStringLiteral("Select a commit"),
        QStringLiteral("Pick a commit on the left to see what it changed."), stack_);
    stack_->addWidget(commitPlaceholder_);
    // Left blank because two states share it: repositoryPage fills in the text before returning
    // it.
    repositoryPlaceholder_ = new ReviewPlaceholder({}, {}, {}, stack_);
    stack_->addWidget(repositoryPlaceholder_);
    repositoryLoading_ = progressPage(QStringLiteral("Reading this file's history\u2026"));
    selectChange_ = new ReviewPlaceholder(QStringLiteral("sidebar.left"), QStringLiteral("Select a change"),
        QStringLiteral("Pick a file on the left to see its diff."), stack_);
    selectChange_->setObjectName(QStringLiteral("tavlon.review.selectChange"));
    stack_->addWidget(selectChange_);

    connect(&model_, &GitReviewViewModel::changed, this, [this](GitReviewViewModel::Field field) {
        using Field = GitReviewViewModel::Field;
        // These fields can alter the choice of page, its key or its content. Hunk staging falls to
        // the default: the staging source listens for it, and the comparison need not be rebuilt.
        switch (field) {
        case Field::isViewingConversation:
        case Field::conversationState:
        case Field::sidebarMode:
        case Field::selectedID:
        case Field::changes:
        case Field::scope:
        case Field::selectedCommitSHA:
        case Field::commitFiles:
        case Field::commits:
        case Field::browsedState:
        case Field::selectedRepositoryPath:
        case Field::detailModels:
        case Field::filter: scheduleRefresh(); break;
        default: break;
        }
    });
    connect(&model_, &GitReviewViewModel::rowsChanged, this, &ReviewDetailPane::scheduleRefresh);
    // Run directly, so that the pane has its right page from the start and not one event loop turn
    // later.
    refresh();
}

ReviewDetailPane::~ReviewDetailPane() = default;

QWidget* ReviewDetailPane::progressPage(const QString& text)
{
    auto* page = new QWidget(stack_);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* spinner = new QProgressBar(page);
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text, page);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    column->addStretch(1);
    stack_->addWidget(page);
    return page;
}

QWidget* ReviewDetailPane::currentPage() const
{
    return stack_->currentWidget();
}

std::optional<QString> ReviewDetailPane::fileProgressText() const
{
    // The pair is printed as it comes, with no offset added: (2, 7) reads "File 2 of 7".
    const auto position = model_.selectionPosition();
    if (!position)
        return std::nullopt;
    return QStringLiteral("File %1 of %2").arg(position->first).arg(position->second);
}

void ReviewDetailPane::scheduleRefresh()
{
    scheduleCoalescedRefresh(this, refreshScheduled_, [this] { refresh(); });
}

void ReviewDetailPane::refresh()
{
    // Cleared before the model is read, so that a change signalled while the page is being built
    // can schedule another refresh.
    refreshScheduled_ = false;
    // The conversation goes before the sidebar mode: while it is viewed, the mode does not matter.
    if (model_.isViewingConversation())
        show(conversationPage());
    else if (model_.sidebarMode() == GitReviewViewModel::SidebarMode::history)
        show(commitPage());
    else if (model_.sidebarMode() == GitReviewViewModel::SidebarMode::repository)
        show(repositoryPage());
    else
        show(changePage());
}

void ReviewDetailPane::show(QWidget* page)
{
    // Also true when a detail was rebuilt under a new key. comparisonFor has taken the old one out
    // of the stack by then, which left a fixed page current, so the new comparison is announced as
    // well.
    const bool changed = stack_->currentWidget() != page;
    stack_->setCurrentWidget(page);
    // Details of keys no longer shown go.
    if (detail_ && page != detail_) {
        // removeWidget does not delete. Deletion is put off to the event loop in case one of the
        // widget's own handlers is still running.
        stack_->removeWidget(detail_);
        detail_->deleteLater();
        detail_ = nullptr;
        // The old view lives until its deferred deletion, so the guarded pointer would not be null
        // yet and comparison() would still return it.
        comparison_ = nullptr;
        detailKey_.clear();
    }
    // Emitted last, so that a listener calling comparison() or currentPage() gets the new state.
    if (changed)
        emit shownComparisonChanged();
}

QWidget* ReviewDetailPane::conversationPage()
{
    using Kind = GitReviewViewModel::ConversationState::Kind;
    const auto& state = model_.conversationState();
    switch (state.kind) {
    case Kind::loading: return conversationLoading_;
    // The text is set on every pass, since a second failure may carry another message.
    case Kind::failed: conversationFailure_->setContent(QStringLiteral("exclamationmark.bubble"),
        QStringLiteral("Couldn't load the conversation"), state.message);
        return conversationFailed_;
    case Kind::unavailable: return conversationUnavailable_;
    case Kind::loaded:
        // Built at the first loaded state and then kept. It is not the keyed detail, so show
        // leaves it in the stack, and a reload only switches pages around it.
        if (!conversationLoaded_) {
            conversationLoaded_ = conversationPageFactory()
                ? conversationPageFactory()(model_, stack_)
                : new ReviewPlaceholder(QStringLiteral("text.bubble"), QStringLiteral("Conversation"), {}, stack_);
            stack_->addWidget(conversationLoaded_);
        }
        return conversationLoaded_;
    }
    return conversationUnavailable_;
}

QWidget* ReviewDetailPane::commitPage()
{
    const std::optional<GitCommit> commit = model_.selectedCommit();
    if (!commit)
        return commitPlaceholder_;
    // A fresh card per commit, and again when its files arrive.
    const QString key = QStringLiteral("commit:") + commit->sha + (model_.commitFiles() ? QStringLiteral(":files") : QString());
    return comparisonFor(key, [this, commit = *commit]() -> QWidget* {
        CommitDetailView::Actions actions;
        // The card may call the action after the model is gone; the guarded pointer then makes it
        // do nothing.
        QPointer<GitReviewViewModel> model(&model_);
        actions.openChangeset = [model, commit] {
            if (model)
                model->openChangeset(commit);
        };
        return new CommitDetailView(commit, model_.commitFiles(), actions, stack_);
    });
}

QWidget* ReviewDetailPane::repositoryPage()
{
    using Kind = GitReviewViewModel::BrowsedFileState::Kind;
    const auto& state = model_.browsedState();
    switch (state.kind) {
    case Kind::idle:
        repositoryPlaceholder_->setContent(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Pick a file"),
            QStringLiteral("Any file in the repository, changed or not, opens with its history."));
        return repositoryPlaceholder_;
    case Kind::unavailable:
        repositoryPlaceholder_->setContent(QStringLiteral("clock"), QStringLiteral("No history to show"), state.message);
        return repositoryPlaceholder_;
    case Kind::loading: return repositoryLoading_;
    case Kind::ready: break;
    }
    // Copied out of the model's state, so that the comparison's share does not depend on that
    // state staying as it is.
    const std::shared_ptr<FileDiffViewModel> detail = state.model;
    // The key is the path alone, as in "browse:src/a.cpp". Unlike a change, a browsed file gets no
    // staging, progress text or inline comments.
    return comparisonFor(QStringLiteral("browse:") + model_.selectedRepositoryPath().value_or(QString()), [this, detail] {
        FileDiffView::Options options;
        QPointer<GitReviewViewModel> model(&model_);
        options.historyProvider = [model](const GitFileLocation& location) -> std::shared_ptr<CachedHistoryContext> {
            return model ? model->historyContext(location) : nullptr;
        };
        options.amendRecords = amendRecords_;
        options.searchIsExternal = true;
        QWidget* holder = comparisonHolder(stack_, detail, settings_, std::move(options), comparison_);
        return holder;
    });
}

QWidget* ReviewDetailPane::changePage()
{
    const std::optional<GitFileChange> change = model_.selectedChange();
    if (!change)
        return selectChange_;
    const bool writes = model_.canWriteChanges();
    // The comparison the review holds for the change now: one that was dropped (a scope switch) is
    // shown no longer.
    const std::shared_ptr<FileDiffViewModel> detail = model_.detailModel(*change);
    // Id x with writing allowed and a model at address 5f10 gives "change:x:writes:5f10". A new
    // model for the same change therefore forces a rebuild. The holder keeps the shown model
    // alive, so its address cannot be reused by the new one meanwhile.
    const QString key = QStringLiteral("change:") + change->id() + (writes ? QStringLiteral(":writes") : QString())
        + QLatin1Char(':') + QString::number(quintptr(detail.get()), 16);
    QWidget* page = comparisonFor(key, [this, change = *change, writes, detail] {
        QPointer<GitReviewViewModel> model(&model_);
        FileDiffView::Options options;
        options.showsFileActions = false;
        options.navigationOverride = DiffNavigationActions {
            [model] {
                if (model)
                    model->navigateChanges(true);
            },
            [model] {
                if (model)
                    model->navigateChanges(false);
            },
        };
        options.progressText = fileProgressText();
        options.historyProvider = [model](const GitFileLocation& location) -> std::shared_ptr<CachedHistoryContext> {
            return model ? model->historyContext(location) : nullptr;
        };
        options.amendRecords = amendRecords_;
        options.searchIsExternal = true;
        if (writes) {
            // The path goes in before the view is built, so that its first read of the source
            // already gets this file's hunks.
            staging_->setPath(change.path);
            options.staging = staging_;
        }
        // A pull request's files take inline comments in their gutters.
        if (const auto& comments = model_.comments())
            if (auto controller = comments->controller())
                options.commenting = ReviewCommentContext { std::move(controller), change.path };
        QWidget* holder = comparisonHolder(stack_, detail, settings_, std::move(options), comparison_);
        holder->setObjectName(QStringLiteral("tavlon.review.change"));
        return holder;
    });
    // A kept view was built with an older text. If the list grows, "File 2 of 7" becomes "File 2
    // of 8" here without a rebuild.
    if (comparison_)
        comparison_->setProgressText(fileProgressText());
    return page;
}

QWidget* ReviewDetailPane::comparisonFor(const QString& key, const std::function<QWidget*()>& make)
{
    // The guarded pointer is tested as well as the key, because the widget can be destroyed while
    // the key remains.
    if (detail_ && detailKey_ == key)
        return detail_;
    if (detail_) {
        stack_->removeWidget(detail_);
        detail_->deleteLater();
        // Must come before make, which sets this pointer through comparisonHolder; clearing it
        // afterwards would lose the new view. For a commit card it simply stays null.
        comparison_ = nullptr;
    }
    detailKey_ = key;
    QWidget* made = make();
    detail_ = made;
    // Adding to a stack that already has pages does not switch to the new one; the caller passes
    // the result to show for that.
    stack_->addWidget(made);
    return made;
}

} // namespace tavlon
