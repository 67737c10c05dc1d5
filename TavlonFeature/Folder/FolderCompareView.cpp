/*
 * Shows the comparison of two folders as a filter bar, a stacked area with the table or a message
 * page, and a bottom bar with counts and progress. The view model holds the data: its changed
 * signal names a field, and only the parts that show that field are refreshed, while sorting,
 * opening and revealing go back to the model as calls. The selection in the table decides which
 * paths the reveal controls offer. Showing the view starts the model and publishes a rescan
 * action; hiding or destroying the view withdraws it.
 */
#include "Folder/FolderCompareView.h"

#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/WindowCaption.h"
#include "Chrome/MenuActionRecords.h"
#include "Comparison/RevealActions.h"
#include "Comparison/RevealMenu.h"
#include "Chrome/SymbolIcon.h"
#include "Folder/FolderCompareViewModel.h"
#include "Folder/FolderFilterBar.h"
#include "Folder/FolderStatusPalette.h"
#include "Folder/FolderTableChrome.h"
#include "Folder/FolderTableDelegate.h"
#include "Folder/FolderTableModel.h"
#include "Support/PlaceholderPage.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {
namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

// Changes a copy of the label's palette and sets it back, so the label's other colours stay as
// they were.
void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
}

using Kind = FolderCompareViewModel::State::Kind;

} // namespace

