/*
 * Builds the frame of a review list sidebar and picks the page it shows. The constructor lays out
 * an optional conversation row above a stack of three pages: placeholder, loading and list. A
 * derived sidebar then calls addList, addFilterBar and addProgress, in that order, before
 * showState can answer true, because that path uses the filter field and the progress bar.
 * showState copies the given state into these widgets and leaves filling the list and raising its
 * page to the caller.
 */
#include "ReviewWindow/ReviewListSidebar.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyleOptionViewItem>
#include <QtWidgets/QVBoxLayout>

#include "ReviewWindow/ConversationRow.h"
#include "ReviewWindow/ReviewPlaceholder.h"
#include "Support/Appearance.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

ReviewListSidebar::ReviewListSidebar(
    GitReviewViewModel& model, const QString& objectName, const QString& loadingText, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(objectName);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Can be null, which is why showState tests it before use.
    conversationRow_ = ConversationRow::addTo(*column, model_, this);
    states_ = new QStackedWidget(this);
    placeholder_ = new ReviewPlaceholder({}, {}, {}, states_);
    states_->addWidget(placeholder_);
    loading_ = ReviewChrome::loadingPage(states_, loadingText, 100);
    states_->addWidget(loading_);
    listPage_ = new QWidget(states_);
    listColumn_ = new QVBoxLayout(listPage_);
    listColumn_->setContentsMargins(0, 0, 0, 0);
    listColumn_->setSpacing(0);
    states_->addWidget(listPage_);
    column->addWidget(states_, 1);
}

void ReviewListSidebar::addList(const QString& objectName)
{
    list_ = new QListView(listPage_);
    list_->setObjectName(objectName);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    listColumn_->addWidget(list_, 1);
}

ReviewChrome::FilterBar ReviewListSidebar::addFilterBar(const QString& fieldName, const QString& placeholderText)
{
    listColumn_->addWidget(ReviewChrome::divider(listPage_));
    const ReviewChrome::FilterBar filterBar = ReviewChrome::filterBar(listPage_, fieldName, placeholderText);
    filter_ = filterBar.field;
    listColumn_->addWidget(filterBar.bar);
    return filterBar;
}

void ReviewListSidebar::addProgress(const ReviewChrome::FilterBar& filterBar)
{
    progress_ = new QProgressBar(filterBar.bar);
    // With minimum and maximum both 0, QProgressBar shows a moving busy bar in place of a
    // percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(16, 6);
    filterBar.row->addWidget(progress_);
}

bool ReviewListSidebar::showState(const ListState& state)
{
    if (conversationRow_)
        conversationRow_->follow(model_);
    // An error wins over entries that are already there. Entries in turn win over loading, so a
    // list that is being read again stays in view and only the progress bar tells of it.
    if (state.error) {
        placeholder_->setContent(QStringLiteral("exclamationmark.triangle"), state.errorTitle, *state.error);
        states_->setCurrentWidget(placeholder_);
        return false;
    }
    if (state.isEmpty) {
        if (state.isLoading) {
            states_->setCurrentWidget(loading_);
        } else {
            placeholder_->setContent(state.emptySymbol, state.emptyTitle, state.emptyMessage);
            states_->setCurrentWidget(placeholder_);
        }
        return false;
    }
    // QLineEdit::setText moves the cursor to the end and clears the undo history, so equal text is
    // left alone; otherwise typing in the middle of the filter would be disturbed.
    if (filter_->text() != state.filter)
        filter_->setText(state.filter);
    progress_->setVisible(state.isLoading);
    return true;
}

void ReviewListSidebar::popUpMenu(const QPoint& position, const std::function<void(QMenu&)>& fill)
{
    auto* menu = new QMenu(this);
    // popup returns at once, so the menu has to outlive this call and deletes itself when it
    // closes. fill runs before the menu is shown and is not kept.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fill(*menu);
    menu->popup(list_->viewport()->mapToGlobal(position));
}

void ReviewListSidebar::paintSelection(QPainter& painter, const QStyleOptionViewItem& option)
{
    if (!(option.state & QStyle::State_Selected))
        return;
    QColor fill = ThemePalette::shared().accent.resolved(appearanceFor(option.palette));
    fill.setAlphaF(0.22f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // A row of 200 by 26 gets a fill of 192 by 24, which keeps it clear of the edges and the
    // neighbouring rows.
    painter.drawRoundedRect(option.rect.adjusted(4, 1, -4, -1), 5, 5);
    painter.restore();
}

void ReviewListSidebar::copyToClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace tavlon
