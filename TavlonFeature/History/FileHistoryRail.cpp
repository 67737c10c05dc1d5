/*
 * Builds a side panel that lists the commits of one file and hands the user's choices to a shared
 * FileHistoryContext. The context holds the commits, filter, loading state and error; typing,
 * clearing and paging call into it, and its changed signal runs refresh(), which copies that state
 * back into the widgets. refresh() gives the filtered commits, with year headings, to the model,
 * and the delegate measures and paints them. The A and B marks come from the subject provider,
 * asked at paint time rather than stored.
 */
#include "History/FileHistoryRail.h"

#include <QtCore/QAbstractListModel>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/ChromeSymbol.h"
#include "Chrome/ChromeWidgetParts.h"
#include "Chrome/MiddleElidedLabel.h"
#include "Chrome/SymbolIcon.h"
#include "Git/GitPathBytes.h"
#include "Chrome/CommitRow.h"
#include "Chrome/ReviewChrome.h"
#include "Support/Appearance.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

// The rail's rows as an item model, reset whenever the context or the filter changes.
class FileHistoryRowModel : public QAbstractListModel {
public:
    explicit FileHistoryRowModel(FileHistoryRail::SubjectProvider subject, QObject* parent)
        : QAbstractListModel(parent)
        , subject_(std::move(subject))
    {
    }
    // The reset makes the view drop its indexes and measure the rows anew. Pointers from rowAt()
    // point into rows_, so they must not be kept across this call.
    void setRows(QList<FileHistoryRail::Row> rows)
    {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    // Null for an invalid index, such as the one indexAt() gives for a point below the last row;
    // callers test for it.
    const FileHistoryRail::Row* rowAt(const QModelIndex& index) const
    {
        return index.isValid() && index.row() < rows_.size() ? &rows_[index.row()] : nullptr;
    }
    // Asked at every drawing: the marks follow the sides the host shows now (a swap included).
    FileHistoryRail::Subject subject() const { return subject_ ? subject_() : FileHistoryRail::Subject::merge(); }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const FileHistoryRail::Row* row = rowAt(index);
        if (!row)
            return {};
        if (role == Qt::DisplayRole)
            return row->isYear() ? std::get<QString>(row->value) : std::get<GitCommit>(row->value).subject;
        if (role == Qt::ToolTipRole && !row->isYear())
            return plainTextToolTip(std::get<GitCommit>(row->value).subject);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const FileHistoryRail::Row* row = rowAt(index);
        return row && !row->isYear() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

private:
    QList<FileHistoryRail::Row> rows_;
    FileHistoryRail::SubjectProvider subject_;
};

namespace {

// Draws both kinds of row itself, without the base class, so no selection or hover look appears.
// sizeHint() and paint() share their margins as bare numbers: change one and the other must
// follow, or rows get cut off or gain gaps.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The cast holds only while the list uses FileHistoryRowModel directly; with a proxy model
        // in between, index.model() would be another type.
        const auto* model = static_cast<const FileHistoryRowModel*>(index.model());
        const FileHistoryRail::Row* row = model->rowAt(index);
        if (!row)
            return {};
        // paint() insets the heading by 8 above and 3 below, which leaves 14 of these 25 pixels
        // for the 10-pixel text.
        if (row->isYear())
            return { 100, 8 + 14 + 3 };
        // The height is worked out for the width that paint() uses, 2 pixels less on each side, so
        // 300 gives 296. The added 8 is paint()'s 4 above and 4 below. An option without a width
        // gets the rail's fixed 300.
        const int width = option.rect.width() > 0 ? option.rect.width() : 300;
        return { 100, CommitRow::height(std::get<GitCommit>(row->value), width - 4, option.font) + 8 };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* model = static_cast<const FileHistoryRowModel*>(index.model());
        const FileHistoryRail::Row* row = model->rowAt(index);
        if (!row)
            return;
        const Appearance appearance = appearanceFor(option.palette);
        if (row->isYear()) {
            QFont font = option.font;
            font.setPixelSize(10);
            font.setWeight(QFont::DemiBold);
            painter->setFont(font);
            painter->setPen(ThemePalette::shared().secondaryText.resolved(appearance));
            painter->drawText(option.rect.adjusted(10, 8, -10, -3), Qt::AlignLeft | Qt::AlignVCenter,
                std::get<QString>(row->value));
            return;
        }
        const GitCommit& commit = std::get<GitCommit>(row->value);
        const std::optional<QString> chip = FileHistoryRail::chip(model->subject(), commit);
        // A marked commit gets a 10 percent accent tint across the full row, drawn first so that
        // the commit's text lands on top of it.
        if (chip) {
            QColor fill = ThemePalette::shared().accent.resolved(appearance);
            fill.setAlphaF(0.1f);
            painter->fillRect(option.rect, fill);
        }
        CommitRow::paint(*painter, option.rect.adjusted(2, 4, -2, -4), commit, chip, option.palette, option.font);
    }
};

