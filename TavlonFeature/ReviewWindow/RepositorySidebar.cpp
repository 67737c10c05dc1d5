/*
 * Shows a repository's tracked files in a filterable list and keeps that list in step with the
 * review model. Data comes from the model: its signals lead to refreshRows, refresh or
 * applySelection, which fill the row model, the page state and the selection. User actions go the
 * other way, as selecting, toggling, filtering and opening call the review model, and the widgets
 * follow from the signals it sends back. The shared flag applyingSelection_ separates the two
 * directions, so a selection set by code isn't reported as the user's choice. Names are passed
 * through GitPathBytes::shown for display, while lookups and model calls use the ids and paths as
 * stored.
 */
#include "ReviewWindow/RepositorySidebar.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolButton>

#include "Chrome/ChromeSymbol.h"
#include "Chrome/ChromeWidgetParts.h"
#include "Chrome/MiddleElidedLabel.h"
#include "Chrome/SymbolIcon.h"
#include "Git/GitPathBytes.h"
#include "Reveal/FileReveal.h"
#include "Review/GitReviewViewModel.h"
#include "Chrome/ReviewChrome.h"
#include "ReviewWindow/ReviewPlaceholder.h"
#include "ReviewWindow/ReviewRowDelegate.h"
#include "Support/Appearance.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

// The rows of the repository list, reset whenever they change.
class RepositoryRowModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(const QList<PathOutlineRow>& rows)
    {
        // A full reset makes the view forget its selection, so a caller has to apply it again
        // afterwards, as refreshRows does. Pointers handed out earlier by rowAt are invalid from
        // here on.
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    const QList<PathOutlineRow>& rows() const { return rows_; }
    const PathOutlineRow* rowAt(const QModelIndex& index) const
    {
        // Null stands for an invalid index or a row past the end, which lets callers pass the
        // result of indexAt or a selection straight in. The pointer points into rows_ and holds
        // until the next setRows.
        return index.isValid() && index.row() < rows_.size() ? &rows_[index.row()] : nullptr;
    }
    QModelIndex indexOf(const QString& id) const
    {
        // A linear search by id that takes the first match; an id without a row gives an invalid
        // index, which applySelection treats as nothing to select.
        for (int i = 0; i < rows_.size(); ++i) {
            if (rows_[i].id == id)
                return index(i, 0);
        }
        return {};
    }
    // Rows have no children, since nesting is carried by each row's depth; a valid parent
    // therefore reports 0.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const PathOutlineRow* row = rowAt(index);
        if (!row)
            return {};
        // A file shows the last part of its path: "src/app/main.cpp" gives "main.cpp", and a path
        // without a slash is shown whole.
        if (role == Qt::DisplayRole)
            return GitPathBytes::shown(row->isDirectory() ? row->name : row->path.section(QLatin1Char('/'), -1));
        if (role == Qt::ToolTipRole && !row->isDirectory())
            return plainTextToolTip(GitPathBytes::shown(row->path));
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const PathOutlineRow* row = rowAt(index);
        if (!row)
            return Qt::NoItemFlags;
        // A directory stays enabled so that the view still reports clicks on it, which fold or
        // unfold it, but it can't become the selection.
        return row->isDirectory() ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

private:
    QList<PathOutlineRow> rows_;
};

namespace {

// Paints the rows and sets their height. It casts the index's model to RepositoryRowModel
// unchecked, so it must not be installed on a view with another model, such as a proxy.
class RepositoryRowDelegate : public QStyledItemDelegate {
public:
    RepositoryRowDelegate(const GitReviewViewModel& model, QObject* parent)
        : QStyledItemDelegate(parent)
        , model_(model)
    {
    }

