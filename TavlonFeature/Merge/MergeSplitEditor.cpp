/*
 * Connects a merge model and the settings to the split view that displays them. Each update
 * gathers the current values into a state, wraps the model as the source and the cached view as
 * the target, and hands them to the bridge with the record of earlier pushes. Gestures travel the
 * other way, through callbacks that buildSplit installs on the view and that call the model or the
 * result controller. The container, the view and the record hang on the model and not on the
 * editor, so a second editor on the same model finds the view the first one left.
 */
#include "Merge/MergeSplitEditor.h"

#include "Merge/MergeSplitView.h"
#include "Merge/MergeViewModel.h"
#include "Settings/DiffSettings.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QVBoxLayout>

namespace tavlon {

// Kept as a child of the model: the container (owned here, whichever host shows it) with the split
// view in it, and the record of what was pushed. The model's close releases and drops it.
class MergeSplitEditor::Cache : public QObject {
public:
    static constexpr const char* name = "MergeSplitEditor.cache";

    explicit Cache(MergeViewModel& model)
        : QObject(&model)
    {
        setObjectName(QLatin1String(name));
        // Made without a parent, so that a host can take it in later; until then the cache alone
        // answers for deleting it.
        container = new QWidget;
        container->setObjectName(QStringLiteral("tavlon.merge.editorContainer"));
        auto* layout = new QVBoxLayout(container.data());
        layout->setContentsMargins(0, 0, 0, 0);
        // deleteLater leaves the cache alive until control is back in the event loop, so other
        // slots of the same signal can still use it. A model destroyed without closing takes the
        // cache along as its child.
        connect(&model, &MergeViewModel::closing, this, [this] { deleteLater(); });
    }
    ~Cache() override
    {
        // The split is a child of the container and goes with it, but its documents are released
        // first, so they are let go even when the branch below leaves the widgets alive.
        if (split)
            split->releaseDocuments();
        // The application's own shutdown may run this while Qt holds its lock on posted events;
        // deleting a widget then would wait on that lock forever. The process is ending: leave it.
        if (container && !QCoreApplication::closingDown())
            delete container.data();
    }

    // Guarded: it turns null by itself if whoever parents the container deletes it, and updateNow
    // then returns before pushing anything.
    QPointer<QWidget> container;
    // Null before the first buildSplit and after removeSplit. Being a child of the container, it
    // also turns null when that is deleted.
    QPointer<MergeSplitView> split;
    // Kept here and not in the editor, so that a new editor goes on from what the view already
    // shows instead of starting from nothing.
    MergeSplitBridge::Record record;
    // Goes up with each buildSplit and is not reset by removeSplit: two builds with a removal
    // between them read 2.
    int builds = 0;
};

// What the bridge may read of the model during one update. It holds references only and lives on
// updateNow's stack, so nothing may keep it beyond that call.
class MergeSplitEditor::Source : public MergeSplitSource {
public:
    Source(const MergeViewModel& model, const Hooks& hooks)
        : model_(model)
        , hooks_(hooks)
    {
    }
    // All three are needed for a build: buildSplit dereferences the payload for its side models
    // and passes the controller and the highlighter into the view.
    bool isLoaded() const override { return model_.controller() && model_.payload() && model_.sideHighlighter(); }
    std::optional<std::int64_t> revealDecision() const override
    {
        if (const auto& request = model_.revealRequest())
            return request->decisionID;
        return std::nullopt;
    }
    std::optional<RowReveal> rowReveal() const override { return hooks_.rowReveal ? hooks_.rowReveal() : std::nullopt; }
    const MergeFolds& folds() const override { return model_.folds(); }
    std::unordered_set<std::int64_t> openFoldIDs() const override { return model_.openFoldIDs(); }
    SearchBoxes searchBoxes() const override { return hooks_.searchBoxes ? hooks_.searchBoxes() : SearchBoxes {}; }

private:
    const MergeViewModel& model_;
    const Hooks& hooks_;
};

// Carries out the bridge's requests on the cached view. The setters dereference the split without
// a check, so they may be called only while hasSplit is true.
class MergeSplitEditor::Target : public MergeSplitTarget {
public:
    Target(MergeSplitEditor& host, MergeViewModel& model, DiffSettings& settings, Cache& cache)
        : host_(host)
        , model_(model)
        , settings_(settings)
        , cache_(cache)
    {
    }

    void adoptEditorIfNeeded() override { host_.adoptEditorIfNeeded(); }
    bool hasSplit() const override { return !cache_.split.isNull(); }

    void removeSplit() override
    {
        if (!cache_.split)
            return;
        cache_.split->releaseDocuments();
        // Deleted at once and not later: the guarded pointer is null on return, so hasSplit
        // answers false and a build can follow within the same update, with the old widget already
        // out of the layout.
        delete cache_.split.data();
    }