FolderCompareView::FolderCompareView(
    FolderCompareViewModel& model, DiffSettings& settings, Workspace& workspace, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , settings_(settings)
    , workspace_(workspace)
{
    setObjectName(QStringLiteral("tavlon.folder.view"));
    setWindowTitle(comparisonWindowCaption(model.session().title(), QStringLiteral("\u00a0")));

    // The toolbar row: reveal controls for the first target, a menu over all of them.
    toolbar_ = new QWidget(this);
    toolbar_->setObjectName(QStringLiteral("tavlon.folder.toolbar"));
    auto* toolbarLayout = new QHBoxLayout(toolbar_);
    toolbarLayout->setContentsMargins(8, 2, 8, 2);
    toolbarLayout->addStretch(1);
    // The table is not made yet, so this gives just the two root folders; refreshRows at the end
    // of the constructor asks again.
    const QList<RevealTarget> targets = revealTargets();
    revealActions_ = new RevealActions(targets.front(), true, settings_, workspace_, toolbar_);
    revealMenu_ = new RevealMenu(targets, settings_, workspace_, toolbar_);
    toolbarLayout->addWidget(revealActions_);
    toolbarLayout->addWidget(revealMenu_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    filterBar_ = new FolderFilterBar(model_, this);
    layout->addWidget(filterBar_);
    layout->addWidget(divider(this));

    area_ = new QStackedWidget(this);
    area_->setObjectName(QStringLiteral("tavlon.folder.area"));
    auto* spinner = new QProgressBar;
    // An empty range turns the bar into Qt's busy indicator, as the loading page has no total to
    // measure against.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    loading_ = makePlaceholder(QStringLiteral("tavlon.folder.loading"), QIcon(), QString(), QStringLiteral("Scanning folders…"));
    // Relies on the placeholder page having a QVBoxLayout; index 1 puts the spinner after the
    // layout's first item.
    qobject_cast<QVBoxLayout*>(loading_->layout())->insertWidget(1, spinner, 0, Qt::AlignHCenter);
    empty_ = makePlaceholder(QStringLiteral("tavlon.folder.empty"), symbolIcon(QStringLiteral("folder"), this),
        QStringLiteral("Nothing to compare"), QStringLiteral("Both folders are empty after applying ignore rules."));
    // The page's detail label comes back in failedMessage_, which refreshArea fills with the
    // model's message and applyTheme colours.
    failed_ = makePlaceholder(QStringLiteral("tavlon.folder.failed"), symbolIcon(QStringLiteral("xmark.octagon"), this),
        QStringLiteral("Couldn\u2019t scan the folders"), QString(), &failedMessage_);

    table_ = new FolderTableChrome(area_);
    table_->setObjectName(QStringLiteral("tavlon.folder.table"));
    tableModel_ = new FolderTableModel(table_);
    table_->setModel(tableModel_);
    table_->setItemDelegate(new FolderTableDelegate(table_));
    QHeaderView* header = table_->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setMinimumSectionSize(90);
    header->resizeSection(FolderTableModel::nameColumn, 320);
    header->resizeSection(FolderTableModel::statusColumn, 120);
    header->resizeSection(FolderTableModel::leftColumn, 150);
    header->resizeSection(FolderTableModel::rightColumn, 150);
    // The name column takes the width the others leave: with their initial 120 + 150 + 150 = 420,
    // a 900-pixel header gives it 480. The last section must not stretch as well, hence the
    // setting above.
    header->setSectionResizeMode(FolderTableModel::nameColumn, QHeaderView::Stretch);
    // The initial order (name, ascending) is shown but never sent to the model.
    header->setSortIndicator(FolderTableModel::nameColumn, Qt::AscendingOrder);
    // Connected only after the indicator was set, because setting it emits this signal too and
    // would call applySortOrder during construction.
    connect(header, &QHeaderView::sortIndicatorChanged, this, &FolderCompareView::applySortOrder);
    table_->fillRowMenu = [this](QMenu& menu, const QString& id) { fillRowMenu(menu, id); };
    table_->openRow = [this](const QString& id) { openRow(id); };
    // Must come after setModel, which gives the table a new selection model; a connection to an
    // earlier one would miss the changes.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &FolderCompareView::refreshReveal);

    area_->addWidget(loading_);
    area_->addWidget(table_);
    area_->addWidget(empty_);
    area_->addWidget(failed_);
    layout->addWidget(area_, 1);
    layout->addWidget(divider(this));
    bottomBar_ = makeBottomBar();
    layout->addWidget(bottomBar_);

    connect(&model_, &FolderCompareViewModel::changed, this, [this](FolderCompareViewModel::Field field) {
        using Field = FolderCompareViewModel::Field;
        switch (field) {
        // The bottom bar depends on the state as well: "Scan complete" shows only in the ready
        // state.
        case Field::state: refreshArea(); refreshBottomBar(); break;
        case Field::rows: refreshRows(); break;
        case Field::summary:
        case Field::isScanning:
        case Field::resolvedCount:
        case Field::totalPairs: refreshBottomBar(); break;
        case Field::filter:
        case Field::searchText:
        case Field::applyExclusions:
        case Field::excludedCount: filterBar_->refresh(); break;
        default: break;
        }
    });
    // The signal reports only later changes, so what the model holds already is pulled in once
    // here.
    refreshRows();
    refreshArea();
    refreshBottomBar();
    applyTheme();
}

// hideEvent of this class can't be reached from the base class's destructor, so the records are
// withdrawn here while the view is still whole.
FolderCompareView::~FolderCompareView() { withdrawRecords(); }

QWidget* FolderCompareView::makePlaceholder(
    const QString& objectName, const QIcon& icon, const QString& title, const QString& detail, QLabel** detailLabel)
{
    // The page is made as a child of area_, so the stack must exist before the first call.
    QWidget* page = makePlaceholderPage(area_, objectName, icon, title, detail, detailLabel);
    page->setAutoFillBackground(true);
    return page;
}

QWidget* FolderCompareView::makeBottomBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("tavlon.folder.bottomBar"));
    bar->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(12);
    QFont caption = bar->font();
    // One point smaller than the inherited font but at least 7: 13 becomes 12 and 7.5 becomes 7. A
    // font sized in pixels reports −1 and also ends at 7.
    caption.setPointSizeF(qMax(7.0, caption.pointSizeF() - 1));
    bar->setFont(caption);
    auto* summary = new QWidget(bar);
    summary->setObjectName(QStringLiteral("tavlon.folder.summary"));
    auto* summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(0, 0, 0, 0);
    summaryRow->setSpacing(10);
    // The order must match the arrays in refreshBottomBar, which finds each label by its index in
    // counts_.
    for (const QString name : {"added", "removed", "modified", "unreadable"}) {
        auto* label = new QLabel(summary);
        label->setObjectName(QStringLiteral("tavlon.folder.count.") + name);
        summaryRow->addWidget(label);
        counts_.push_back(label);
    }
    identical_ = new QLabel(QStringLiteral("Folders are identical"), summary);
    identical_->setObjectName(QStringLiteral("tavlon.folder.identical"));
    summaryRow->addWidget(identical_);
    row->addWidget(summary);
    row->addStretch(1);

    progress_ = new QWidget(bar);
    progress_->setObjectName(QStringLiteral("tavlon.folder.progress"));
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(6);
    progressBar_ = new QProgressBar(progress_);
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedWidth(90);
    progressBar_->setMaximumHeight(8);
    progressText_ = new QLabel(progress_);
    progressText_->setObjectName(QStringLiteral("tavlon.folder.progressText"));
    progressRow->addWidget(progressBar_);
    progressRow->addWidget(progressText_);
    row->addWidget(progress_);
    complete_ = new QLabel(QStringLiteral("Scan complete"), bar);
    complete_->setObjectName(QStringLiteral("tavlon.folder.scanComplete"));
    row->addWidget(complete_);
    return bar;
}

