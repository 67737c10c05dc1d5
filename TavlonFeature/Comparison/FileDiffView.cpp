/*
 * Shows the comparison of two files in a widget: a header, an area that holds either the load
 * state or the editor, a bottom bar, and a find bar and history rail that come and go. Signals of
 * the model and the settings lead to a coalesced refresh, which writes the model's state into the
 * widgets. User actions go the other way, through replaceable closures over the model. Being shown
 * starts the first load and the history lookup and publishes the command records; being hidden
 * withdraws them. Model and settings are held by reference and must outlive the view, while
 * callbacks that may run later hold a guarded pointer to it.
 */
#include "Comparison/FileDiffView.h"
#include "Chrome/WindowCaption.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "Chrome/ChromeSymbol.h"
#include "Comparison/CoalescedRefresh.h"
#include "Comparison/ComparisonBottomBar.h"
#include "Comparison/ComparisonEditorFactory.h"
#include "Comparison/ComparisonToolbar.h"
#include "Comparison/HunkStagingSource.h"
#include "Comparison/LoadStateView.h"
#include "Comparison/SplitComparisonEditorFactory.h"
#include "Panes/DiffSplitView.h"
#include "History/FileHistoryContext.h"
#include "History/FileHistoryRail.h"
#include "Reveal/FileReveal.h"
#include "Search/FindBar.h"
#include "Reveal/SystemWorkspace.h"
#include "Settings/DiffSettings.h"
#include "Support/TypedKeys.h"
#include "Chrome/AlertPresenter.h"
#include "Chrome/OpenPanels.h"
#include "Chrome/PaneSavePicker.h"

namespace tavlon {

namespace {

// Returned by subtitle() when there is neither a title nor a summary to show, so that the string
// is not empty while the comparison loads.
constexpr QChar noBreakSpace(0x00A0);

// A one-pixel line across the comparison's width. It fills its whole rectangle rather than
// stroking a line: at a fractional scale (a font at 120 dpi scales by 1.25) one logical pixel
// spans a device row and a part of the next, and both are the line's to paint, as an opaque
// widget it covers them; a stroke would leave the second showing whatever the window held there
// before.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        // One logical pixel; paintEvent() fills whatever device pixels that comes to.
        setFixedHeight(1);
        setForegroundRole(QPalette::Mid);
        // Qt no longer clears the background under this attribute, so paintEvent() has to cover
        // the whole rectangle with an opaque colour.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(foregroundRole()));
    }
};

QWidget* makeDivider(QWidget* parent)
{
    return new Divider(parent);
}

// A strip that fills itself with the chrome's shaded background.
class ShadedStrip : public QWidget {
public:
    explicit ShadedStrip(QWidget* parent)
        : QWidget(parent)
    {
        // Nothing behind the strip needs filling first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), chromeShadedBackground(this));
    }
};

// The notice shown over the panes when navigation wrapped around: a round arrow on a rounded
// plate with a soft shadow. It takes no mouse input.
class WrapNoticeBadge : public QWidget {
public:
    explicit WrapNoticeBadge(QWidget* parent)
        : QWidget(parent)
    {
        // The plate starts at (12, 8) and is 116 square, which leaves 12 on the right and 20
        // below. The widest shadow layer grows 6 on every side and sits 4 lower, so it reaches x =
        // 134 of 140 and y = 134 of 144 and is not cut off.
        setFixedSize(116 + 24, 116 + 28); // room for the shadow
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("tavlon.navigationWrapNotice"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF plate(12, 8, 116, 116);
        // The layers are drawn from the largest to the smallest and add up where they overlap: the
        // outer rim gets one layer of alpha 5 (255 * 0.12 / 6, cut to an integer), the area inside
        // the smallest gets six. The radius grows with the layer, so the corners stay concentric.
        for (int i = 6; i > 0; --i) { // a cheap blur: black at 0.12 in all, offset 4 down
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, int(255 * 0.12 / 6)));
            painter.drawRoundedRect(plate.translated(0, 4).adjusted(-i, -i, i, i), 22 + i, 22 + i);
        }
        QColor material = palette().color(QPalette::Window);
        material.setAlphaF(0.92);
        painter.setBrush(material);
        // The pen is still NoPen from the shadow loop, so the plate has no outline.
        painter.drawRoundedRect(plate, 22, 22);
        QColor ink = palette().color(QPalette::WindowText);
        ink.setAlphaF(0.8);
        // Insetting the 116 plate by 26 on both sides leaves 64, the size the symbol was asked
        // for.
        chromeSymbol(QStringLiteral("arrow.2.circlepath"), ink, 64)
            .paint(&painter, plate.toRect().adjusted(26, 26, -26, -26));
    }
};

// Locations come either as "file:" URLs or as plain paths. Both end up as a URL here, so pathOf()
// can take either form and give a local path.
QUrl fileURL(const QString& location)
{
    return location.startsWith(QLatin1String("file:")) ? QUrl(location) : QUrl::fromLocalFile(location);
}

QString pathOf(const QString& location)
{
    return fileURL(location).toLocalFile();
}

// Keys that would change the text of an editable pane.
bool isEditingKey(const QKeyEvent* key)
{
    // The standard shortcuts are matched first because their keys differ between platforms and
    // need not type any text. Copying and moving the cursor are not listed, as they leave the text
    // alone.
    if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo)
        || key->matches(QKeySequence::Redo))
        return true;
    // Keys that change text without typing a visible character; whatever else types text is left
    // to TypedKeys below.
    switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        break;
    }
    return TypedKeys::typesText(key);
}

// The object names by which the pane views inside an editor are found. watchPaneKeys() searches
// for them and explainsRefusedKey() compares with them, so an editor whose panes carry other names
// gets no read-only notice.
const QString leftPaneName = QStringLiteral("tavlon.diff.leftPane");
const QString rightPaneName = QStringLiteral("tavlon.diff.rightPane");

} // namespace

const QString FileDiffView::reloadConfirmationTitle = ReloadConfirmation::title();
const QString FileDiffView::overwriteAlertName = QStringLiteral("tavlon.diff.overwriteAlert");

FileDiffView::Operations FileDiffView::Operations::of(FileDiffViewModel& model)
{
    return of(model, PanelRunner::standard());
}

