/*
 * Shows the changed files of a review as a list, with a conversation row and the common folder
 * above it and a filter bar below. State lives in the view model: clicks, typing and menu entries
 * call its methods, and its signals lead back to the refresh methods, which read the model again
 * and update the widgets. Selection runs both ways, so applyingSelection_ marks the changes made
 * by code and userSelected ignores those. A refresh of the rows ends by putting the model's
 * selection back.
 */
#include "ReviewWindow/ChangedFileSidebar.h"

#include "Chrome/ChromeWidgetParts.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/ChromeSymbol.h"
#include "Chrome/MiddleElidedLabel.h"
#include "Chrome/SymbolIcon.h"
#include "Git/GitPathBytes.h"
#include "Review/GitReviewViewModel.h"
#include "ReviewWindow/ConversationRow.h"
#include "Chrome/ReviewChrome.h"
#include "ReviewWindow/ReviewRowDelegate.h"
#include "ReviewWindow/ReviewRowModel.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

namespace {

// One status toggle of the filter bar: the status letter on a rounded square of its colour,
// strong while on.
class StatusToggle : public QToolButton {
public:
    // Being checkable, the button flips its own check on a click before clicked is sent.
    // paintEvent derives both strengths from that check: fill 0.32 and letter 1.0 when on, 0.12
    // and 0.55 when off.
    StatusToggle(GitChangeStatus status, QWidget* parent)
        : QToolButton(parent)
        , status_(status)
    {
        setCheckable(true);
        setFixedSize(17, 17);
        setCursor(Qt::PointingHandCursor);
        setText(ReviewChrome::statusLetter(status));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor color = ReviewChrome::resolved(ReviewChrome::statusColor(status_), this);
        QColor fill = color;
        fill.setAlphaF(isChecked() ? 0.32f : 0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect(), 4, 4);
        color.setAlphaF(isChecked() ? 1.0f : 0.55f);
        QFont font = this->font();
        font.setPixelSize(10);
        font.setBold(true);
        font.setFamily(QStringLiteral("monospace"));
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    GitChangeStatus status_;
};

} // namespace

ChangedFileSidebar::ChangedFileSidebar(GitReviewViewModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("tavlon.review.fileSidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    conversationRow_ = ConversationRow::addTo(*column, model_, this);

    commonRootLine_ = new QWidget(this);
    auto* rootRow = new QHBoxLayout(commonRootLine_);
    rootRow->setContentsMargins(14, 6, 14, 2);
    rootRow->setSpacing(5);
    auto* folder = new QLabel(commonRootLine_);
    folder->setPixmap(symbolIcon(QStringLiteral("folder"), this).pixmap(10, 10));
    rootRow->addWidget(folder);
    auto* root = new MiddleElidedLabel(commonRootLine_);
    // Elides on the left so that the end of a long path, its deepest folders, stays readable.
    root->setElideMode(Qt::ElideLeft);
    commonRoot_ = root;
    commonRoot_->setObjectName(QStringLiteral("tavlon.review.commonRoot"));
    QFont rootFont = commonRoot_->font();
    rootFont.setPixelSize(11);
    commonRoot_->setFont(rootFont);
    rootRow->addWidget(commonRoot_, 1);
    column->addWidget(commonRootLine_);

    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("tavlon.review.fileList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows may differ in height, so the view has to ask for the size of each instead of reusing
    // the first one's.
    list_->setUniformItemSizes(false);
    list_->setMouseTracking(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows_ = new ReviewRowModel(list_);
    list_->setModel(rows_);
    delegate_ = new ReviewRowDelegate(model_, list_);
    list_->setItemDelegate(delegate_);
    column->addWidget(list_, 1);
    // Must come after setModel, which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ChangedFileSidebar::userSelected);
    connect(list_, &QListView::clicked, this, &ChangedFileSidebar::clicked);
    connect(list_, &QListView::activated, this, &ChangedFileSidebar::clicked);
    connect(list_, &QWidget::customContextMenuRequested, this, &ChangedFileSidebar::showMenu);

    // The filter bar.
    column->addWidget(ReviewChrome::divider(this));
    const ReviewChrome::FilterBar filterBar = ReviewChrome::filterBar(
        this, QStringLiteral("tavlon.review.filterField"), QStringLiteral("Filter File Name"));
    QWidget* bar = filterBar.bar;
    bar->setObjectName(QStringLiteral("tavlon.review.filterBar"));
    QHBoxLayout* row = filterBar.row;
    filterField_ = filterBar.field;
    filterField_->setText(model_.filter().text);
    // textEdited reports typing but not setText, so refreshFilterBar can write into the field
    // without coming back here. The filter is copied, changed and set as a whole, which keeps the
    // chosen statuses.
    connect(filterField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        ReviewFilter filter = model_.filter();
        filter.text = text;
        model_.setFilter(filter);
    });
    clearFilter_ = new QToolButton(bar);
    clearFilter_->setObjectName(QStringLiteral("tavlon.review.clearFilter"));
    clearFilter_->setAutoRaise(true);
    clearFilter_->setToolTip(QStringLiteral("Clear the filter"));
    clearFilter_->setIcon(chromeSymbol(QStringLiteral("xmark.circle.fill"),
        ReviewChrome::resolved(ThemePalette::shared().secondaryText, this), 12));
    connect(clearFilter_, &QToolButton::clicked, this, [this] {
        ReviewFilter filter = model_.filter();
        filter.text.clear();
        model_.setFilter(filter);
    });
    row->addWidget(clearFilter_);
    for (const GitChangeStatus status : { GitChangeStatus::added, GitChangeStatus::modified, GitChangeStatus::deleted }) {
        auto* toggle = new StatusToggle(status, bar);
        toggle->setObjectName(QStringLiteral("tavlon.review.statusFilter.") + rawValue(status));
        connect(toggle, &QToolButton::clicked, this, [this, status] { toggleStatus(status); });
        statusButtons_.append({ status, toggle });
        row->addWidget(toggle);
    }
    column->addWidget(bar);

    connect(&model_, &GitReviewViewModel::rowsChanged, this, &ChangedFileSidebar::refreshRows);
    // Each field refreshes just the part that shows it. The fields that end in a viewport update
    // change how rows are painted; a new set of rows comes through rowsChanged.
    connect(&model_, &GitReviewViewModel::changed, this, [this](GitReviewViewModel::Field field) {
        using Field = GitReviewViewModel::Field;
        switch (field) {
        case Field::selectedID:
        case Field::isViewingConversation:
            applySelection();
            refreshConversationRow();
            break;
        case Field::filter: refreshFilterBar(); break;
        case Field::conversationState: refreshConversationRow(); break;
        case Field::recentlyChangedIDs:
        case Field::searchMatches:
        case Field::comments:
        case Field::collapsedDirectories: list_->viewport()->update(); break;
        default: break;
        }
    });
    // The signals report later changes, so the present state of the model is read once here.
    refreshRows();
    refreshFilterBar();
    refreshConversationRow();
}

QString ChangedFileSidebar::statusFilterHelp(GitChangeStatus status, bool on)
{
    return (on ? QStringLiteral("Stop showing only ") : QStringLiteral("Show only ")) + ReviewChrome::statusWord(status);
}

// Replacing the rows can disturb the view's selection. The flag keeps that from reaching the model
// as a choice of the user, and applySelection then selects the model's file again among the new
// rows.
void ChangedFileSidebar::refreshRows()
{
    const ReviewOutlineResult& outline = model_.reviewRows();
    applyingSelection_ = true;
    rows_->setRows(outline.rows);
    applyingSelection_ = false;
    commonRootLine_->setVisible(!outline.commonRoot.isEmpty());
    if (!outline.commonRoot.isEmpty()) {
        const QString root = GitPathBytes::shown(outline.commonRoot);
        commonRoot_->setText(root);
        commonRootLine_->setToolTip(plainTextToolTip(QStringLiteral("Every changed file is under ") + root));
        ReviewChrome::setTextColor(commonRoot_, ReviewChrome::resolved(ThemePalette::shared().secondaryText, this));
    }
    applySelection();
}

// Carries the selection from the model to the list. With no id, or an id that has no valid index
// among the rows, the list's selection is cleared and the model's selectedID stays as it is. The
// flag is set around both branches because each can send selectionChanged.
void ChangedFileSidebar::applySelection()
{
    // The list shows no selection while the conversation is shown.
    const std::optional<QString> id = model_.isViewingConversation() ? std::nullopt : model_.selectedID();
    const QModelIndex target = id ? rows_->indexOf(*id) : QModelIndex();
    applyingSelection_ = true;
    if (target.isValid()) {
        list_->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(target);
    } else {
        list_->selectionModel()->clearSelection();
    }
    applyingSelection_ = false;
}

// Carries the selection from the list to the model, for instance when the arrow keys move it. A
// row without a change, such as a directory, can be highlighted but leaves the model's file alone.
void ChangedFileSidebar::userSelected()
{
    if (applyingSelection_)
        return;
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    if (const ReviewRow* row = rows_->rowAt(selected.front()); row && row->change)
        model_.selectChange(row->id);
}

// Complements userSelected, which hears nothing when the clicked row is already selected. A click
// that does move the selection has usually gone through userSelected on the press, so the
// comparison with selectedID avoids choosing the same file twice.
void ChangedFileSidebar::clicked(const QModelIndex& index)
{
    const ReviewRow* row = rows_->rowAt(index);
    if (!row)
        return;
    if (row->isDirectory()) {
        model_.toggleDirectory(row->id);
        return;
    }
    // A click on the row that is already selected under the conversation still shows the file.
    if (model_.isViewingConversation() || model_.selectedID() != row->id)
        model_.selectChange(row->id);
}

// Brings the bar in line with the model's filter. The text is compared first because setText moves
// the cursor to the end, which would disturb someone typing in the middle of the field. Without a
// status set, all buttons are off.
void ChangedFileSidebar::refreshFilterBar()
{
    const ReviewFilter& filter = model_.filter();
    if (filterField_->text() != filter.text)
        filterField_->setText(filter.text);
    clearFilter_->setVisible(!filter.text.isEmpty());
    for (const auto& [status, button] : std::as_const(statusButtons_)) {
        const bool on = filter.statuses && filter.statuses->contains(status);
        button->setChecked(on);
        button->setToolTip(statusFilterHelp(status, on));
    }
}

// Adds the status, or takes it out when it is already there. From no set, clicking added gives
// {added}, clicking modified then gives {added, modified}, and clicking both again returns to no
// set. remove returns true when the status was present, so insert runs just for a missing one.
void ChangedFileSidebar::toggleStatus(GitChangeStatus status)
{
    ReviewFilter filter = model_.filter();
    QSet<GitChangeStatus> statuses = filter.statuses.value_or(QSet<GitChangeStatus>());
    if (!statuses.remove(status))
        statuses.insert(status);
    // No status left means every status, not none.
    filter.statuses = statuses.isEmpty() ? std::nullopt : std::optional(statuses);
    model_.setFilter(filter);
    // The click has already flipped the button's check by itself; reading the filter again makes
    // the buttons show what the model holds, whether or not it reported a change.
    refreshFilterBar();
}

void ChangedFileSidebar::refreshConversationRow()
{
    if (conversationRow_)
        conversationRow_->follow(model_);
}

// Each action captures its own copy of the change, since it fires later, when the rows it came
// from may have been replaced. Without canWriteChanges the menu ends after the two opening
// entries. With a refusal reason the writing entries stay visible but disabled, and the reason
// follows as a disabled entry.
void ChangedFileSidebar::fillFileMenu(QMenu& menu, const GitFileChange& change)
{
    menu.addAction(QStringLiteral("Open in New Tab"), this, [this, change] { model_.openInNewTab(change); });
    menu.addAction(QStringLiteral("Open Git File History"), this, [this, change] { model_.openFileHistory(change); });
    if (!model_.canWriteChanges())
        return;
    const std::optional<QString>& refusal = model_.writeRefusalReason();
    menu.addSeparator();
    QAction* stage = menu.addAction(QStringLiteral("Stage"), this, [this, change] { model_.stage(change); });
    // A staging state that is neither staged nor unstaged leaves both Stage and Unstage enabled.
    stage->setEnabled(!refusal && change.staging != StagingState::staged);
    QAction* unstage = menu.addAction(QStringLiteral("Unstage"), this, [this, change] { model_.unstage(change); });
    unstage->setEnabled(!refusal && change.staging != StagingState::unstaged);
    menu.addSeparator();
    // Unlike Stage and Unstage, this hands the change to the model as a pending discard.
    QAction* discard = menu.addAction(
        QStringLiteral("Discard Changes\u2026"), this, [this, change] { model_.setPendingDiscard(change); });
    discard->setEnabled(!refusal);
    if (refusal) {
        menu.addSeparator();
        menu.addAction(*refusal)->setEnabled(false);
    }
}

// The position is in viewport coordinates, which indexAt expects and which mapToGlobal therefore
// converts from the viewport, not from the list. Rows without a change, such as directories, get
// no menu.
void ChangedFileSidebar::showMenu(const QPoint& position)
{
    const ReviewRow* row = rows_->rowAt(list_->indexAt(position));
    if (!row || !row->change)
        return;
    // popup returns at once, so the menu has to outlive this call: it is made on the heap and
    // deletes itself when closed.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillFileMenu(*menu, *row->change);
    menu->popup(list_->viewport()->mapToGlobal(position));
}

} // namespace tavlon
