/*
 * Builds one column of busy bar, icon, headline and detail text, then fills or hides its parts for
 * each load state. The constructor creates the widgets as children of this view, so Qt deletes
 * them with it. A state is turned into three strings, where an empty symbol or title hides its
 * label. The queries read the widgets back, so no second copy of the state has to be kept in step.
 */
#include "Merge/MergePlaceholderView.h"

#include "Comparison/LoadStateView.h"
#include "Chrome/SymbolIcon.h"

#include <QtCore/QLocale>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

namespace tavlon {

MergePlaceholderView::MergePlaceholderView(QWidget* parent)
    : QWidget(parent)
    , symbol_(new QLabel(this))
    , title_(new QLabel(this))
    , detail_(new QLabel(this))
    , spinner_(new QProgressBar(this))
{
    setObjectName(QStringLiteral("tavlon.merge.placeholder"));
    auto* layout = new QVBoxLayout(this);
    // This stretch and the equal one at the end share the spare height, which keeps the column
    // vertically centred.
    layout->addStretch(1);
    layout->addWidget(spinner_, 0, Qt::AlignHCenter);
    layout->addWidget(symbol_, 0, Qt::AlignHCenter);
    // The texts take the whole width and centre their lines themselves: a wrapping label given only
    // its preferred width by the layout would be as tall as for that width, and cut its lines.
    layout->addWidget(title_);
    layout->addWidget(detail_);
    layout->addStretch(1);
    layout->setSpacing(10);
    // An equal minimum and maximum of 0 makes Qt draw a moving busy bar instead of a percentage.
    spinner_->setRange(0, 0);
    spinner_->setMaximumWidth(160);
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    // Outside text (a system error message) is shown as plain text, line by line centred.
    for (QLabel* label : { title_, detail_ }) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
    }
    detail_->setObjectName(QStringLiteral("tavlon.merge.placeholderDetail"));
    title_->setObjectName(QStringLiteral("tavlon.merge.placeholderTitle"));
}

// Only fills the view and does not make it visible; the name hides `QWidget::show()` for calls
// made through this type.
void MergePlaceholderView::show(const ComparisonState& state, bool showsProgress)
{
    QString symbol;
    QString title;
    QString detail;
    switch (state.kind()) {
    case ComparisonState::Kind::loading:
    case ComparisonState::Kind::ready:
        detail = tr("Preparing merge…");
        break;
    case ComparisonState::Kind::binary:
        symbol = QStringLiteral("doc.questionmark");
        title = tr("Can’t merge binary files");
        detail = tr("One of the three inputs is not text.");
        break;
    case ComparisonState::Kind::tooLarge: {
        const auto* tooLarge = state.as<ComparisonState::TooLarge>();
        symbol = QStringLiteral("exclamationmark.triangle");
        title = tr("File is too large to merge");
        detail = LoadStateView::tooLargeDetail(tooLarge->bytes, tooLarge->limit);
        break;
    }
    case ComparisonState::Kind::failed:
        symbol = QStringLiteral("xmark.octagon");
        title = tr("Couldn’t open the merge");
        detail = state.as<ComparisonState::Failed>()->message;
        break;
    }
    // `ready` shares the loading text but never the bar, even when `showsProgress` is true.
    spinner_->setVisible(state.kind() == ComparisonState::Kind::loading && showsProgress);
    symbol_->setVisible(!symbol.isEmpty());
    // With no symbol the old pixmap stays in the label, unseen because the label is hidden.
    if (!symbol.isEmpty())
        symbol_->setPixmap(symbolIcon(symbol, this).pixmap(44, 44));
    title_->setVisible(!title.isEmpty());
    title_->setText(title);
    detail_->setText(detail);
}

QString MergePlaceholderView::title() const
{
    return title_->text();
}

QString MergePlaceholderView::detail() const
{
    return detail_->text();
}

bool MergePlaceholderView::showsSpinner() const
{
    // `isVisible()` would also be false while a parent is hidden; this reads the spinner's own
    // flag.
    return !spinner_->isHidden();
}

} // namespace tavlon