    // The folder line is wanted in the flat list alone, and just for files below the top level:
    // "src/main.cpp" gets one, "README.md" doesn't. Both sizeHint and paint ask here, so that the
    // height and the drawing agree.
    bool showsDirectory(const PathOutlineRow& row) const
    {
        return model_.listMode() == ReviewListMode::flat && row.path.contains(QLatin1Char('/'));
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const auto* rows = static_cast<const RepositoryRowModel*>(index.model());
        const PathOutlineRow* row = rows->rowAt(index);
        if (!row)
            return {};
        if (row->isDirectory())
            return { 100, 24 };
        // The name takes the pixels from 4 to 22 and the folder line those from 22 to 36, so 40
        // holds both lines and 26 the name alone.
        return { 100, showsDirectory(*row) ? 40 : 26 };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* rows = static_cast<const RepositoryRowModel*>(index.model());
        const PathOutlineRow* row = rows->rowAt(index);
        if (!row)
            return;
        const Appearance appearance = appearanceFor(option.palette);
        const ThemePalette& theme = ThemePalette::shared();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QColor accent = theme.accent.resolved(appearance);
        ReviewListSidebar::paintSelection(*painter, option);
        if (row->isDirectory()) {
            // The painter is restored before the shared routine runs, so that it starts from the
            // state the view passed in; returning here also keeps save and restore paired.
            painter->restore();
            ReviewRowDelegate::paintDirectoryRow(painter, option,
                { row->depth, GitPathBytes::shown(row->name), row->fileCount, model_.collapsedRepositoryDirectories().contains(row->id),
                    model_.listMode() == ReviewListMode::tree, std::nullopt });
            return;
        }
        const bool inReview = changed_.contains(row->itemID);
        const QColor secondary = theme.secondaryText.resolved(appearance);
        const QRect rect = option.rect;
        // Each level of depth moves the row in by 14 pixels, so a file at depth 2 starts 36 pixels
        // from the row's edge.
        const int left = rect.left() + 8 + row->depth * 14;
        QFont symbolFont = option.font;
        symbolFont.setPixelSize(12);
        painter->setFont(symbolFont);
        painter->setPen(inReview ? accent : secondary);
        painter->drawText(QRect(left, rect.top() + 4, 18, 18), Qt::AlignCenter, QStringLiteral("\u2263"));
        int right = rect.right() - 8;
        if (inReview) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            painter->drawEllipse(QRectF(right - 6, rect.top() + 10, 6, 6));
            // Leaves 6 pixels between the text and the 6-pixel dot. In a row 200 wide at depth 0,
            // right goes from 191 to 179, the text starts at 36 and gets 143 pixels.
            right -= 12;
        }
        const int textLeft = left + 28;
        // A deeply nested row in a narrow sidebar would otherwise give a negative width.
        const int width = std::max(0, right - textLeft);
        QFont nameFont = option.font;
        nameFont.setPixelSize(13);
        painter->setFont(nameFont);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(QRect(textLeft, rect.top() + 4, width, 18), Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(nameFont).elidedText(GitPathBytes::shown(row->path.section(QLatin1Char('/'), -1)), Qt::ElideMiddle, width));
        if (showsDirectory(*row)) {
            QFont small = option.font;
            small.setPixelSize(11);
            painter->setFont(small);
            painter->setPen(secondary);
            // Takes all but the last part, "src/app" for "src/app/main.cpp", and cuts at the left
            // so that the folders nearest to the file stay readable.
            painter->drawText(QRect(textLeft, rect.top() + 22, width, 14), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(small).elidedText(GitPathBytes::shown(row->path.section(QLatin1Char('/'), 0, -2)), Qt::ElideLeft, width));
        }
        painter->restore();
    }

    // Stores the set without asking for a repaint; refreshRows calls it just before it resets the
    // rows, and the reset redraws them. The entries are compared with a row's itemID.
    void setChanged(QSet<QString> paths) { changed_ = std::move(paths); }

private:
    // Read at paint time for the list mode and the collapsed directories, so the review model must
    // outlive the delegate.
    const GitReviewViewModel& model_;
    QSet<QString> changed_;
};

} // namespace

QString RepositorySidebar::trackedFilesHelp(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 tracked file") : QStringLiteral("%1 tracked files").arg(count);
}