    // Needs a loaded model, since the payload is dereferenced unchecked. It does not look for an
    // earlier split: removeSplit has to come first, or two views would share the container.
    void buildSplit(const MergeSplitState& state) override
    {
        const std::shared_ptr<const MergePayload>& payload = model_.sharedPayload();
        MergeSplitView::Inputs inputs;
        inputs.controller = model_.controller();
        inputs.sideHighlighter = model_.sideHighlighter();
        inputs.sideModel = &payload->sideModel;
        inputs.fluidSideModel = &payload->fluidSideModel;
        // The sides' texts moved to the controller of the same load.
        const QPointer<const MergeResultController> sides(inputs.controller);
        // Holds the payload weakly, so this callback alone does not keep a merge in memory. Once
        // the payload or the controller is gone it answers null.
        inputs.document = [loaded = std::weak_ptr<const MergePayload>(payload), controller = sides](bool fluid, bool remote) {
            const std::shared_ptr<const MergePayload> merge = loaded.lock();
            if (!merge || !controller)
                return std::shared_ptr<const PaneDocument>();
            const TextFile& side = remote ? controller->remote() : controller->local();
            // The pointer shares ownership of the whole payload while pointing at one document: as
            // long as a pane holds it, the payload stays alive too.
            return std::shared_ptr<const PaneDocument>(merge, &merge->sideDocument(fluid, remote, side));
        };
        inputs.sideText = [controller = sides](bool remote) -> const TextFile* {
            if (!controller)
                return nullptr;
            return remote ? &controller->remote() : &controller->local();
        };
        // A strong reference, because sideModel and fluidSideModel above are plain pointers into
        // this payload and the view reads them as long as it lives.
        inputs.keepAlive = payload;
        inputs.folds = model_.folds();
        inputs.openFoldIDs = model_.openFoldIDs();
        inputs.wrap = state.softWrap;
        inputs.displayMode = state.viewMode;
        inputs.fontSize = state.fontSize;
        inputs.fontFamily = state.fontFamily;
        inputs.language = model_.language();
        inputs.syntaxEnabled = state.syntaxEnabled;
        inputs.tabWidth = settings_.tabWidth();
        auto* split = new MergeSplitView(std::move(inputs), cache_.container);
        cache_.container->layout()->addWidget(split);
        cache_.split = split;
        ++cache_.builds;

        // Each callback holds its target weakly.
        QPointer<MergeViewModel> model(&model_);
        // Bound to the controller of this load and not looked up through the model at each call,
        // so lines composed in this view cannot land in the result of a later load.
        QPointer<MergeResultController> controller(model_.controller());
        split->onOpenFolds = [model](const std::set<std::int64_t>& ids, bool all) {
            if (model)
                model->openFolds(ids, all);
        };
        split->onToggleFold = [model](std::int64_t id, bool isOpen, bool all) {
            if (model)
                model->toggleFold(id, isOpen, all);
        };
        split->onSelectDecision = [model](std::int64_t id) {
            if (model)
                model->setCurrentDecision(id);
        };
        split->onComposeLines = [controller](std::int64_t id, const std::vector<ComposedLine>& lines, bool append) {
            if (controller)
                controller->addLines(lines, id, append);
        };
        // Set after construction, so the view's first load of its sides, inside its constructor,
        // runs without prepared sides. Later reloads for another mode or other folds ask here
        // first.
        split->takePreparedSides = [model](bool fluid, const MergeFolds& folds, const std::unordered_set<std::int64_t>& open) {
            return model ? model->takePreparedSides(fluid, folds, open) : nullptr;
        };
        model_.setSplitView(split);
        QPointer<MergeSplitView> view(split);
        // The model can outlive this view, so it asks through a guarded pointer; with the view
        // gone the answer is an empty list.
        model_.selectedSideLines = [view](bool remote) {
            return view ? view->selectedSideLines(remote) : std::vector<ComposedLine> {};
        };
    }

