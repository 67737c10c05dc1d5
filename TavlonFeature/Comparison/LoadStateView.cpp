/*
 * Fills a centred column with the message that fits a comparison's state. Each setState empties
 * the column and builds it anew from addSymbol and addText, so nothing of an earlier state lingers
 * and no label is updated in place. The static helpers word the sizes, and texts() reads the lines
 * back from the labels themselves, so it needs no record of its own.
 */
#include "Comparison/LoadStateView.h"

#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/ChromeSymbol.h"

namespace tavlon {

LoadStateView::LoadStateView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tavlon.diff.loadState"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    column_ = new QWidget(this);
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignCenter);
    outer->addWidget(column_, 0, Qt::AlignCenter);
}

QString LoadStateView::byteCountText(std::int64_t bytes)
{
    // The default locale picks the decimal separator. Units step by 1000 with one decimal, so 1500
    // bytes reads "1.5 kB" in English.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString LoadStateView::binaryDetail(std::int64_t leftBytes, std::int64_t rightBytes)
{
    return byteCountText(leftBytes) + QStringLiteral("  vs  ") + byteCountText(rightBytes);
}

QString LoadStateView::tooLargeDetail(std::int64_t bytes, std::int64_t limit)
{
    return QStringLiteral("%1 exceeds the %2 limit.").arg(byteCountText(bytes), byteCountText(limit));
}

void LoadStateView::clear()
{
    QLayout* layout = column_->layout();
    // takeAt hands over the item but not its widget, which still belongs to column_, so both are
    // deleted. Deleting at once, not later, matters: texts() looks at the children of column_ and
    // would otherwise still find the old labels.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

QLabel* LoadStateView::addSymbol(const QString& symbol, const QColor& color)
{
    auto* label = new QLabel(column_);
    label->setPixmap(chromeSymbol(symbol, color, 44).pixmap(44, 44));
    label->setAlignment(Qt::AlignCenter);
    column_->layout()->addWidget(label);
    // QLayout::addWidget takes no alignment, so it is set afterwards; it finds the label only once
    // the layout holds it.
    column_->layout()->setAlignment(label, Qt::AlignHCenter);
    return label;
}

QLabel* LoadStateView::addText(const QString& text, int pixelSize, bool semibold, bool secondary)
{
    auto* label = new QLabel(text, column_);
    // Failure messages arrive from outside this view; as plain text, any markup in them is shown
    // literally.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(false);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, chromeSecondaryText(this));
        label->setPalette(palette);
    }
    column_->layout()->addWidget(label);
    column_->layout()->setAlignment(label, Qt::AlignHCenter);
    return label;
}

void LoadStateView::setState(const ComparisonState& state, bool showsProgress)
{
    clear();
    const QColor secondary = chromeSecondaryText(this);
    if (state.as<ComparisonState::Loading>()) {
        // The column is already empty here, so a quiet load leaves just the background.
        if (!showsProgress)
            return;
        auto* spinner = new QProgressBar(column_);
        spinner->setRange(0, 0); // indeterminate
        spinner->setTextVisible(false);
        spinner->setFixedWidth(160);
        spinner->setObjectName(QStringLiteral("tavlon.diff.loadingIndicator"));
        column_->layout()->addWidget(spinner);
        column_->layout()->setAlignment(spinner, Qt::AlignHCenter);
        addText(QStringLiteral("Comparing large files…"), 13, false, true);
    } else if (const auto* binary = state.as<ComparisonState::Binary>()) {
        addSymbol(QStringLiteral("doc.questionmark"), secondary);
        // Two binary files of the same bytes are said to be so, not to differ.
        addText(binary->identical ? QStringLiteral("Binary files are identical") : QStringLiteral("Binary files differ"),
            15, true, false);
        QLabel* detail = addText(binaryDetail(binary->leftBytes, binary->rightBytes), 12, false, true);
        QFont font = detail->font();
        font.setStyleHint(QFont::Monospace); // digits of equal width
        detail->setFont(font);
    } else if (const auto* tooLarge = state.as<ComparisonState::TooLarge>()) {
        addSymbol(QStringLiteral("exclamationmark.triangle"), secondary);
        addText(QStringLiteral("File is too large to compare"), 15, true, false);
        addText(tooLargeDetail(tooLarge->bytes, tooLarge->limit), 13, false, true);
    } else if (const auto* failed = state.as<ComparisonState::Failed>()) {
        addSymbol(QStringLiteral("xmark.octagon"), QColor(255, 59, 48));
        addText(QStringLiteral("Couldn\u2019t open the comparison"), 15, true, false);
        addText(failed->message, 13, false, true);
    }
}

QStringList LoadStateView::texts() const
{
    QStringList lines;
    // Direct children come in the order they were created, which is top to bottom here. The symbol
    // is a label too, but holds a pixmap and no text, so the empty check drops it.
    for (const QLabel* label : column_->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!label->text().isEmpty())
            lines.append(label->text());
    }
    return lines;
}

void LoadStateView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Filled with the Base role, the one text views use, since a plain widget would show the
    // window colour.
    painter.fillRect(rect(), palette().color(QPalette::Base));
}

} // namespace tavlon