RepositorySidebar::RepositorySidebar(GitReviewViewModel& model, Workspace& workspace, QWidget* parent)
    : ReviewListSidebar(model, QStringLiteral("tavlon.review.repositorySidebar"),
          QStringLiteral("Reading the repository\u2026"), parent)
    , workspace_(workspace)
{
    const QColor secondary = ReviewChrome::resolved(ThemePalette::shared().secondaryText, this);
    header_ = new QWidget(listPage_);
    header_->setObjectName(QStringLiteral("tavlon.review.repositoryHeader"));
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(14, 6, 14, 2);
    headerRow->setSpacing(5);
    auto* folder = new QLabel(header_);
    folder->setPixmap(symbolIcon(QStringLiteral("folder"), this).pixmap(10, 10));
    headerRow->addWidget(folder);
    auto* root = new MiddleElidedLabel(header_);
    root->setElideMode(Qt::ElideLeft);
    QFont rootFont = root->font();
    rootFont.setPixelSize(11);
    root->setFont(rootFont);
    ReviewChrome::setTextColor(root, secondary);
    root_ = root;
    headerRow->addWidget(root_, 1);
    listColumn_->addWidget(header_);
    addList(QStringLiteral("tavlon.review.repositoryList"));
    rows_ = new RepositoryRowModel(list_);
    // The model has to be set before the selection signal is connected below, because setModel
    // gives the view a new selection model and a connection to the old one would be lost.
    list_->setModel(rows_);
    list_->setItemDelegate(new RepositoryRowDelegate(model_, list_));
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &RepositorySidebar::userSelected);
    connect(list_, &QListView::clicked, this, &RepositorySidebar::clicked);
    connect(list_, &QWidget::customContextMenuRequested, this, &RepositorySidebar::showMenu);
    const ReviewChrome::FilterBar filterBar
        = addFilterBar(QStringLiteral("tavlon.review.repositoryFilter"), QStringLiteral("Filter Files"));
    QWidget* bar = filterBar.bar;
    QHBoxLayout* row = filterBar.row;
    // textEdited reports typing but not setText, so text put into the field by code doesn't come
    // back to the model as a new filter.
    connect(filter_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setRepositoryFilter(text); });
    clear_ = new QToolButton(bar);
    clear_->setObjectName(QStringLiteral("tavlon.review.clearRepositoryFilter"));
    clear_->setAutoRaise(true);
    clear_->setToolTip(QStringLiteral("Clear the filter"));
    clear_->setIcon(chromeSymbol(QStringLiteral("xmark.circle.fill"), secondary, 12));
    connect(clear_, &QToolButton::clicked, this, [this] { model_.setRepositoryFilter(QString()); });
    row->addWidget(clear_);
    addProgress(filterBar);
    count_ = new QLabel(bar);
    count_->setObjectName(QStringLiteral("tavlon.review.trackedCount"));
    QFont countFont = count_->font();
    countFont.setPixelSize(11);
    count_->setFont(countFont);
    ReviewChrome::setTextColor(count_, secondary);
    row->addWidget(count_);

    // Row changes have a signal of their own, apart from the field changes handled below.
    connect(&model_, &GitReviewViewModel::repositoryRowsChanged, this, &RepositorySidebar::refreshRows);
    connect(&model_, &GitReviewViewModel::changed, this, [this](GitReviewViewModel::Field field) {
        using Field = GitReviewViewModel::Field;
        switch (field) {
        case Field::trackedPaths:
        case Field::isLoadingTrackedPaths:
        case Field::trackedPathsError:
        case Field::repositoryFilter:
        case Field::isViewingConversation:
        case Field::conversationState: refresh(); break;
        // The rows may be the same, but the set of files marked as part of the review is taken
        // over in refreshRows.
        case Field::changes:
            refreshRows();
            break;
        case Field::selectedRepositoryPath: applySelection(); break;
        // A repaint is enough for the fold state, as the delegate reads it from the model while
        // painting.
        case Field::collapsedRepositoryDirectories: list_->viewport()->update(); break;
        default: break;
        }
    });
    // The signals tell of later changes only, so whatever the model already holds is taken over
    // here.
    refreshRows();
    refresh();
}

void RepositorySidebar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The tracked paths are asked for on showing, not in the constructor, so a sidebar that is
    // built but never shown doesn't request them.
    model_.loadTrackedPaths(false);
}