void FolderCompareView::refreshArea()
{
    const auto& state = model_.state();
    switch (state.kind) {
    case Kind::loading: area_->setCurrentWidget(loading_); break;
    case Kind::ready: area_->setCurrentWidget(table_); break;
    case Kind::empty: area_->setCurrentWidget(empty_); break;
    case Kind::failed:
        failedMessage_->setText(state.message);
        area_->setCurrentWidget(failed_);
        break;
    }
}

void FolderCompareView::refreshRows()
{
    // New rows can drop or change the selected one, so the reveal targets are worked out again
    // after the table has them.
    tableModel_->setRows(model_.rows());
    refreshReveal();
}

void FolderCompareView::refreshBottomBar()
{
    const RollupCounts& summary = model_.summary();
    const int values[] = {summary.added, summary.removed, summary.modified, summary.errors};
    const char* words[] = {"added", "removed", "modified", "unreadable"};
    const DynamicColor colours[] = {FolderStatusPalette::added(), FolderStatusPalette::removed(),
        FolderStatusPalette::modified(), FolderStatusPalette::unreadable()};
    bool any = false;
    // Each index joins a value, a word, a colour and a label. With 3 added and 0 removed, the
    // first label reads "3 added" and the second is hidden.
    for (int i = 0; i < 4; ++i) {
        counts_[i]->setVisible(values[i] > 0);
        counts_[i]->setText(QStringLiteral("%1 %2").arg(values[i]).arg(QLatin1String(words[i])));
        setTextColour(counts_[i], colours[i].current());
        any = any || values[i] > 0;
    }
    // Held back during a scan, when counts of zero may just mean that the differences are not
    // found yet.
    identical_->setVisible(!any && !model_.isScanning());
    setTextColour(identical_, ThemePalette::shared().secondaryText.current());
    progress_->setVisible(model_.isScanning());
    // The bar runs from 0 to 1000, so the model's fraction is scaled up and cut to a whole number:
    // 0.2567 gives 256.
    progressBar_->setValue(static_cast<int>(model_.progress() * 1000));
    progressText_->setText(QStringLiteral("%1 / %2").arg(model_.resolvedCount()).arg(model_.totalPairs()));
    setTextColour(progressText_, ThemePalette::shared().secondaryText.current());
    // Not scanning is not enough: a failed scan or a pair of empty folders has no table to call
    // complete.
    complete_->setVisible(!model_.isScanning() && model_.state().kind == Kind::ready);
    setTextColour(complete_, FolderStatusPalette::complete().current());
}

QStringList FolderCompareView::selectedIDs() const
{
    QStringList ids;
    if (!table_->selectionModel())
        return ids;
    // selectedRows gives one index for each fully selected row, so an id isn't repeated for its
    // columns.
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        ids << table_->idAt(index);
    return ids;
}

QList<RevealTarget> FolderCompareView::revealTargets() const
{
    QList<RevealTarget> targets;
    const QStringList selected = table_ ? selectedIDs() : QStringList();
    // With no selection or several rows, only the root folders are offered. One row present on
    // both sides gives four targets, its left and right paths before the two roots; a one-sided
    // row gives three.
    if (selected.size() == 1) {
        if (const FolderRow* row = findRow(selected.front(), model_.rows())) {
            // A row is a directory when it has a list of children, even an empty one.
            const bool directory = row->children.has_value();
            if (FolderCompareViewModel::isOneSided(*row)) {
                targets << RevealTarget::forPath(QStringLiteral("Selected"), model_.url(*row), directory);
            } else {
                targets << RevealTarget::forPath(QStringLiteral("Selected (Left)"), model_.leftURL(*row), directory);
                targets << RevealTarget::forPath(QStringLiteral("Selected (Right)"), model_.rightURL(*row), directory);
            }
        }
    }
    // The roots are added in every case, so the list is never empty and callers may take its
    // front; they come last so that a selected row is the first target.
    targets << RevealTarget::forPath(QStringLiteral("Left Folder"), model_.leftRoot(), true);
    targets << RevealTarget::forPath(QStringLiteral("Right Folder"), model_.rightRoot(), true);
    return targets;
}