// The plain format matters because QLabel otherwise guesses: the state title shows error messages,
// and characters in them could be read as markup.
QLabel* sizedLabel(const QString& text, int pixels, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

} // namespace

QString FileHistoryRail::Row::id() const
{
    return isYear() ? QStringLiteral("year-") + std::get<QString>(value) : std::get<GitCommit>(value).sha;
}

// The connection to the context and the first refresh() come last, since refresh() touches widgets
// from the header, the content and the filter bar. The shared context can outlive the rail; Qt
// drops the connection when the rail is destroyed.
FileHistoryRail::FileHistoryRail(
    std::shared_ptr<FileHistoryContext> context, SubjectProvider subject, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , context_(std::move(context))
    , subject_(std::move(subject))
    , onClose_(std::move(onClose))
{
    setObjectName(QStringLiteral("tavlon.fileHistory.rail"));
    setFixedWidth(300);
    setAutoFillBackground(true);
    const ThemePalette& theme = ThemePalette::shared();
    const QColor secondary = ReviewChrome::resolved(theme.secondaryText, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 7, 10, 7);
    headerRow->setSpacing(6);
    auto* symbol = new QLabel(header);
    symbol->setPixmap(chromeSymbol(QStringLiteral("clock.arrow.circlepath"), secondary, 12).pixmap(12, 12));
    headerRow->addWidget(symbol);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(sizedLabel(QStringLiteral("File History"), 11, QFont::DemiBold, header));
    auto* path = new MiddleElidedLabel(GitPathBytes::shown(context_->location().path), header);
    path->setObjectName(QStringLiteral("tavlon.fileHistory.path"));
    path->setElideMode(Qt::ElideLeft);
    path->setTextFormat(Qt::PlainText);
    path->setToolTip(plainTextToolTip(path->text()));
    QFont pathFont = path->font();
    pathFont.setPixelSize(10);
    path->setFont(pathFont);
    ReviewChrome::setTextColor(path, secondary);
    titles->addWidget(path);
    headerRow->addLayout(titles, 1);
    progress_ = new QProgressBar(header);
    // A range of 0 to 0 makes Qt show a busy indicator instead of a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(16, 6);
    headerRow->addWidget(progress_);
    auto* close = new QToolButton(header);
    close->setObjectName(QStringLiteral("tavlon.fileHistory.close"));
    close->setAutoRaise(true);
    close->setIcon(chromeSymbol(QStringLiteral("xmark"), secondary, 10));
    close->setToolTip(QStringLiteral("Hide the file history"));
    connect(close, &QToolButton::clicked, this, [this] {
        if (onClose_)
            onClose_();
    });
    headerRow->addWidget(close);
    column->addWidget(header);
    column->addWidget(ReviewChrome::divider(this));

    // Content: a state message or the list.
    content_ = new QStackedWidget(this);
    statePage_ = new QWidget(content_);
    auto* stateColumn = new QVBoxLayout(statePage_);
    stateColumn->setContentsMargins(18, 0, 18, 0);
    stateColumn->setSpacing(8);
    stateColumn->addStretch(1);
    stateSymbol_ = new QLabel(statePage_);
    stateSymbol_->setAlignment(Qt::AlignCenter);
    stateColumn->addWidget(stateSymbol_);
    stateTitle_ = sizedLabel({}, 12, QFont::DemiBold, statePage_);
    stateTitle_->setObjectName(QStringLiteral("tavlon.fileHistory.stateTitle"));
    stateTitle_->setAlignment(Qt::AlignCenter);
    stateTitle_->setWordWrap(true);
    stateColumn->addWidget(stateTitle_);
    stateDetail_ = sizedLabel({}, 11, QFont::Normal, statePage_);
    stateDetail_->setAlignment(Qt::AlignCenter);
    stateDetail_->setWordWrap(true);
    ReviewChrome::setTextColor(stateDetail_, secondary);
    stateColumn->addWidget(stateDetail_);
    stateColumn->addStretch(1);
    content_->addWidget(statePage_);

    listPage_ = new QWidget(content_);
    auto* listColumn = new QVBoxLayout(listPage_);
    listColumn->setContentsMargins(0, 0, 0, 6);
    listColumn->setSpacing(0);
    list_ = new QListView(listPage_);
    list_->setObjectName(QStringLiteral("tavlon.fileHistory.list"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Makes Qt emit customContextMenuRequested, with a position in viewport coordinates for a
    // scroll area; showMenu() relies on that for indexAt() and mapToGlobal().
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    rowModel_ = new FileHistoryRowModel(subject_, list_);
    list_->setModel(rowModel_);
    list_->setItemDelegate(new RowDelegate(list_));
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (const Row* row = rowModel_->rowAt(index); row && !row->isYear())
            activate(std::get<GitCommit>(row->value));
    });
    connect(list_, &QWidget::customContextMenuRequested, this, &FileHistoryRail::showMenu);
    listColumn->addWidget(list_, 1);
    loadEarlier_ = new QPushButton(QStringLiteral("Load Earlier Commits"), listPage_);
    loadEarlier_->setObjectName(QStringLiteral("tavlon.fileHistory.loadEarlier"));
    loadEarlier_->setFlat(true);
    connect(loadEarlier_, &QPushButton::clicked, this, [this] { context_->loadMore(); });
    listColumn->addWidget(loadEarlier_);
    content_->addWidget(listPage_);
    column->addWidget(content_, 1);
    column->addWidget(ReviewChrome::divider(this));

    // Filter bar.
    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(10, 6, 10, 6);
    barRow->setSpacing(6);
    auto* funnel = new QLabel(bar);
    funnel->setPixmap(symbolIcon(QStringLiteral("line.3.horizontal.decrease.circle"), this).pixmap(12, 12));
    barRow->addWidget(funnel);
    filter_ = new QLineEdit(bar);
    filter_->setObjectName(QStringLiteral("tavlon.fileHistory.filter"));
    filter_->setPlaceholderText(QStringLiteral("Filter Commits"));
    filter_->setFrame(false);
    QFont filterFont = filter_->font();
    filterFont.setPixelSize(11);
    filter_->setFont(filterFont);
    filter_->setText(context_->filter());
    // textEdited fires for the user's own input but not for setText(), so refresh() can write the
    // field without calling setFilter() again.
    connect(filter_, &QLineEdit::textEdited, this, [this](const QString& text) { context_->setFilter(text); });
    barRow->addWidget(filter_, 1);
    clear_ = new QToolButton(bar);
    clear_->setObjectName(QStringLiteral("tavlon.fileHistory.clearFilter"));
    clear_->setAutoRaise(true);
    clear_->setIcon(chromeSymbol(QStringLiteral("xmark.circle.fill"), secondary, 10));
    // The field is not cleared here: the context owns the filter, and refresh() copies the empty
    // text back.
    connect(clear_, &QToolButton::clicked, this, [this] { context_->setFilter(QString()); });
    barRow->addWidget(clear_);
    column->addWidget(bar);

    QPalette colors = palette();
    colors.setColor(QPalette::Window, ReviewChrome::resolved(theme.paneBackground, this));
    setPalette(colors);

    connect(context_.get(), &FileHistoryContext::changed, this, &FileHistoryRail::refresh);
    refresh();
}

// Walks the commits in the order given and adds a heading when the year differs from that of the
// commit before. Dates in 2024, 2024, 2023 give heading, commit, commit, heading, commit. Nothing
// is sorted, so 2024, 2023, 2024 gives three headings, two of them with the same id. An empty list
// gives no rows.
QList<FileHistoryRail::Row> FileHistoryRail::rows(const QList<GitCommit>& commits)
{
    QList<Row> list;
    std::optional<QString> previous;
    for (const GitCommit& commit : commits) {
        // The year is taken in local time: a commit authored at 23:30 UTC on 31 December 2023
        // falls under 2024 for a user at UTC+1.
        const QString year = commit.authorDate.toLocalTime().toString(QStringLiteral("yyyy"));
        if (year != previous) {
            list.append({ year });
            previous = year;
        }
        list.append({ commit });
    }
    return list;
}

QList<FileHistoryRail::Row> FileHistoryRail::rows() const
{
    return rows(context_->filteredCommits());
}

std::optional<QString> FileHistoryRail::chip(const Subject& subject, const GitCommit& commit)
{
    if (!subject.comparison)
        return std::nullopt;
    // The left side is tested first, so a commit shown on both sides is marked "A" only.
    if (FileHistoryContext::materializedSHA(subject.comparison->left) == commit.sha)
        return QStringLiteral("A");
    if (FileHistoryContext::materializedSHA(subject.comparison->right) == commit.sha)
        return QStringLiteral("B");
    return std::nullopt;
}

// The provider is asked at the click, so the commit replaces side A of the files shown at that
// moment. The last argument is true where the matching menu entry says "in New Tab".
void FileHistoryRail::activate(const GitCommit& commit)
{
    const Subject subject = subject_ ? subject_() : Subject::merge();
    if (subject.comparison)
        context_->showRevision(commit, FileHistoryContext::Side::a, *subject.comparison, false);
    else
        context_->presentCompareWithPrevious(commit, true);
}

// The actions capture context, commit and comparison by value, because showMenu() returns before
// an entry is chosen: a refresh may replace the rows meanwhile, and a swap of the sides does not
// alter what an open menu does.
void FileHistoryRail::fillMenu(QMenu& menu, const GitCommit& commit)
{
    const Subject subject = subject_ ? subject_() : Subject::merge();
    std::shared_ptr<FileHistoryContext> context = context_;
    if (const auto comparison = subject.comparison) {
        menu.addAction(QStringLiteral("Show in A"), this,
            [context, commit, comparison] { context->showRevision(commit, FileHistoryContext::Side::a, *comparison, false); });
        menu.addAction(QStringLiteral("Show in B"), this,
            [context, commit, comparison] { context->showRevision(commit, FileHistoryContext::Side::b, *comparison, false); });
        menu.addAction(QStringLiteral("Compare with Previous"), this,
            [context, commit] { context->presentCompareWithPrevious(commit, false); });
        menu.addSeparator();
        menu.addAction(QStringLiteral("Show in A in New Tab"), this,
            [context, commit, comparison] { context->showRevision(commit, FileHistoryContext::Side::a, *comparison, true); });
        menu.addAction(QStringLiteral("Show in B in New Tab"), this,
            [context, commit, comparison] { context->showRevision(commit, FileHistoryContext::Side::b, *comparison, true); });
    }
    menu.addAction(QStringLiteral("Compare with Previous in New Tab"), this,
        [context, commit] { context->presentCompareWithPrevious(commit, true); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Open Changeset"), this, [context, commit] { context->openChangeset(commit); });
    menu.addAction(QStringLiteral("Copy SHA"), this, [commit] { copySHA(commit); });
}

void FileHistoryRail::copySHA(const GitCommit& commit)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(commit.sha);
}

void FileHistoryRail::showMenu(const QPoint& position)
{
    const Row* row = rowModel_->rowAt(list_->indexAt(position));
    if (!row || row->isYear())
        return;
    // popup() returns at once, so the menu lives on the heap and deletes itself when closed. As a
    // child of the rail it also goes when the rail does.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(*menu, std::get<GitCommit>(row->value));
    menu->popup(list_->viewport()->mapToGlobal(position));
}

// Copies the context's state into the widgets and picks the page: an error wins, then an empty
// history, then the list. In the first two cases the model keeps its old rows, hidden behind the
// message. It runs on construction, change and show, so it must bear repeating.
void FileHistoryRail::refresh()
{
    const FileHistoryContext& context = *context_;
    progress_->setVisible(context.isLoading());
    // Setting even the same text would move the cursor to the end and disturb typing in the middle
    // of the field.
    if (filter_->text() != context.filter())
        filter_->setText(context.filter());
    clear_->setVisible(!context.filter().isEmpty());
    const QColor secondary = ReviewChrome::resolved(ThemePalette::shared().secondaryText, this);
    if (context.errorMessage()) {
        stateSymbol_->setPixmap(chromeSymbol(QStringLiteral("exclamationmark.triangle"), secondary, 22).pixmap(22, 22));
        stateTitle_->setText(*context.errorMessage());
        // The label is shared with the empty state, which has to show it again.
        stateDetail_->hide();
        content_->setCurrentWidget(statePage_);
        return;
    }
    if (context.isEmpty()) {
        stateSymbol_->setPixmap(chromeSymbol(QStringLiteral("clock.badge.questionmark"), secondary, 22).pixmap(22, 22));
        stateTitle_->setText(QStringLiteral("No commits touch this file"));
        stateDetail_->setText(QStringLiteral("It may be untracked, or added and not yet committed."));
        stateDetail_->show();
        content_->setCurrentWidget(statePage_);
        return;
    }
    rowModel_->setRows(rows());
    loadEarlier_->setVisible(context.hasMore());
    // Disabled while loading, so a second click cannot ask for more commits before the running
    // load is done.
    loadEarlier_->setEnabled(!context.isLoading());
    content_->setCurrentWidget(listPage_);
}

// A repaint is enough, as paint() asks for the subject afresh and the row heights do not depend on
// the marks. Rows and scroll position stay.
void FileHistoryRail::subjectChanged()
{
    list_->viewport()->update();
}

// Loading is requested here and not in the constructor, so a rail that is never shown does not ask
// for it. Show events can come repeatedly, hence loadIfNeeded(). The refresh() brings the widgets
// up to date without waiting for a changed signal.
void FileHistoryRail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    context_->loadIfNeeded();
    refresh();
}

} // namespace tavlon
