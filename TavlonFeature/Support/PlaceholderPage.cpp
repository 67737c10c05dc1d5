/*
 * Builds a page as one vertical column of optional icon, optional heading and detail text, with
 * every label a child of the page and so deleted along with it.
 */
#include "Support/PlaceholderPage.h"

#include <QtGui/QIcon>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tavlon {

QWidget* makePlaceholderPage(QWidget* parent, const QString& name, const QIcon& icon, const QString& title,
    const QString& detail, QLabel** detailLabel)
{
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(10);
    column->addStretch(1);
    // A null icon adds no label, so no empty row or 10-pixel gap is left above the heading.
    if (!icon.isNull()) {
        auto* image = new QLabel(page);
        image->setPixmap(icon.pixmap(44, 44));
        image->setAlignment(Qt::AlignHCenter);
        column->addWidget(image);
    }
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, page);
        QFont font = heading->font();
        font.setPointSizeF(font.pointSizeF() * 1.25);
        font.setWeight(QFont::DemiBold);
        heading->setFont(font);
        heading->setAlignment(Qt::AlignHCenter);
        column->addWidget(heading);
    }
    auto* text = new QLabel(detail, page);
    text->setObjectName(name + QStringLiteral(".detail"));
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(text);
    // This stretch equals the one added first, so spare height is split evenly and the labels stay
    // in the middle.
    column->addStretch(1);
    // Callers that never change the text may pass null.
    if (detailLabel)
        *detailLabel = text;
    return page;
}

} // namespace tavlon