void FolderCompareView::refreshReveal()
{
    const QList<RevealTarget> targets = revealTargets();
    revealActions_->setTarget(targets.front());
    revealMenu_->setTargets(targets);
}

void FolderCompareView::applySortOrder(int column, Qt::SortOrder order)
{
    FolderSort sort;
    sort.ascending = order == Qt::AscendingOrder;
    switch (column) {
    case FolderTableModel::statusColumn: sort.field = FolderSortField::status; break;
    case FolderTableModel::leftColumn: sort.field = FolderSortField::leftSize; break;
    case FolderTableModel::rightColumn: sort.field = FolderSortField::rightSize; break;
    // The name column and any column without a case of its own sort by name.
    default: sort.field = FolderSortField::name; break;
    }
    model_.setSort(sort);
}

void FolderCompareView::fillRowMenu(QMenu& menu, const QString& id)
{
    const FolderRow* found = findRow(id, model_.rows());
    if (!found)
        return;
    // The actions below keep their own copy of the row, since the model's rows can be replaced
    // while the menu is open and the found pointer would then no longer hold.
    const FolderRow row = *found;
    if (FolderCompareViewModel::canOpenPair(row))
        menu.addAction(QStringLiteral("Compare File"), this, [this, row] { model_.openPair(row); });
    if (FolderCompareViewModel::isOneSided(row))
        menu.addAction(QStringLiteral("Show in File Manager"), this, [this, row] { model_.reveal(row); });
}

void FolderCompareView::openRow(const QString& id)
{
    // The id is looked up in the present rows, so one that has gone since, or a row that can't be
    // opened as a pair, does nothing.
    const FolderRow* row = findRow(id, model_.rows());
    if (row && FolderCompareViewModel::canOpenPair(*row))
        model_.openPair(*row);
}

void FolderCompareView::setThemeGeneration(qint64 generation)
{
    // The table is told the new generation itself; the bars and the failure text take their
    // colours from applyTheme.
    table_->setThemeGeneration(generation);
    applyTheme();
}

void FolderCompareView::applyTheme()
{
    const ThemePalette& theme = ThemePalette::shared();
    // Only child widgets get a palette here. Setting this view's own could send a PaletteChange
    // back to changeEvent, which calls this method.
    QPalette shaded = bottomBar_->palette();
    shaded.setColor(QPalette::Window, theme.shadedBackground.current());
    bottomBar_->setPalette(shaded);
    filterBar_->applyTheme();
    // The label colours are resolved when they are set, so the bar is refreshed to take them from
    // the new theme.
    refreshBottomBar();
    setTextColour(failedMessage_, theme.secondaryText.current());
}

void FolderCompareView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A palette change that comes before the filter bar is made is passed over; the constructor
    // ends with applyTheme anyway.
    if (event->type() == QEvent::PaletteChange && filterBar_)
        applyTheme();
}

void FolderCompareView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Reached on each show, not just the first, so start has to bear repeated calls.
    model_.start();
    publishRecords();
}

void FolderCompareView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    withdrawRecords();
}

void FolderCompareView::publishRecords()
{
    FocusedActions& registry = FocusedActions::of(this);
    // The registry found for the view can differ from the one used last time; the old one gives up
    // the records first, so they never stand in both.
    if (publishedTo_ && publishedTo_.data() != &registry)
        publishedTo_->withdraw(this);
    publishedTo_ = &registry;
    FocusedActionRecords records;
    // The action holds the model rather than the view, so the model must live as long as the
    // record is published.
    records.reloadFromDisk = ReloadFromDiskAction {QStringLiteral("Rescan Folders"), [model = &model_] { model->rescan(); }};
    registry.publish(this, std::move(records));
}

void FolderCompareView::withdrawRecords()
{
    if (publishedTo_)
        publishedTo_->withdraw(this);
    // Cleared so that a second call, such as the destructor's after a hide, finds nothing to
    // withdraw.
    publishedTo_ = nullptr;
}

} // namespace tavlon