// The closures hold the model and the panel runner by reference, so both must outlive the
// Operations and the copies of them that the command records and the bars take.
FileDiffView::Operations FileDiffView::Operations::of(FileDiffViewModel& model, PanelRunner& panels)
{
    Operations operations;
    // The pane's text under a new name; in UTF-8, and in the side's place, when its own file's
    // encoding cannot hold it.
    operations.saveSideAs = [&model, &panels](DiffPane pane) {
        PaneSavePicker::saveSide(pane, PaneSavePicker::Subject::of(model), model.sessionStore(), panels);
    };
    operations.load = [&model] { model.load(); };
    operations.captureEditedText = [&model] { model.captureEditedText(); };
    operations.swapSides = [&model] { model.swapSides(); };
    operations.selectNextChange = [&model](bool wrap) { return model.selectNextChange(wrap); };
    operations.selectPreviousChange = [&model](bool wrap) { return model.selectPreviousChange(wrap); };
    operations.loadBlame = [&model] { model.loadBlame(); };
    operations.clearBlame = [&model] { model.clearBlame(); };
    operations.startMonitoring = [&model] { model.startMonitoring(); };
    operations.reloadFromDisk = [&model] { model.reloadFromDisk(); };
    // The window's saves run off the main thread; the model tells how they end.
    operations.save = [&model](DiffPane pane, ChangedFileSave changed) {
        model.startSave(pane, changed);
        // True says that the save was started, not that the file was written. The callers in this
        // view ignore the result.
        return true;
    };
    operations.revert = [&model](DiffPane pane) { model.revert(pane); };
    operations.saveDirtyPanes = [&model] { return model.saveDirtyPanes(); };
    operations.canApplyChange = [&model](DiffPane toward) { return model.canApplyChange(toward); };
    operations.applyChange = [&model](DiffPane toward) { model.applyChange(toward); };
    operations.setLanguageOverride
        = [&model](std::optional<SyntaxLanguage> language) { model.setLanguageOverride(std::move(language)); };
    // Compares the panes' text as edited (the load takes the unsaved edits) and keeps the
    // current change; nothing is written to disk.
    operations.compareAgain = [&model] {
        // Without a finished comparison there is no current change to come back to, so the request
        // is dropped.
        if (model.state().kind() != ComparisonState::Kind::ready)
            return;
        // Has to be set before load(): the index belongs to the comparison that the load is about
        // to replace.
        model.setBlockToRestoreAfterLoad(model.currentBlockIndex());
        model.load();
    };
    return operations;
}

// --- Rules ---------------------------------------------------------------------------------------

QString FileDiffView::subtitle(
    const std::optional<QString>& comparisonTitle, const ComparisonState& state, const QString& changeSummary)
{
    // A title given for the comparison wins in any state, also while loading or after a failure.
    // The change summary counts only once the comparison is ready.
    if (comparisonTitle)
        return *comparisonTitle;
    if (state.kind() == ComparisonState::Kind::ready)
        return changeSummary;
    return QString(noBreakSpace);
}

QString FileDiffView::windowCaption(const QString& title, const QString& subtitle)
{
    return comparisonWindowCaption(title, subtitle);
}

QString FileDiffView::reloadConfirmationMessage(const QStringList& dirtyFileNames)
{
    return ReloadConfirmation::message(dirtyFileNames);
}

QString FileDiffView::overwriteTitle(qsizetype fileCount)
{
    return fileCount == 1 ? QStringLiteral("Overwrite the changed file?") : QStringLiteral("Overwrite the changed files?");
}