    void setShowLineNumbers(bool shows) override { cache_.split->setShowLineNumbers(shows); }
    void setInvisiblesMode(InvisiblesMode mode) override { cache_.split->setInvisiblesMode(mode); }
    void setDisplayMode(DiffViewMode mode) override { cache_.split->setDisplayMode(mode); }
    void setWrapEnabled(bool wrap) override { cache_.split->setWrapEnabled(wrap); }
    void setFont(double size, const std::optional<QString>& family) override { cache_.split->setFont(size, family); }
    void setSyntaxEnabled(bool enabled) override { cache_.split->setSyntaxEnabled(enabled); }
    void applyTheme() override { cache_.split->applyTheme(); }
    void requestReveal(std::int64_t decisionID) override { cache_.split->requestReveal(decisionID); }
    void setCurrentDecision(std::optional<std::int64_t> id) override { cache_.split->setCurrentDecision(id); }
    void setFolds(const MergeFolds& folds, const std::unordered_set<std::int64_t>& open) override
    {
        cache_.split->setFolds(folds, open);
    }
    void revealRow(std::int64_t row, int pane) override { cache_.split->revealRow(row, pane); }
    void setSearchBoxes(const MergeSplitSource::SearchBoxes& boxes) override
    {
        cache_.split->setSearchBoxes(boxes.local, boxes.result, boxes.remote, boxes.current);
    }

private:
    MergeSplitEditor& host_;
    MergeViewModel& model_;
    DiffSettings& settings_;
    Cache& cache_;
};

// Puts the model's container into the host before connecting anything, then ends with one update,
// so an editor opened on a model that is already loaded shows it without waiting for a change.
MergeSplitEditor::MergeSplitEditor(MergeViewModel& model, DiffSettings& settings, Hooks hooks, QWidget* parent)
    : PushedEditorHost(settings, parent)
    , model_(model)
    , settings_(settings)
    , hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("tavlon.merge.editorHost"));
    setEditor(cache().container);
    const auto schedule = [this] { scheduleUpdate(); };
    connect(&model_, &MergeViewModel::changed, this, schedule);
    connect(&model_, &MergeViewModel::revealRequested, this, schedule);
    connect(&model_, &MergeViewModel::foldGenerationChanged, this, schedule);
    // A newly applied load goes into the panes at once: a key pressed before the next turn of the
    // event loop must find the new result there.
    connect(&model_, &MergeViewModel::modelGenerationChanged, this, [this] { updateNow(); });
    // Font, line numbers, syntax colours and invisible characters the host follows.
    connect(&settings_, &DiffSettings::tabWidthChanged, this, [this](int width) {
        // The tab width is no field of MergeSplitState, so an update would not notice a change of
        // it: buildSplit reads it once, and afterwards it is pushed from here.
        if (MergeSplitView* split = splitView())
            split->setTabWidth(width);
    });
    updateNow();
}

MergeSplitEditor::~MergeSplitEditor() = default;

// Finds the model's cache or makes one; the model owns the new object as its parent. Even the
// const splitView can therefore create a cache, while the two static lookups only look.
MergeSplitEditor::Cache& MergeSplitEditor::cache() const
{
    if (auto* found = findCache<Cache>(model_))
        return *found;
    return *new Cache(model_);
}

MergeSplitView* MergeSplitEditor::cachedSplitView(const MergeViewModel& model)
{
    const auto* found = findCache<Cache>(model);
    return found ? found->split.data() : nullptr;
}

int MergeSplitEditor::buildCount(const MergeViewModel& model)
{
    const auto* found = findCache<Cache>(model);
    return found ? found->builds : 0;
}

MergeSplitView* MergeSplitEditor::splitView() const
{
    return cache().split.data();
}

MergeSplitState MergeSplitEditor::currentState() const
{
    MergeSplitState state;
    state.fontSize = settings_.fontSize();
    state.fontFamily = settings_.resolvedFontFamily();
    state.generation = model_.modelGeneration();
    // 0 stands for no request. The state carries just the number; the decision to reveal is
    // fetched through the source.
    state.revealNonce = model_.revealRequest() ? model_.revealRequest()->nonce : 0;
    state.currentDecisionID = model_.currentDecisionID();
    state.syntaxEnabled = settings_.syntaxHighlighting();
    state.themeGeneration = hooks_.themeGeneration ? hooks_.themeGeneration() : 0;
    state.softWrap = DiffSplitState::effectiveSoftWrap(model_.softWrap(), model_.maxRowCount());
    state.showLineNumbers = settings_.showLineNumbers();
    state.viewMode = model_.viewMode();
    state.invisiblesMode = settings_.invisibles();
    state.searchGeneration = hooks_.searchGeneration ? hooks_.searchGeneration() : 0;
    state.searchRevealNonce = hooks_.searchRevealNonce ? hooks_.searchRevealNonce() : 0;
    state.foldGeneration = model_.foldGeneration();
    return state;
}

// Pushes the values as they are now, so an update still waiting in the event loop has nothing left
// to do and is cancelled first.
void MergeSplitEditor::updateNow()
{
    cancelScheduledUpdate();
    Cache& kept = cache();
    if (!kept.container)
        return;
    // The container is shared by the editors of one model, so each update names it again as this
    // host's editor.
    setEditor(kept.container);
    const Source source(model_, hooks_);
    Target target(*this, model_, settings_, kept);
    MergeSplitBridge::update(currentState(), source, target, kept.record);
}

} // namespace tavlon