void RepositorySidebar::refresh()
{
    // Emptiness is judged by the tracked paths and not by the filtered rows, so a filter without a
    // match isn't passed on as an empty repository.
    const bool showsList = showState({
        .error = model_.trackedPathsError(),
        .errorTitle = QStringLiteral("Couldn't read the file list"),
        .isEmpty = model_.trackedPaths().isEmpty(),
        .isLoading = model_.isLoadingTrackedPaths(),
        .emptySymbol = QStringLiteral("folder"),
        .emptyTitle = QStringLiteral("No tracked files"),
        .emptyMessage = QStringLiteral("Nothing has been committed to this repository yet."),
        .filter = model_.repositoryFilter(),
    });
    if (!showsList)
        return;
    clear_->setVisible(!model_.repositoryFilter().isEmpty());
    count_->setVisible(!model_.isLoadingTrackedPaths());
    // Counts all tracked paths whatever the filter: with 120 tracked and 3 matching, the label
    // still says 120.
    count_->setText(QString::number(model_.trackedPaths().size()));
    count_->setToolTip(trackedFilesHelp(model_.trackedPaths().size()));
    states_->setCurrentWidget(listPage_);
}

void RepositorySidebar::refreshRows()
{
    const PathOutlineResult& outline = model_.repositoryRows();
    static_cast<RepositoryRowDelegate*>(list_->itemDelegate())->setChanged(model_.changedPaths());
    // While the flag is set, userSelected ignores what the reset does to the selection. It is a
    // plain bool that applySelection clears at its end, so that call follows the reset and isn't
    // nested in it.
    applyingSelection_ = true;
    rows_->setRows(outline.rows);
    applyingSelection_ = false;
    header_->setVisible(!outline.commonRoot.isEmpty());
    root_->setText(GitPathBytes::shown(outline.commonRoot));
    header_->setToolTip(plainTextToolTip(QStringLiteral("Every tracked file is under ") + outline.commonRoot));
    applySelection();
}

void RepositorySidebar::applySelection()
{
    const std::optional<QString>& path = model_.selectedRepositoryPath();
    // The selected path is looked up as a row id. When it has no row the highlight is cleared, but
    // the model keeps its path, so the file is highlighted again once a later refresh brings its
    // row back.
    const QModelIndex target = path ? rows_->indexOf(*path) : QModelIndex();
    applyingSelection_ = true;
    if (target.isValid())
        list_->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    else
        list_->selectionModel()->clearSelection();
    applyingSelection_ = false;
}

void RepositorySidebar::userSelected()
{
    if (applyingSelection_)
        return;
    // An emptied selection is not passed on, so the model keeps the file it had.
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    if (const PathOutlineRow* row = rows_->rowAt(selected.front()); row && !row->isDirectory())
        model_.selectRepositoryPath(row->itemID);
}

void RepositorySidebar::clicked(const QModelIndex& index)
{
    // Files are left out here because their clicks already arrive through the selection change.
    if (const PathOutlineRow* row = rows_->rowAt(index); row && row->isDirectory())
        model_.toggleRepositoryDirectory(row->id);
}

void RepositorySidebar::fillMenu(QMenu& menu, const QString& path)
{
    // The actions run after this function has returned, so each holds its own copy of the path.
    menu.addAction(QStringLiteral("Open in New Tab"), this, [this, path] { model_.openRepositoryFile(path); });
    menu.addAction(QStringLiteral("Show in File Manager"), this, [this, path] {
        // The path is relative to the repository: "/work/app" and "src/main.cpp" give
        // "/work/app/src/main.cpp". Without a repository the action does nothing.
        if (const auto repository = model_.fileRepository())
            FileReveal::revealInFinder(workspace_, QUrl::fromLocalFile(*repository + QLatin1Char('/') + path));
    });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Copy Path"), this, [path] { copyToClipboard(path); });
}

void RepositorySidebar::showMenu(const QPoint& position)
{
    const PathOutlineRow* row = rows_->rowAt(list_->indexAt(position));
    if (!row || row->isDirectory())
        return;
    // The path is copied out of the row, as the rows may be replaced while the menu is open and
    // the row pointer would then dangle.
    popUpMenu(position, [this, path = row->itemID](QMenu& menu) { fillMenu(menu, path); });
}

} // namespace tavlon