QString FileDiffView::overwriteMessage(const QStringList& fileNames)
{
    // With "a.txt" and "b.txt" the text begins "a.txt and b.txt changed on disk since this
    // comparison read them"; with one name both pronouns turn to "it".
    const bool one = fileNames.size() == 1;
    return fileNames.join(QStringLiteral(" and ")) + QStringLiteral(" changed on disk since this comparison read ")
        + (one ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(". Saving replaces ")
        + (one ? QStringLiteral("it") : QStringLiteral("them"))
        + QStringLiteral(" with your edited text, and whatever was written there will be lost.");
}

std::optional<SaveEditsAction> FileDiffView::saveEditsAction(const SaveInputs& inputs, const Operations& operations)
{
    // Unsaved edits keep the record alive even when neither pane is editable any more, for
    // instance after a file became read-only, so that the edits can still be saved.
    if (!inputs.left.isEditable && !inputs.right.isEditable && !inputs.isOriginalLeftDirty
        && !inputs.isOriginalRightDirty)
        return std::nullopt;
    SaveEditsAction record;
    record.hasUnsavedEdits = inputs.isOriginalLeftDirty || inputs.isOriginalRightDirty;
    record.hasTwoUnsavedPanes = inputs.left.isDirty && inputs.right.isDirty;
    // An operation that is missing leaves its action empty instead of adding one that does
    // nothing; records() tests for that before it puts its own closures in place.
    if (operations.saveDirtyPanes)
        record.saveFocused = [save = operations.saveDirtyPanes] { save(); };
    if (operations.save) {
        // The left pane shows the original right file while swapped; each pane is saved when the
        // original it shows is dirty.
        const bool leftPaneDirty = inputs.isSwapped ? inputs.isOriginalRightDirty : inputs.isOriginalLeftDirty;
        // Example: the sides are swapped and just the original left file has edits. Then
        // leftPaneDirty is false and rightPaneDirty true, and one save goes to the right pane,
        // where that file is shown.
        const bool rightPaneDirty = inputs.isSwapped ? inputs.isOriginalLeftDirty : inputs.isOriginalRightDirty;
        // The dirty flags are copied when the record is made, so the action stands for that moment
        // and a newer record has to replace it once the edits change. The captured text goes to
        // the model before the first save.
        record.saveAll
            = [capture = operations.captureEditedText, save = operations.save, leftPaneDirty, rightPaneDirty] {
                  if (capture)
                      capture();
                  if (leftPaneDirty)
                      save(DiffPane::left, ChangedFileSave::refuse);
                  if (rightPaneDirty)
                      save(DiffPane::right, ChangedFileSave::refuse);
              };
    }
    // Tells whether there is a pane to save; the action below also needs the operation, so it can
    // be empty while this is true.
    record.canSaveAs = inputs.paneToSave.has_value();
    if (inputs.paneToSave && operations.saveSideAs)
        record.saveAs = [saveAs = operations.saveSideAs, pane = *inputs.paneToSave] { saveAs(pane); };
    return record;
}

std::optional<DiffApplyActions> FileDiffView::diffApplyActions(const ApplyInputs& inputs, const Operations& operations)
{
    // Applying a change writes into a pane, so there is no record until the comparison is ready
    // and at least one side can take edits. Whether the current change can go to a given side is
    // told separately by the two flags.
    if (!inputs.isReady || (!inputs.leftEditable && !inputs.rightEditable))
        return std::nullopt;
    DiffApplyActions record;
    record.canApplyLeft = inputs.canApplyLeft;
    record.canApplyRight = inputs.canApplyRight;
    if (operations.applyChange) {
        // The pane passed on is the one that receives the change, not the one it is taken from.
        record.applyLeft = [apply = operations.applyChange] { apply(DiffPane::left); };
        record.applyRight = [apply = operations.applyChange] { apply(DiffPane::right); };
    }
    return record;
}

// --- Construction --------------------------------------------------------------------------------

FileDiffView::FileDiffView(FileDiffViewModel& model, DiffSettings& settings, Options options, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , settings_(settings)
    , options_(std::move(options))
    , operations_(options_.operations
              ? *options_.operations
              : Operations::of(model, options_.panels ? *options_.panels : PanelRunner::standard()))
    , editors_(options_.editors ? options_.editors : &SplitComparisonEditorFactory::shared())
    , alerts_(options_.alerts ? options_.alerts : &AlertPresenter::standard())
    , workspace_(options_.workspace ? options_.workspace : &SystemWorkspace::shared())
{
    // Must be settled before ownSearch() is asked for the toolbar's hooks further down. Like the
    // initialisers above it reads options_, because the parameter has been moved from; for the
    // same reason options_ has to be declared in the class ahead of the members initialised from
    // it.
    if (!options_.search)
        options_.search = &model_.search();
    setObjectName(QStringLiteral("tavlon.diff.view"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* column = new QWidget(this);
    auto* main = new QVBoxLayout(column);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    // The column alone has a stretch factor, so it takes the extra width and the rail keeps its
    // own.
    row->addWidget(column, 1);

    // The file-history rail takes this place once a repository location is known.
    historyRail_ = new QWidget(this);
    historyRail_->setObjectName(QStringLiteral("tavlon.diff.historyRail"));
    historyRail_->hide();
    row->addWidget(historyRail_);

    // The find bar's place: the bar is made each time the search is shown, removed when hidden.
    findBar_ = new QWidget(column);
    findBar_->setObjectName(QStringLiteral("tavlon.diff.findBar"));
    auto* findBarLayout = new QVBoxLayout(findBar_);
    findBarLayout->setContentsMargins(0, 0, 0, 0);
    findBarLayout->setSpacing(0);
    findBar_->hide();
    findBarDivider_ = makeDivider(column);
    findBarDivider_->hide();
    main->addWidget(findBar_);
    main->addWidget(findBarDivider_);

    header_ = new ABHeaderRow({}, column);
    headerDivider_ = makeDivider(column);
    main->addWidget(header_);
    main->addWidget(headerDivider_);

    banner_ = new ShadedStrip(column);
    banner_->setObjectName(QStringLiteral("tavlon.diff.identicalBanner"));
    auto* bannerLayout = new QHBoxLayout(banner_);
    bannerLayout->setContentsMargins(0, 4, 0, 4);
    bannerLayout->setSpacing(6);
    bannerLayout->addStretch(1);
    bannerSymbol_ = new QLabel(banner_);
    bannerSymbol_->setPixmap(chromeSymbol(QStringLiteral("equal.circle.fill"), QColor(52, 199, 89), 14).pixmap(14, 14));
    bannerLayout->addWidget(bannerSymbol_);
    bannerText_ = new QLabel(banner_);
    QFont bannerFont = bannerText_->font();
    bannerFont.setPixelSize(12);
    bannerFont.setWeight(QFont::Medium);
    bannerText_->setFont(bannerFont);
    QPalette bannerPalette = bannerText_->palette();
    bannerPalette.setColor(QPalette::WindowText, chromeSecondaryText(this));
    bannerText_->setPalette(bannerPalette);
    bannerLayout->addWidget(bannerText_);
    bannerLayout->addStretch(1);
    bannerDivider_ = makeDivider(column);
    main->addWidget(banner_);
    main->addWidget(bannerDivider_);

    stateArea_ = new QStackedWidget(column);
    stateArea_->setObjectName(QStringLiteral("tavlon.diff.stateArea"));
    loadState_ = new LoadStateView(stateArea_);
    editorHolder_ = new QWidget(stateArea_);
    auto* holderLayout = new QVBoxLayout(editorHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    stateArea_->addWidget(loadState_);
    stateArea_->addWidget(editorHolder_);
    // The filter sees the area's resizes and centres the wrap notice again, which no layout does.
    stateArea_->installEventFilter(this);
    main->addWidget(stateArea_, 1);
    // A child of the stack but not one of its pages, so it floats over whichever page is current
    // and has to be placed and raised by hand. The read-only notice below works the same way.
    wrapNotice_ = new WrapNoticeBadge(stateArea_);
    // refreshWrapNotice() casts the widget's effect to this type without a check, so a different
    // effect here would break the fade.
    wrapNotice_->setGraphicsEffect(new QGraphicsOpacityEffect(wrapNotice_));
    wrapNotice_->hide();
    readOnlyNotice_ = new QLabel(stateArea_);
    readOnlyNotice_->setObjectName(QStringLiteral("tavlon.diff.readOnlyNotice"));
    readOnlyNotice_->setAttribute(Qt::WA_TransparentForMouseEvents);
    readOnlyNotice_->setAutoFillBackground(true);
    readOnlyNotice_->setBackgroundRole(QPalette::ToolTipBase);
    readOnlyNotice_->setForegroundRole(QPalette::ToolTipText);
    readOnlyNotice_->setFrameShape(QFrame::StyledPanel);
    readOnlyNotice_->setMargin(6);
    readOnlyNotice_->setWordWrap(true);
    readOnlyNotice_->hide();
    // Single-shot: starting it again while it runs begins the four seconds anew, so a later notice
    // gets its full time.
    readOnlyNoticeTimer_.setSingleShot(true);
    readOnlyNoticeTimer_.setInterval(4000);
    connect(&readOnlyNoticeTimer_, &QTimer::timeout, readOnlyNotice_, &QWidget::hide);

    bottomDivider_ = makeDivider(column);
    main->addWidget(bottomDivider_);
    bottomBar_ = new ShadedStrip(column);
    bottomBar_->setObjectName(QStringLiteral("tavlon.diff.bottomBar"));
    bottomBar_->setFixedHeight(30);
    auto* barLayout = new QHBoxLayout(bottomBar_);
    barLayout->setContentsMargins(18, 5, 18, 5);
    barLayout->setSpacing(10);
    main->addWidget(bottomBar_);

    ComparisonBottomBar::Hooks barHooks;
    barHooks.navigationOverride = options_.navigationOverride;
    barHooks.progressText = options_.progressText;
    barHooks.staging = options_.staging;
    // Goes through the view at each call, so the bar learns the editability of the pane as
    // displayed now, also after a swap.
    barHooks.isEditable = [this](DiffPane pane) { return editState(pane).isEditable; };
    barHooks.canApplyChange = operations_.canApplyChange;
    barHooks.applyChange = operations_.applyChange;
    barHooks.compareAgain = operations_.compareAgain;
    barHooks.setLanguageOverride = operations_.setLanguageOverride;
    barHooks.languages = options_.languages;
    barHooks.replaceSide = operations_.replaceSide;
    barHooks.selectNextChange = operations_.selectNextChange;
    barHooks.selectPreviousChange = operations_.selectPreviousChange;
    // Made without a parent; setBottomBarContent() gives it one and with that takes ownership.
    comparisonBottomBar_ = new ComparisonBottomBar(model_, settings_, std::move(barHooks));
    setBottomBarContent(comparisonBottomBar_);

    ComparisonToolbar::Hooks toolbarHooks;
    toolbarHooks.showsFileActions = options_.showsFileActions;
    // May be null when the search belongs to the host.
    toolbarHooks.search = ownSearch();
    toolbarHooks.toggleBlame = [this] { toggleBlame(); };
    toolbarHooks.workspace = workspace_;
    toolbar_ = new ComparisonToolbar(model_, settings_, std::move(toolbarHooks), this);
    toolbar_->hide(); // until the host places it

    // What the editor on screen shows, for the change steps and the layout switch.
    if (model_.keptTopLine())
        placedTopLineNonce_ = model_.keptTopLine()->nonce;
    // The view is passed as the key of this source, and the destructor clears it with the same
    // key, since the closure captures the view.
    model_.setVisibleLinesSource(
        [this]() -> std::optional<VisibleLines> {
            auto* viewport = dynamic_cast<ComparisonEditorViewport*>(editor_);
            // No answer unless the editor is really on screen: a hidden view, or one that shows
            // the load state, has no lines the user sees. An editor that does not implement the
            // viewport interface gives none either.
            if (!viewport || !isVisible() || stateArea_->currentWidget() != editorHolder_)
                return std::nullopt;
            return viewport->visibleLeftLines();
        },
        this);

    // Signals schedule a refresh rather than running one, so several changes in a row can be
    // served by a single pass.
    connect(&model_, &FileDiffViewModel::changed, this, &FileDiffView::scheduleRefresh);
    connect(&model_, &FileDiffViewModel::editFailed, this, &FileDiffView::reportEditFailure);
    connect(&model_, &FileDiffViewModel::interruptedSavesFound, this, &FileDiffView::reportInterruptedSaves);
    connect(&settings_, &DiffSettings::showsBlameChanged, this, &FileDiffView::scheduleRefresh);
    connect(&settings_, &DiffSettings::showsFileHistoryChanged, this, &FileDiffView::scheduleRefresh);
    // Runs at once, so that the widgets are filled before the view is shown. It publishes no
    // records here, because the view is not visible yet.
    refresh();
    // The model's first load, which may have come before this view, looked for them already; they
    // are shown once the view is in its window.
    QMetaObject::invokeMethod(this, &FileDiffView::reportInterruptedSaves, Qt::QueuedConnection);
}

FileDiffView::FileDiffView(FileDiffViewModel& model, DiffSettings& settings, QWidget* parent)
    : FileDiffView(model, settings, Options(), parent)
{
}

FileDiffView::~FileDiffView()
{
    // The source captured this view, so it has to be gone from the model before the view is.
    model_.clearVisibleLinesSource(this);
    withdrawRecords();
}

void FileDiffView::setBottomBarContent(QWidget* content)
{
    // The standard bar is deleted below when other content takes its place, so the pointer to it
    // is dropped first.
    if (bottomBarContent_ && bottomBarContent_ == comparisonBottomBar_ && content != comparisonBottomBar_)
        comparisonBottomBar_ = nullptr;
    // Setting the content that is already there keeps it; anything else is deleted, because the
    // strip owns its content. Null leaves the strip empty.
    if (bottomBarContent_ != content)
        delete bottomBarContent_;
    bottomBarContent_ = content;
    if (content) {
        content->setParent(bottomBar_);
        bottomBar_->layout()->addWidget(content);
        content->show();
    }
}

// --- Reading the model ---------------------------------------------------------------------------

FileDiffViewModel::PaneEditState FileDiffView::editState(DiffPane pane) const
{
    // The model answers per displayed pane (its files, flags and origins follow a swap).
    return model_.editState(pane);
}

PaneHeaderEdit FileDiffView::headerEdit(DiffPane pane) const
{
    const FileDiffViewModel::PaneEditState state = editState(pane);
    PaneHeaderEdit edit;
    // In the unified layout the header offers no editing, even for a file that the model would let
    // the user edit.
    edit.isEditable = state.isEditable && model_.viewMode() != DiffViewMode::unified;
    edit.isDirty = state.isDirty;
    edit.changedOnDisk = state.changedOnDisk;
    if (state.refusal)
        edit.refusal = state.refusal->message();
    // The closures are stored in the header and may be called late, so they hold a guarded pointer
    // and do nothing once the view has gone.
    const QPointer<FileDiffView> view(const_cast<FileDiffView*>(this));
    // The header's controls act on the file the header named when it was made: a swap's comparison
    // applied since (while its menu was open) shows that file in the other pane.
    const bool swapped = model_.arePanesSwapped();
    // Reads the view without testing it; each closure below tests it before calling this. Example:
    // made for the left pane and called after a swap was applied, it gives the right pane, where
    // the same file now stands.
    const auto fileShownThen = [view, pane, swapped] { return view->model_.paneShowingNow(pane, swapped); };
    if (operations_.save) {
        // "Save Anyway, Replacing Theirs": the user chose to replace what is on disk.
        edit.overwrite = [view, save = operations_.save, fileShownThen] {
            if (view)
                save(fileShownThen(), ChangedFileSave::replace);
        };
        // Unlike the overwrite above, this goes through the question when the file changed on
        // disk.
        edit.save = [view, fileShownThen] {
            if (view)
                view->saveAskingBeforeOverwrite({ fileShownThen() });
        };
    }
    if (!state.isDirty && state.changedOnDisk) {
        // A pane without edits whose file changed while the other side has edits: it is brought up
        // to date by reloading the comparison, which asks before discarding those edits.
        edit.discard = [view] {
            // Ends up in the confirmation of requestReload(), because the reload would also drop
            // the edits of the other side.
            if (view)
                view->requestReload();
        };
    } else if (operations_.revert) {
        edit.discard = [view, revert = operations_.revert, fileShownThen] {
            if (view)
                revert(fileShownThen());
        };
    }
    return edit;
}

std::pair<QString, QString> FileDiffView::paneTitles() const
{
    return model_.paneTitles();
}

bool FileDiffView::isIdentical() const
{
    return model_.isIdentical();
}

QString FileDiffView::changeSummary() const
{
    return model_.changeSummary();
}

std::optional<DiffPane> FileDiffView::emptySide() const
{
    return model_.emptySide();
}

// With unsaved edits the header stays even while a comparison loads or after it failed, so that
// its controls for saving and discarding remain within reach.
bool FileDiffView::showsHeader() const
{
    return model_.state().kind() == ComparisonState::Kind::ready || model_.isOriginalLeftDirty()
        || model_.isOriginalRightDirty();
}

QString FileDiffView::subtitleText() const
{
    return subtitle(model_.comparisonTitle(), model_.state(), changeSummary());
}

// Puts together the commands that this view offers at the moment. A record that is left out means
// the command does not apply. The flags inside are copies, so the set is built anew by
// publishRecords() after a refresh.
FocusedActionRecords FileDiffView::records() const
{
    FocusedActionRecords records;
    const bool isReady = model_.state().kind() == ComparisonState::Kind::ready;
    // The host's navigation takes precedence and is passed on even when this comparison has no
    // changes.
    if (options_.navigationOverride) {
        records.diffNavigation = options_.navigationOverride;
    } else if (model_.changeBlockCount() > 0) {
        // True lets the step wrap around at the end of the changes, after which the wrap notice
        // can appear.
        DiffNavigationActions navigation;
        if (operations_.selectNextChange)
            navigation.next = [next = operations_.selectNextChange] { next(true); };
        if (operations_.selectPreviousChange)
            navigation.previous = [previous = operations_.selectPreviousChange] { previous(true); };
        records.diffNavigation = navigation;
    }
    if (isReady && model_.canSwapSides())
        records.diffSwap = DiffSwapAction { operations_.swapSides };
    // This record is there in every state; without the operation its action stays empty.
    ReloadFromDiskAction reload { QStringLiteral("Reload Files from Disk"), {} };
    if (operations_.reloadFromDisk)
        reload.reload = [view = QPointer<FileDiffView>(const_cast<FileDiffView*>(this))] {
            if (view)
                view->requestReload();
        };
    records.reloadFromDisk = reload;
    // Set once the history lookup has succeeded, so the command appears some time after the view
    // does.
    if (history_) {
        records.fileHistory = FileHistoryAction { settings_.showsFileHistory(),
            [settings = &settings_] { settings->setShowsFileHistory(!settings->showsFileHistory()); } };
    }
    if (model_.isBlameAvailable()) {
        records.blame
            = BlameAction { settings_.showsBlame(), [view = QPointer<FileDiffView>(const_cast<FileDiffView*>(this))] {
                               if (view)
                                   view->toggleBlame();
                           } };
    }

    const FileDiffViewModel::PaneEditState left = editState(DiffPane::left);
    const FileDiffViewModel::PaneEditState right = editState(DiffPane::right);
    // Saving under another name: the focused pane, else the one with edits, else the only
    // editable one; a pane keeps it while it holds edits, also once its file went away.
    SaveInputs save { left, right, model_.isOriginalLeftDirty(), model_.isOriginalRightDirty(),
        model_.arePanesSwapped(), model_.paneToSave() };
    records.saveEdits = saveEditsAction(save, operations_);
    if (records.saveEdits) {
        // Save and Save Both Sides ask before writing over a file that changed on disk.
        const QPointer<FileDiffView> view(const_cast<FileDiffView*>(this));
        // Replaces the direct save by one that asks first. The panes are worked out when the
        // command runs, not now, so the choice follows whatever has the focus by then.
        if (records.saveEdits->saveFocused)
            records.saveEdits->saveFocused = [view] {
                if (view)
                    view->saveAskingBeforeOverwrite(view->model_.panesSavedByCommand());
            };
        // Both panes are passed whether they are dirty or not; those without edits are skipped
        // further on.
        if (records.saveEdits->saveAll)
            records.saveEdits->saveAll = [view] {
                if (view)
                    view->saveAskingBeforeOverwrite({ DiffPane::left, DiffPane::right });
            };
    }
    records.findActions = findCommands(ownSearch(), [] { return FindBar::keyWindowSelection().value_or(QString()); });
    const auto canApply
        = [this](DiffPane pane) { return operations_.canApplyChange && operations_.canApplyChange(pane); };
    records.diffApply = diffApplyActions(
        { isReady, left.isEditable, right.isEditable, canApply(DiffPane::left), canApply(DiffPane::right) },
        operations_);
    return records;
}

// --- Actions -------------------------------------------------------------------------------------

void FileDiffView::startLoadingIfNeeded()
{
    // Loads just for a model that is still waiting for its first comparison. One that already has
    // an alignment, or whose load was started before, is left alone.
    if (model_.state().kind() != ComparisonState::Kind::loading || model_.alignment() || model_.didStartLoading())
        return;
    // Set before the calls so that another show does not start a second load. The flag lives in
    // the model, so a further view of the same model sees it too.
    model_.setDidStartLoading(true);
    if (operations_.startMonitoring)
        operations_.startMonitoring();
    if (operations_.load)
        operations_.load();
}

void FileDiffView::requestReload()
{
    // Names the files with unsaved edits in their original order, whichever way the panes are
    // swapped. The list is empty when there is nothing to lose.
    QStringList names;
    if (model_.isOriginalLeftDirty())
        names.append(QFileInfo(pathOf(model_.originalLeftURL())).fileName());
    if (model_.isOriginalRightDirty())
        names.append(QFileInfo(pathOf(model_.originalRightURL())).fileName());
    // The operation runs from the confirmation's callback, possibly much later, so the view is
    // checked again before it is used.
    reloadConfirmation_.request(*alerts_, window(), names, [view = QPointer<FileDiffView>(this)] {
        if (view && view->operations_.reloadFromDisk)
            view->operations_.reloadFromDisk();
    });
}

void FileDiffView::saveAskingBeforeOverwrite(const std::vector<DiffPane>& panes)
{
    if (!operations_.save)
        return;
    // Writes the panes that hold edits, replacing a changed file only where the question named it.
    // The save reads each pane's text itself, off the main thread. The answer may come once a
    // swap's comparison was applied: each save is for the file its pane showed when asked.
    const bool swappedWhenAsked = model_.arePanesSwapped();
    // A file the question names is replaced only as it was when the question was put: another
    // program's write while it was up is refused, and the next save asks about it.
    using Replacing = std::vector<std::pair<DiffPane, FileSnapshot>>;
    // Runs either at once or from the answer to the alert. It uses the view directly, so the
    // alert's callback has to check that the view still exists before calling it.
    const auto write = [this, panes, swappedWhenAsked](const Replacing& replacing) {
        for (const DiffPane asked : panes) {
            // Example: the question was about the left pane, and a swap was applied while it was
            // open. The file now stands on the right, so the right pane is saved. The lookup in
            // `replacing` still goes by the pane as asked, because that is how the entries were
            // recorded.
            const DiffPane pane = model_.paneShowingNow(asked, swappedWhenAsked);
            // The edits may have been saved or reverted while the question was open.
            if (!model_.isDirty(pane))
                continue;
            const auto replaced = std::find_if(replacing.cbegin(), replacing.cend(),
                [asked](const auto& named) { return named.first == asked; });
            // A pane that the question did not name is saved with refuse, so a change on disk
            // noticed after the check below does not get overwritten.
            operations_.save(pane,
                replaced != replacing.cend() ? ChangedFileSave::replacing(replaced->second) : ChangedFileSave::refuse);
        }
    };
    QStringList changed;
    Replacing replacing;
    for (const DiffPane pane : panes) {
        // A file that is gone has nothing to write over: the save itself says why it cannot.
        const QString path = pathOf(model_.fileURL(pane));
        const QString name = QFileInfo(path).fileName();
        if (!model_.isDirty(pane) || !model_.changedOnDiskSinceRead(pane) || !QFileInfo::exists(path))
            continue;
        // The snapshot is taken before the alert opens; it marks the state of the file to which
        // the user's answer applies.
        replacing.emplace_back(pane, FileSnapshot(QUrl::fromLocalFile(path)));
        // A name that both panes share is listed once in the message, while each pane keeps its
        // own entry in `replacing`.
        if (!changed.contains(name))
            changed.append(name);
    }
    // No file needs a question, so the dirty panes are saved straight away, each with refuse.
    if (changed.isEmpty()) {
        write({});
        return;
    }
    // One question at a time: a save asked for while the alert is open is dropped, not queued.
    if (confirmingOverwrite_)
        return;
    confirmingOverwrite_ = true;
    Alert alert;
    alert.messageText = overwriteTitle(changed.size());
    alert.informativeText = overwriteMessage(changed);
    alert.buttons = { QStringLiteral("Overwrite"), QStringLiteral("Cancel") };
    alert.cancelButton = 1;
    alert.destructiveButton = 0;
    alert.objectName = overwriteAlertName;
    alerts_->open(alert, window(), [view = QPointer<FileDiffView>(this), write, replacing](int button) {
        if (!view)
            return;
        // Cleared for either answer, otherwise no later save could ask again.
        view->confirmingOverwrite_ = false;
        // Cancel writes nothing at all, not even a dirty pane whose file had not changed on disk.
        if (button == 0)
            write(replacing);
    });
}

void FileDiffView::toggleBlame()
{
    const bool wasShowing = settings_.showsBlame();
    if (settings_.showsBlame() != !wasShowing)
        settings_.setShowsBlame(!wasShowing);
    // Chosen by the value read before the setting was switched: blame that was showing is cleared,
    // blame that was hidden is loaded.
    const MenuAction& next = wasShowing ? operations_.clearBlame : operations_.loadBlame;
    if (next)
        next();
}

void FileDiffView::placeHistoryRail()
{
    auto context = std::dynamic_pointer_cast<FileHistoryContext>(history_);
    // A layout on the rail means it was filled before, so a second call adds nothing. A history
    // object of another type leaves the rail empty.
    if (!context || historyRail_->layout())
        return;
    auto* layout = new QHBoxLayout(historyRail_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* edge = new QFrame(historyRail_);
    edge->setFrameShape(QFrame::VLine);
    edge->setFrameShadow(QFrame::Plain);
    layout->addWidget(edge);
    // The rail marks the commits whose revisions the panes show, as they show them now.
    QPointer<FileDiffView> view(this);
    // The rail is given a function instead of fixed files, so it can ask again after a swap or a
    // reload; refresh() tells it when to.
    layout->addWidget(new FileHistoryRail(
        context,
        [view] {
            if (!view)
                return FileHistoryRail::Subject::merge();
            const FileDiffViewModel& model = view->model_;
            return FileHistoryRail::Subject { FileHistoryContext::Comparison {
                model.leftURL(), model.rightURL(), model.shownOrigins() } };
        },
        [settings = &settings_] { settings->setShowsFileHistory(false); }, historyRail_));
}

void FileDiffView::resolveHistory()
{
    if (!options_.historyProvider || didStartResolvingHistory_)
        return;
    // Set before the lookup starts, because the view may be hidden and shown again before the
    // answer comes. It stays set when no location is found, so the lookup is made once per view.
    didStartResolvingHistory_ = true;
    // The model outlives the view: the answer may come for a view that has gone.
    model_.resolveHistoryLocation([view = QPointer<FileDiffView>(this)] {
        if (!view || !view->model_.historyLocation())
            return;
        // The provider may return null; the toolbar is then told that there is no history, and the
        // rail stays without content.
        view->history_ = view->options_.historyProvider(*view->model_.historyLocation());
        view->toolbar_->setHasFileHistory(view->history_ != nullptr);
        view->placeHistoryRail();
        view->scheduleRefresh();
    });
}

// Gives an empty action for a file that does not exist. That is decided when the header is
// refreshed, not on the click. The action holds the workspace and the path but not the view, so it
// does not depend on the view's lifetime.
ChromeAction FileDiffView::revealAction(const QString& location) const
{
    const QString path = QFileInfo(pathOf(location)).absoluteFilePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    return [workspace = workspace_, path] { FileReveal::revealInFinder(*workspace, QUrl::fromLocalFile(path)); };
}

// --- Refreshing ----------------------------------------------------------------------------------

void FileDiffView::scheduleRefresh()
{
    scheduleCoalescedRefresh(this, refreshScheduled_, [this] { refresh(); });
}

void FileDiffView::setProgressText(const std::optional<QString>& text)
{
    options_.progressText = text;
    comparisonBottomBar_->setProgressText(text);
}

void FileDiffView::refresh()
{
    // Cleared first, so that a change signalled while the widgets are being updated can schedule
    // another refresh.
    refreshScheduled_ = false;
    refreshHeader();
    const bool identical = isIdentical();
    bannerText_->setText(model_.identicalText());
    banner_->setVisible(identical);
    bannerDivider_->setVisible(identical);
    refreshStateArea();
    refreshWrapNotice();
    const bool ready = model_.state().kind() == ComparisonState::Kind::ready;
    bottomDivider_->setVisible(ready);
    bottomBar_->setVisible(ready);
    historyRail_->setVisible(history_ && settings_.showsFileHistory());
    if (auto* rail = historyRail_->findChild<FileHistoryRail*>())
        rail->subjectChanged(); // a swap or a reload puts other files on the sides the marks name
    refreshFindBar();
    setWindowTitle(windowCaption(model_.session().title(), subtitleText()));
    // A hidden view must not offer commands; showEvent() publishes them when it appears.
    if (isVisible())
        publishRecords();
}

FindBar* FileDiffView::findBar() const
{
    return shownFindBar_.data();
}

// Null when the search is run from outside this view, either by the host's options or by the
// model. The view then shows no find bar of its own.
FindCommandSource* FileDiffView::ownSearch() const
{
    if (options_.searchIsExternal || model_.externalSearch())
        return nullptr;
    return options_.search;
}

void FileDiffView::refreshFindBar()
{
    // Gives null for a missing source and also for one that is not a SearchController; in both
    // cases the bar is hidden.
    auto* controller = dynamic_cast<SearchController*>(ownSearch());
    const bool shown = controller && controller->isPresented();
    // The bar is made and deleted at the change between shown and hidden. While the state stays
    // the same, a refresh leaves the bar and what the user typed in it alone.
    if (shown && !shownFindBar_) {
        shownFindBar_ = new FindBar(*controller, findBar_);
        findBar_->layout()->addWidget(shownFindBar_);
    } else if (!shown && shownFindBar_) {
        // The keyboard focus leaves with the bar: it goes back to the panes.
        const bool hadFocus = shownFindBar_->isAncestorOf(QApplication::focusWidget());
        // The focus was looked up beforehand, since Qt takes it away from a widget that is
        // destroyed.
        delete shownFindBar_.data();
        if (hadFocus && editor_)
            editor_->setFocus(Qt::OtherFocusReason);
    }
    findBar_->setVisible(shown);
    findBarDivider_->setVisible(shown);
}

void FileDiffView::refreshHeader()
{
    const bool shown = showsHeader();
    header_->setVisible(shown);
    headerDivider_->setVisible(shown);
    // The content of a hidden header is left as it was; it is written anew by the refresh that
    // shows it.
    if (!shown)
        return;
    ABHeaderRow::Content content;
    std::tie(content.leftName, content.rightName) = paneTitles();
    content.leftPath = pathOf(model_.leftURL());
    content.rightPath = pathOf(model_.rightURL());
    content.icon = QStringLiteral("doc.text");
    if (model_.canSwapSides() && operations_.swapSides)
        content.onSwap = operations_.swapSides;
    content.onRevealLeft = revealAction(model_.leftURL());
    content.onRevealRight = revealAction(model_.rightURL());
    content.leftEdit = headerEdit(DiffPane::left);
    content.rightEdit = headerEdit(DiffPane::right);
    // The empty stand-in for a side that does not exist has nothing to show or reveal.
    if (model_.origin(DiffPane::left) == SideOrigin::placeholder) {
        // Overrides what was set above, so this has to come after the actions and edit states are
        // filled in.
        content.onRevealLeft = {};
        content.leftEdit = {};
        content.leftPath.reset();
    }
    if (model_.origin(DiffPane::right) == SideOrigin::placeholder) {
        content.onRevealRight = {};
        content.rightEdit = {};
        content.rightPath.reset();
    }
    content.emptySide = emptySide();
    content.trailingReserved = 10;
    header_->setContent(std::move(content));
}

void FileDiffView::refreshStateArea()
{
    // The editor is hidden here, not deleted, so a reload that ends in the same layout finds it
    // again.
    if (model_.state().kind() != ComparisonState::Kind::ready) {
        loadState_->setState(model_.state(), model_.showsProgress());
        stateArea_->setCurrentWidget(loadState_);
        return;
    }
    const DiffViewMode mode = model_.viewMode();
    // The editor is built when the comparison is first ready, and again when the layout changes.
    // Other refreshes keep it, as a new one would lose its scroll position and focus.
    if (!editor_ || editorMode_ != mode) {
        delete editor_;
        editor_ = editors_->makeEditor(model_, settings_, mode, editorHolder_);
        editorHolder_->layout()->addWidget(editor_);
        if (options_.commenting) {
            // The editor can be the split view itself or a container with the split view inside;
            // both are tried, and an editor without one gets no review context.
            auto* split = qobject_cast<DiffSplitView*>(editor_);
            if (!split)
                split = editor_->findChild<DiffSplitView*>();
            if (split)
                split->setReviewContext(options_.commenting);
        }
        editorMode_ = mode;
    }
    stateArea_->setCurrentWidget(editorHolder_);
    // A switch of layout keeps the line the user had at the top.
    if (const auto& kept = model_.keptTopLine(); kept && kept->nonce != placedTopLineNonce_) {
        // The nonce marks the request as done, so the next refresh does not scroll the user back.
        // The constructor does the same with a request that is older than the view.
        placedTopLineNonce_ = kept->nonce;
        if (auto* viewport = dynamic_cast<ComparisonEditorViewport*>(editor_))
            viewport->placeLeftLineAtTop(kept->line);
    }
    // After the editor may have been replaced, so that the new panes are watched too.
    watchPaneKeys();
}

void FileDiffView::refreshWrapNotice()
{
    const auto& notice = model_.navigationWrapNotice();
    const bool wasShown = wrapNotice_->isVisible();
    if (notice)
        wrapNotice_->setAccessibleName(*notice);
    // A fade starts only when the notice comes or goes; a refresh in between changes at most its
    // accessible name.
    if (bool(notice) == wasShown)
        return;
    auto* effect = static_cast<QGraphicsOpacityEffect*>(wrapNotice_->graphicsEffect());
    if (notice) {
        // The notice is moved before it is shown, so it does not appear at an old position first.
        placeWrapNotice();
        wrapNotice_->show();
        wrapNotice_->raise();
    }
    auto* fade = new QVariantAnimation(wrapNotice_);
    fade->setDuration(180);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setStartValue(notice ? 0.0 : 1.0);
    fade->setEndValue(notice ? 1.0 : 0.0);
    connect(fade, &QVariantAnimation::valueChanged, effect,
        [effect](const QVariant& value) { effect->setOpacity(value.toReal()); });
    if (!notice)
        connect(fade, &QVariantAnimation::finished, wrapNotice_, [this] {
            // The notice may have come back during the 180 milliseconds of the fade; then it has
            // to stay visible.
            if (!model_.navigationWrapNotice())
                wrapNotice_->hide();
        });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void FileDiffView::placeWrapNotice()
{
    const QRect area = stateArea_->rect();
    wrapNotice_->move(area.center() - QPoint(wrapNotice_->width() / 2, wrapNotice_->height() / 2));
}

bool FileDiffView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == stateArea_ && event->type() == QEvent::Resize)
        placeWrapNotice();
    // The result is not used, so the key goes on to the pane after the notice is shown. The state
    // area is watched as well, but its name is not that of a pane, so its keys are ignored.
    if (event->type() == QEvent::KeyPress)
        explainsRefusedKey(watched, event);
    return QWidget::eventFilter(watched, event);
}

// --- Failures and refusals -----------------------------------------------------------------------

void FileDiffView::reportEditFailure(DiffPane pane, const QString& message)
{
    // Messages are queued because several can arrive while an alert is open. If none is, showing
    // starts here; otherwise the answer to the open one brings up the next.
    editFailures_.append({ pane, message, true });
    if (!showingEditFailure_)
        showNextEditFailure();
}

void FileDiffView::reportInterruptedSaves()
{
    // The notices are taken out of the model, so they are not reported twice. They carry false, as
    // they are not failures of a save just made, and so offer no saving under a new name.
    for (FileDiffViewModel::InterruptedSaveNotice& notice : model_.takeInterruptedSaveNotices())
        editFailures_.append({ notice.pane, std::move(notice.message), false });
    if (!showingEditFailure_)
        showNextEditFailure();
}

// Shows one message and is called again from its answer until the queue is empty.
// showingEditFailure_ stays true in between, which keeps new messages in the queue.
void FileDiffView::showNextEditFailure()
{
    if (editFailures_.isEmpty()) {
        showingEditFailure_ = false;
        return;
    }
    showingEditFailure_ = true;
    const auto [pane, message, isFailure] = editFailures_.takeFirst();
    // Text that the file's encoding cannot hold can still be kept: under a new name, in UTF-8.
    const bool offersSaveAs = isFailure && operations_.saveSideAs && !model_.fitsFileEncoding(pane);
    Alert alert;
    alert.messageText = message;
    // The button's position is its meaning in the callback: 0 is Save As in the first list and OK
    // in the second, hence the test of offersSaveAs there.
    alert.buttons = offersSaveAs ? QStringList { QStringLiteral("Save As\u2026"), QStringLiteral("Cancel") }
                                 : QStringList { QStringLiteral("OK") };
    alert.cancelButton = offersSaveAs ? 1 : 0;
    alerts_->open(alert, window(), [view = QPointer<FileDiffView>(this), pane, offersSaveAs](int button) {
        if (!view)
            return;
        if (offersSaveAs && button == 0)
            view->operations_.saveSideAs(pane);
        view->showNextEditFailure();
    });
}

void FileDiffView::watchPaneKeys()
{
    if (!editor_)
        return;
    // A layout may lack one of these panes; it is then passed over.
    for (const QString& name : { leftPaneName, rightPaneName }) {
        if (QWidget* pane = editor_->findChild<QWidget*>(name))
            pane->installEventFilter(this); // installing again only moves the filter to the front
    }
}

// Shows why a pane refuses a key that would change its text, and returns whether it did. The
// checks run from cheap to costly, since this is called for each key pressed in a pane.
bool FileDiffView::explainsRefusedKey(QObject* watched, QEvent* event)
{
    const QString name = watched->objectName();
    if (name != leftPaneName && name != rightPaneName)
        return false;
    // The cast holds because eventFilter() calls this for key presses alone.
    if (!isEditingKey(static_cast<QKeyEvent*>(event)))
        return false;
    // A pane that takes edits refuses no key (and typing asks no more of the file system).
    if (const auto* text = qobject_cast<const DiffTextView*>(watched); text && text->isEditable())
        return false;
    const DiffPane pane = name == leftPaneName ? DiffPane::left : DiffPane::right;
    const FileDiffViewModel::PaneEditState state = model_.editState(pane);
    if (state.isEditable || !state.refusal)
        return false;
    // Once per file: the header's lock keeps saying it for as long as the comparison is open.
    const QString file = model_.fileURL(pane);
    // Goes by file and not by pane, so a swap does not bring up the same explanation a second
    // time.
    if (explainedRefusals_.contains(file))
        return false;
    explainedRefusals_.append(file);
    showReadOnlyNotice(static_cast<QWidget*>(watched), state.refusal->message());
    return true;
}

void FileDiffView::showReadOnlyNotice(QWidget* paneView, const QString& message)
{
    readOnlyNotice_->setText(message);
    // As wide as its text, but never wider than the pane it speaks for: a longer text wraps.
    const QMargins margins = readOnlyNotice_->contentsMargins();
    // What the label needs around its text: its contents margins, and its margin of 6 on both
    // sides.
    const int chrome = margins.left() + margins.right() + 2 * readOnlyNotice_->margin();
    const int natural = readOnlyNotice_->fontMetrics().horizontalAdvance(message) + chrome + 2;
    // For a pane 600 wide in an area of 1200 this gives 584. For a pane 50 wide the result would
    // be 34, so the lower bound of 80 beyond the margins applies instead.
    const int room = std::max(chrome + 80, std::min(paneView->width(), stateArea_->width()) - 16);
    const int width = std::min(natural, room);
    readOnlyNotice_->resize(width, readOnlyNotice_->heightForWidth(width));
    // Near the top of the pane that refused the key, centred over it.
    const QPoint paneTop = paneView->mapTo(stateArea_, QPoint(paneView->width() / 2, 0));
    // Example: a notice 300 wide over a pane centred at 100 would start at -50 and is moved to 0.
    // The inner max keeps the upper bound from falling below 0 when the notice is wider than the
    // area, which std::clamp does not allow.
    const int x = std::clamp(
        paneTop.x() - readOnlyNotice_->width() / 2, 0, std::max(0, stateArea_->width() - readOnlyNotice_->width()));
    readOnlyNotice_->move(x, paneTop.y() + 12);
    readOnlyNotice_->show();
    readOnlyNotice_->raise();
    readOnlyNoticeTimer_.start();
}

// --- Publishing ----------------------------------------------------------------------------------

void FileDiffView::publishRecords()
{
    FocusedActions& registry = FocusedActions::of(this);
    // The registry found for the view can change, for example when the view moves to another
    // window. The old one must then drop its records, or it would go on offering them.
    if (publishedTo_ && publishedTo_.data() != &registry)
        publishedTo_->withdraw(this);
    publishedTo_ = &registry;
    FocusedActionRecords published = records();
    // The host changes the finished set last, so its amendments are not overwritten here.
    if (options_.amendRecords)
        options_.amendRecords(published);
    registry.publish(this, std::move(published));
}

void FileDiffView::withdrawRecords()
{
    // Can be called more than once, as on hiding and then on destruction: the pointer is cleared
    // afterwards, so the second call does nothing.
    if (publishedTo_)
        publishedTo_->withdraw(this);
    publishedTo_ = nullptr;
}

void FileDiffView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs at every show; the first load and the history lookup each guard themselves against a
    // second start.
    startLoadingIfNeeded();
    resolveHistory();
    // Blame is one setting for every comparison, switched from whichever is in front: one that was
    // out of sight meanwhile loads or drops its blame as it shows, so that it shows what the
    // View menu and the toolbar say.
    if (settings_.showsBlame())
        model_.loadBlame();
    else if (model_.isLoadingBlame() || model_.leftBlame() || model_.rightBlame())
        model_.clearBlame();
    // Comes last, so that the records reflect the load and the blame started or dropped above.
    publishRecords();
}

void FileDiffView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // From here on the commands no longer reach this view; the next show publishes them again.
    withdrawRecords();
}

} // namespace tavlon
