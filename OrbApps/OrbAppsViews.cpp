/*
 * Shows the catalog's applications as cards in a view, as a settings tab around that view, and as
 * a menu. View and menu read the same AppsCatalog and rebuild their entries from scratch, once in
 * the constructor and again on its signals, so entries it already has appear at once. Here only
 * the view asks for a load, when it is shown. A card fetches its own icon, decodes it after checks
 * and repaints. Cards, links and menu items open their pages through openWebAddress. View and menu
 * hold the catalog by reference, so it must outlive them.
 */
#include "OrbAppsViews.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextDocument>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <memory>

#include "Image/PixelDataBounds.h"

namespace orb {

namespace {

constexpr int iconSide = 48;
// An icon is drawn at most 48 × 48 (96 × 96 on a dense screen): anything much larger is refused
// before it is decoded.
constexpr int maximumIconPixels = 1024;

QNetworkAccessManager& iconNetwork()
{
    // Created on first use, shared by all rows and never deleted, so a reply can finish after the
    // row that asked for it is gone.
    static QNetworkAccessManager* network = new QNetworkAccessManager;
    return *network;
}

// Sizes as the card's design gives them, in device-independent pixels.
QFont sized(QFont font, int pixels, int weight)
{
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    return font;
}


} // namespace

AppRow::AppRow(AppsFeed::Entry app, QWidget* parent)
    : QAbstractButton(parent)
    , app_(std::move(app))
{
    setObjectName(QStringLiteral("orb.apps.row.%1").arg(app_.slug));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The name comes from the feed: a name that reads as markup is shown as the text it is.
    const QString help = QStringLiteral("Open %1 on %2").arg(app_.name, makerDomain());
    setToolTip(Qt::mightBeRichText(help) ? Qt::convertFromPlainText(help, Qt::WhiteSpaceNormal) : help);
    setAccessibleName(app_.name + QStringLiteral(", ") + app_.subtitle());
    connect(this, &QAbstractButton::clicked, this, [this] { openWebAddress(app_.url); });
    loadIcon();
}

// From at most `maximumIconBytes`. The blocks are checked before a reader is asked anything, its
// size included: a reader may allocate what a block declares (libpng a whole PNG text chunk).
QPixmap AppRow::decodedIcon(const QByteArray& bytes)
{
    // The checks read through a buffer of their own, so the position they leave behind has no
    // effect on the one the reader decodes from.
    QBuffer checked;
    checked.setData(bytes);
    checked.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&checked);
    if (format.isEmpty() || tavlon::ImagePixels::statedBlocks(checked, format).data != tavlon::ImagePixels::PixelData::held)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    // Either side alone can refuse the icon: 2000 × 10 is turned away for its width although it
    // has few pixels. The pixel data is checked last because that check needs the size the reader
    // has just stated.
    if (!size.isValid() || size.width() > maximumIconPixels || size.height() > maximumIconPixels
        || tavlon::ImagePixels::statedPixelData(checked, format, size) != tavlon::ImagePixels::PixelData::held)
        return {};
    return QPixmap::fromImage(reader.read());
}

// Worked out on each call, so a card without a readable color follows a change of the palette's
// highlight.
QColor AppRow::tint() const { return hexColor(app_.color).value_or(palette().color(QPalette::Highlight)); }

// The icon's 48 pixels plus 12 above and 12 below give a height of 72.
QSize AppRow::sizeHint() const { return { 360, iconSide + 24 }; }

void AppRow::loadIcon()
{
    // Without an icon address, or with a scheme such as "file", no request is made and the row
    // keeps its tinted tile.
    if (!app_.icon || (app_.icon->scheme() != QLatin1String("https") && app_.icon->scheme() != QLatin1String("http")))
        return;
    QNetworkRequest request(*app_.icon);
    request.setTransferTimeout(AppsLoader::timeoutMilliseconds);
    QNetworkReply* reply = iconNetwork().get(request);
    auto body = std::make_shared<QByteArray>();
    // Both handlers below have the reply as their context, not the row: they still run, and the
    // reply is still released, after a rebuild has deleted the row. The guarded pointer tells the
    // last handler whether there is a row left to give the icon to.
    QPointer<AppRow> self(this);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body] {
        body->append(reply->readAll());
        // Counts the bytes that arrived, not a length the server states. Aborting finishes the
        // reply as well, and the handler below then returns without an icon.
        if (body->size() > maximumIconBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, reply, [reply, body, self] {
        reply->deleteLater();
        // Takes what arrived after the last readyRead; the size is therefore tested once more
        // before decoding.
        body->append(reply->readAll());
        if (!self || reply->error() != QNetworkReply::NoError || body->size() > maximumIconBytes)
            return;
        self->icon_ = decodedIcon(*body);
        self->update();
    });
}

void AppRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards on each side puts the one-pixel border, which is centered on its path,
    // wholly inside the widget and on whole pixels.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 10, 10);
    painter.fillPath(shape, palette().color(QPalette::Base));
    QColor border = tint();
    // At rest the border is fully transparent, so hovering changes the color only and moves
    // nothing.
    border.setAlphaF(hovering_ ? 0.55 : 0.0);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);

    const QRectF iconRect(12, (height() - iconSide) / 2.0, iconSide, iconSide);
    if (icon_.isNull()) {
        QColor tile = tint();
        tile.setAlphaF(0.18);
        QPainterPath tileShape;
        tileShape.addRoundedRect(iconRect, 10, 10);
        painter.fillPath(tileShape, tile);
    } else {
        // Keeps the proportions: a 96 × 48 picture becomes 48 × 24 and, once centered, leaves 12
        // pixels free above and below.
        const QSizeF fitted = QSizeF(icon_.size()).scaled(iconRect.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(iconRect.center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, icon_, icon_.rect());
    }

    const double textLeft = iconRect.right() + 14;
    const double arrowWidth = 20;
    // What remains after the gap of 8, the arrow's 20 and the right margin of 12. At the hinted
    // width of 360 the text starts at 74 and gets 360 - 74 - 8 - 20 - 12 = 246.
    const double textWidth = width() - textLeft - 8 - arrowWidth - 12;
    const QFont nameFont = sized(font(), 14, QFont::DemiBold);
    // Two pixels smaller than the widget's font but at least 10: 13 gives 11, and 11 gives 10
    // rather than 9.
    const QFont captionFont = sized(font(), std::max(10, QFontInfo(font()).pixelSize() - 2), QFont::Normal);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF captionMetrics(captionFont);
    // Two caption lines are reserved even when the subtitle needs one, so names sit at the same
    // height in rows of equal height.
    const double textHeight = nameMetrics.height() + 3 + captionMetrics.height() * 2;
    double y = (height() - textHeight) / 2;
    painter.setFont(nameFont);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRectF(textLeft, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(app_.name, Qt::ElideRight, textWidth));
    y += nameMetrics.height() + 3;
    painter.setFont(captionFont);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(QRectF(textLeft, y, textWidth, captionMetrics.height() * 2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        app_.subtitle());

    QColor arrow = tint();
    arrow.setAlphaF(hovering_ ? 1.0 : 0.35);
    painter.setPen(arrow);
    painter.setFont(sized(font(), 11, QFont::DemiBold));
    painter.drawText(QRectF(width() - 12 - arrowWidth, 0, arrowWidth, height()), Qt::AlignCenter, QStringLiteral("\u2197"));
}

void AppRow::enterEvent(QEnterEvent* event)
{
    // Painting reads this flag for the border and the arrow, so each change of it has to ask for a
    // repaint.
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AppRow::leaveEvent(QEvent* event)
{
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

OrbAppsView::OrbAppsView(QString currentApp, QUrl feedURL, AppsCatalog& catalog, QWidget* parent)
    : QWidget(parent)
    , currentApp_(std::move(currentApp))
    , feedURL_(std::move(feedURL))
    , catalog_(catalog)
{
    setObjectName(QStringLiteral("orb.apps.view"));
    // The pages must be added in the order of the Layout enumerators, list, failure, busy, because
    // rebuild() uses the enumerator's number as the page index.
    stack_ = new QStackedLayout(this);

    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("orb.apps.list"));
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(10);
    stack_->addWidget(list_);

    auto* failure = new QWidget;
    failure->setObjectName(QStringLiteral("orb.apps.failure"));
    auto* failureLayout = new QVBoxLayout(failure);
    failureLayout->setContentsMargins(0, 24, 0, 24);
    failureLayout->setSpacing(10);
    auto* symbol = new QLabel;
    symbol->setPixmap(QIcon::fromTheme(QStringLiteral("network-error"), style()->standardIcon(QStyle::SP_MessageBoxWarning)).pixmap(28, 28));
    symbol->setAlignment(Qt::AlignHCenter);
    auto* headline = new QLabel(tr("Couldn't load the app list"));
    headline->setAlignment(Qt::AlignHCenter);
    failureText_ = new QLabel;
    failureText_->setObjectName(QStringLiteral("orb.apps.failureText"));
    // The message may quote the feed (the slug of an entry that failed to read): text, never markup.
    failureText_->setTextFormat(Qt::PlainText);
    failureText_->setAlignment(Qt::AlignHCenter);
    failureText_->setWordWrap(true);
    failureText_->setForegroundRole(QPalette::PlaceholderText);
    auto* visit = new QPushButton(tr("See them at %1").arg(makerDomain()));
    visit->setObjectName(QStringLiteral("orb.apps.visit"));
    visit->setFlat(true);
    visit->setCursor(Qt::PointingHandCursor);
    connect(visit, &QPushButton::clicked, this, [] { openWebAddress(makerWebPage()); });
    failureLayout->addWidget(symbol);
    failureLayout->addWidget(headline);
    failureLayout->addWidget(failureText_);
    failureLayout->addWidget(visit, 0, Qt::AlignHCenter);
    stack_->addWidget(failure);

    auto* busy = new QWidget;
    busy->setObjectName(QStringLiteral("orb.apps.busy"));
    busy->setMinimumHeight(120);
    auto* busyLayout = new QVBoxLayout(busy);
    auto* spinner = new QProgressBar;
    // An empty range makes the bar show activity without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    busyLayout->addWidget(spinner, 0, Qt::AlignCenter);
    stack_->addWidget(busy);

    connect(&catalog_, &AppsCatalog::appsChanged, this, &OrbAppsView::rebuild);
    connect(&catalog_, &AppsCatalog::loadErrorChanged, this, &OrbAppsView::rebuild);
    // The signals report later changes only; this call shows what the catalog holds already.
    rebuild();
}

void OrbAppsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The shared fetch serves every view: leaving the tab never aborts it.
    catalog_.reload(feedURL_);
}

void OrbAppsView::rebuild()
{
    const QList<AppsFeed::Entry> shown = catalog_.apps(currentApp_);
    // The layout gives up its items but deletes neither them nor their widgets, so both are
    // deleted here. The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const AppsFeed::Entry& app : shown)
        rows_->addWidget(new AppRow(app, list_));
    rows_->addStretch(1);
    // Entries win over an error: a failed reload leaves a filled list on screen. Without entries,
    // an error shows the failure panel, and only a catalog that has neither loaded nor failed
    // shows the busy page.
    if (!shown.isEmpty() || (catalog_.hasLoaded() && !catalog_.loadError()))
        // A load that succeeded with nothing to list shows the (empty) list, not a busy indicator.
        layout_ = Layout::list;
    else if (catalog_.loadError())
        layout_ = Layout::failure;
    else
        layout_ = Layout::busy;
    failureText_->setText(catalog_.loadError().value_or(QString()));
    stack_->setCurrentIndex(int(layout_));
}

OrbAppsTab::OrbAppsTab(QString currentApp, AppsCatalog& catalog, QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("orb.apps.tab"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    auto* heading = new QLabel(tr("More from HollowMere"));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    layout->addWidget(new OrbAppsView(std::move(currentApp), AppsCatalog::defaultFeedURL(), catalog));
    auto* footer = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(makerWebPage().toString(), tr("See them all")));
    footer->setObjectName(QStringLiteral("orb.apps.footer"));
    footer->setTextFormat(Qt::RichText);
    // Keeps the label from opening the link itself, so that linkActivated is emitted and the
    // address goes through openWebAddress as the others do.
    footer->setOpenExternalLinks(false);
    footer->setForegroundRole(QPalette::PlaceholderText);
    connect(footer, &QLabel::linkActivated, this, [](const QString& link) { openWebAddress(QUrl(link)); });
    layout->addWidget(footer);
    layout->addStretch(1);
    // The scroll area takes ownership of the content, which has to have its layout before it is
    // handed over.
    setWidget(content);
}

OrbAppsMenu::OrbAppsMenu(QString currentApp, const QString& title, AppsCatalog& catalog, QWidget* parent)
    : QMenu(title, parent)
    , currentApp_(std::move(currentApp))
    , catalog_(catalog)
{
    connect(&catalog_, &AppsCatalog::appsChanged, this, &OrbAppsMenu::rebuild);
    rebuild();
}

void OrbAppsMenu::rebuild()
{
    // Also deletes the actions of the previous build, which belong to this menu.
    clear();
    for (const AppsFeed::Entry& app : catalog_.apps(currentApp_)) {
        // The list is a temporary that ends with the loop, so the action keeps its own copy of the
        // address.
        const QUrl url = app.url;
        // A menu item reads "&" as the mark of its access key: a name from the feed shows as written.
        addAction(QString(app.name).replace(QLatin1Char('&'), QLatin1String("&&")), this, [url] { openWebAddress(url); });
    }
    // Asks for the unfiltered list: a catalog that names only the current application still gives
    // a separator, with no names above it.
    if (!catalog_.apps().isEmpty())
        addSeparator();
    addAction(tr("Visit HollowMere Website"), this, [] { openWebAddress(makerWebPage()); });
}

} // namespace orb
