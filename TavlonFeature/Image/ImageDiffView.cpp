/*
 * Shows an image comparison as one of five pages (loading, content, failed, mismatch, paste)
 * between a header and a bottom bar. Controls call the view model, and its changed signal comes
 * back here: a change of what is drawn rebuilds the canvases and then refreshes the rest, while
 * smaller changes refresh or adjust one layer. Canvases report their fit scale, which the zoom
 * buttons and the percentage use. Pasting, choosing or dropping an image replaces the session's
 * request in its store. Menu actions are published while the view is shown and withdrawn when it
 * is hidden or destroyed.
 */
#include "Image/ImageDiffView.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include "Chrome/ABBadge.h"
#include "Chrome/ABHeaderRow.h"
#include "Chrome/WindowCaption.h"
#include "Chrome/FilePropertiesPopover.h"
#include "Chrome/MenuActionRecords.h"
#include "Chrome/SymbolIcon.h"
#include "Image/ImageCanvas.h"
#include "Image/ImageComparison.h"
#include "Image/PastedImage.h"
#include "Sessions/FileURL.h"
#include "Sessions/ScratchComparison.h"
#include "Sessions/SessionStore.h"
#include "Support/PlaceholderPage.h"
#include "Chrome/CompareFilePicker.h"
#include "Image/ImageDiffViewModel.h"
#include "Image/ImageViewModeControl.h"
#include "Image/PixelInspectorView.h"
#include "Image/SplitImageCanvas.h"
#include "Reveal/FileProperties.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {
namespace {

using Kind = ImageDiffViewModel::State::Kind;

QFrame* line(QWidget* parent, bool vertical = false)
{
    auto* divider = new QFrame(parent);
    divider->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    if (vertical)
        divider->setFixedWidth(1);
    else
        divider->setFixedHeight(1);
    return divider;
}

// Copies the theme's colours as they are at the time of the call, and returns the same widget so
// that it can wrap a constructor call.
QWidget* shaded(QWidget* widget)
{
    widget->setAutoFillBackground(true);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, ThemePalette::shared().shadedBackground.current());
    colours.setColor(QPalette::WindowText, ThemePalette::shared().secondaryText.current());
    widget->setPalette(colours);
    return widget;
}

QWidget* placeholderPage(QWidget* parent, const QString& name, const QString& symbol, const QString& title,
    const QString& detail, QLabel** detailLabel = nullptr)
{
    return makePlaceholderPage(parent, name, symbolIcon(symbol, parent), title, detail, detailLabel);
}

// The help text doubles as the accessible name, because the button's own text may be a lone symbol
// or empty.
QToolButton* textButton(const QString& text, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// Builds the fixed widgets once; later changes replace the children of content_ and tiles_ and
// otherwise set properties. The model is connected after the widgets exist, since its handler uses
// them, and the closing rebuildContent and refresh bring the view to the model's present state.
ImageDiffView::ImageDiffView(ImageDiffViewModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("tavlon.image.view"));

    toolbar_ = new QWidget(this);
    toolbar_->setObjectName(QStringLiteral("tavlon.image.toolbar"));
    auto* tools = new QHBoxLayout(toolbar_);
    tools->setContentsMargins(8, 2, 8, 2);
    tools->addStretch(1);
    modeControl_ = new ImageViewModeControl(toolbar_);
    modeControl_->onChoose = [this](ImageViewMode mode) { model_.setViewMode(mode); };
    inspectorToggle_ = textButton(QStringLiteral("\u25c9"), QStringLiteral("Pixel Inspector"), toolbar_);
    inspectorToggle_->setObjectName(QStringLiteral("tavlon.image.inspectorToggle"));
    inspectorToggle_->setCheckable(true);
    connect(inspectorToggle_, &QToolButton::clicked, this, [this] { model_.toggleInspector(); });
    properties_ = textButton(QString(), QStringLiteral("File Properties"), toolbar_);
    properties_->setIcon(symbolIcon(QStringLiteral("info.circle"), properties_));
    properties_->setObjectName(QStringLiteral("tavlon.image.properties"));
    connect(properties_, &QToolButton::clicked, this, &ImageDiffView::showProperties);
    tools->addWidget(modeControl_);
    tools->addWidget(inspectorToggle_);
    tools->addWidget(properties_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new ABHeaderRow({}, this);
    header_->setObjectName(QStringLiteral("tavlon.image.header"));
    headerDivider_ = line(this);
    column->addWidget(header_);
    column->addWidget(headerDivider_);

    mainArea_ = new QWidget(this);
    auto* mainLayout = new QVBoxLayout(mainArea_);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(mainArea_);
    loading_ = new QWidget(pages_);
    loading_->setObjectName(QStringLiteral("tavlon.image.loading"));
    auto* loadingLayout = new QVBoxLayout(loading_);
    auto* spinner = new QProgressBar(loading_);
    // An empty range turns the progress bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    content_ = new QWidget(pages_);
    content_->setObjectName(QStringLiteral("tavlon.image.content"));
    new QVBoxLayout(content_);
    content_->layout()->setContentsMargins(0, 0, 0, 0);
    content_->layout()->setSpacing(0);
    failedPage_ = placeholderPage(pages_, QStringLiteral("tavlon.image.failed"), QStringLiteral("xmark.octagon"),
        QStringLiteral("Couldn\u2019t open the comparison"), QString(), &failedMessage_);
    mismatchPage_ = placeholderPage(pages_, QStringLiteral("tavlon.image.mismatch"), QStringLiteral("doc"),
        QStringLiteral("Can\u2019t compare an image with text"),
        QStringLiteral("One side is an image and the other is text, so there\u2019s nothing to line up."));
    tiles_ = new QWidget(mismatchPage_);
    tiles_->setObjectName(QStringLiteral("tavlon.image.tiles"));
    new QHBoxLayout(tiles_);
    tiles_->layout()->setSpacing(24);
    // Here and for the paste page's buttons, the placeholder page must have a QVBoxLayout. Index 4
    // counts layout items, spacings and stretches included, so a change to the order of the
    // placeholder's items moves this row.
    qobject_cast<QVBoxLayout*>(mismatchPage_->layout())->insertWidget(4, tiles_, 0, Qt::AlignHCenter);
    pastePage_ = placeholderPage(pages_, QStringLiteral("tavlon.image.paste"), QStringLiteral("doc"),
        QStringLiteral("One image in \u2014 one to go"), QString(), &pasteText_);
    auto* buttons = new QWidget(pastePage_);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setSpacing(12);
    auto* paste = new QPushButton(QStringLiteral("Paste Image"), buttons);
    paste->setObjectName(QStringLiteral("tavlon.image.pasteImage"));
    const QKeySequence pasteKey(QKeySequence::Paste);
    paste->setToolTip(QStringLiteral("Use the image on the clipboard (%1)").arg(pasteKey.toString(QKeySequence::NativeText)));
    connect(paste, &QPushButton::clicked, this, [this] {
        // The side is worked out at the click, not when the button is made, because the session's
        // request decides it and can change in between.
        if (const auto side = sideToFill())
            pasteImage(*side);
    });
    // Only while this placeholder shows: a hidden widget's shortcut does not fire.
    auto* shortcut = new QShortcut(pasteKey, pastePage_, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // The shortcut goes through the button's click, so key and mouse take the same path.
    connect(shortcut, &QShortcut::activated, paste, &QPushButton::click);
    auto* choose = new QPushButton(QStringLiteral("Choose Image\u2026"), buttons);
    choose->setObjectName(QStringLiteral("tavlon.image.chooseImage"));
    connect(choose, &QPushButton::clicked, this, [this] {
        if (const auto side = sideToFill())
            chooseImage(*side);
    });
    buttonRow->addWidget(paste);
    buttonRow->addWidget(choose);
    qobject_cast<QVBoxLayout*>(pastePage_->layout())->insertWidget(4, buttons, 0, Qt::AlignHCenter);
    pages_->addWidget(loading_);
    pages_->addWidget(content_);
    pages_->addWidget(failedPage_);
    pages_->addWidget(mismatchPage_);
    pages_->addWidget(pastePage_);
    setAcceptDrops(true);
    beep = [] { QApplication::beep(); };
    mainLayout->addWidget(pages_);
    // The inspector is a child of the main area but not in its layout: it floats over the pages,
    // and placeInspector sets its position.
    inspector_ = new PixelInspectorView(model_, mainArea_);
    column->addWidget(mainArea_, 1);

    bottomDivider_ = line(this);
    column->addWidget(bottomDivider_);
    bottomBar_ = shaded(new QWidget(this));
    bottomBar_->setObjectName(QStringLiteral("tavlon.image.bottomBar"));
    auto* bar = new QHBoxLayout(bottomBar_);
    bar->setContentsMargins(10, 5, 10, 5);
    bar->setSpacing(6);
    auto* zoomOut = textButton(QStringLiteral("\u2212"), QStringLiteral("Zoom Out"), bottomBar_);
    zoomOut->setObjectName(QStringLiteral("tavlon.image.zoomOut"));
    // The two zoom factors are reciprocal: 0.8 * 1.25 = 1, so a step out followed by a step in
    // multiplies the zoom by one. Both need the fit scale that a canvas last reported.
    connect(zoomOut, &QToolButton::clicked, this, [this] { model_.zoomBy(0.8, fitScale_); });
    auto* zoomIn = textButton(QStringLiteral("+"), QStringLiteral("Zoom In"), bottomBar_);
    zoomIn->setObjectName(QStringLiteral("tavlon.image.zoomIn"));
    connect(zoomIn, &QToolButton::clicked, this, [this] { model_.zoomBy(1.25, fitScale_); });
    auto* fit = textButton(QStringLiteral("Fit"), QStringLiteral("Fit to Window"), bottomBar_);
    fit->setObjectName(QStringLiteral("tavlon.image.fit"));
    connect(fit, &QToolButton::clicked, this, [this] { model_.zoomToFit(); });
    auto* actual = textButton(QStringLiteral("100%"), QStringLiteral("Actual Size"), bottomBar_);
    actual->setObjectName(QStringLiteral("tavlon.image.actualSize"));
    connect(actual, &QToolButton::clicked, this, [this] { model_.zoomToActualSize(fitScale_); });
    percent_ = new QLabel(bottomBar_);
    percent_->setObjectName(QStringLiteral("tavlon.image.zoomPercent"));
    splitResetDivider_ = line(bottomBar_, true);
    splitResetDivider_->setFixedHeight(14);
    splitReset_ = textButton(QStringLiteral("\u21ba"), QStringLiteral("Reset divider to a centered vertical"), bottomBar_);
    splitReset_->setObjectName(QStringLiteral("tavlon.image.splitReset"));
    connect(splitReset_, &QToolButton::clicked, this, [this] { model_.setSplitLine(SplitLine::centred()); });
    // The casts give the braced list a single element type; with mixed pointer types the loop's
    // list could not be deduced.
    for (QWidget* widget : {static_cast<QWidget*>(zoomOut), static_cast<QWidget*>(zoomIn), static_cast<QWidget*>(fit),
             static_cast<QWidget*>(actual), static_cast<QWidget*>(percent_), splitResetDivider_,
             static_cast<QWidget*>(splitReset_)})
        bar->addWidget(widget);
    bar->addStretch(1);
    bar->addSpacing(12);
    verdictMark_ = new QLabel(bottomBar_);
    verdict_ = new QLabel(bottomBar_);
    verdict_->setObjectName(QStringLiteral("tavlon.image.verdict"));
    auto* up = textButton(QString(), QString(), bottomBar_);
    up->setIcon(symbolIcon(QStringLiteral("chevron.up"), up));
    auto* down = textButton(QString(), QString(), bottomBar_);
    down->setIcon(symbolIcon(QStringLiteral("chevron.down"), down));
    up->setEnabled(false); // stepping between differing regions is not offered
    down->setEnabled(false);
    up->setObjectName(QStringLiteral("tavlon.image.previousDifference"));
    down->setObjectName(QStringLiteral("tavlon.image.nextDifference"));
    bar->addWidget(verdictMark_);
    bar->addWidget(verdict_);
    bar->addWidget(up);
    bar->addWidget(down);
    column->addWidget(bottomBar_);

    connect(&model_, &ImageDiffViewModel::changed, this, [this](ImageDiffViewModel::Field field) {
        using Field = ImageDiffViewModel::Field;
        switch (field) {
        // These fields change which images are drawn or how they are laid out, so the canvases are
        // made anew. The rebuild comes before refresh, which may then switch to the content page.
        case Field::state:
        case Field::images:
        case Field::differenceImage:
        case Field::viewMode:
        case Field::preview:
            rebuildContent();
            refresh();
            break;
        case Field::onionOpacity:
            // Only the upper layer (index 1, the right image) is touched. A rebuild here would
            // replace the slider while the user is dragging it. In the other modes there is no
            // onion canvas and the change needs no drawing.
            if (onionCanvas_)
                onionCanvas_->setLayerOpacity(1, model_.onionOpacity());
            break;
        case Field::zoom:
        case Field::showsInspector:
        case Field::rasters:
        case Field::metadata:
        case Field::isSwapped:
        case Field::splitLine:
        case Field::diffResult: refresh(); break;
        default: break;
        }
    });
    rebuildContent();
    refresh();
}

// By the time QWidget's destructor runs, this class's hideEvent override can no longer be called,
// so the records are withdrawn here.
ImageDiffView::~ImageDiffView() { withdrawRecords(); }

// The shown percentage is fit scale times zoom, rounded to a whole number: 0.5 * 1.5 gives 75%.
// Infinite, NaN or huge products give a dash before they reach llround, whose result must fit a
// long long.
QString ImageDiffView::zoomPercentText(double fitScale, double zoom)
{
    const double percent = fitScale * zoom * 100.0;
    if (!std::isfinite(percent) || std::abs(percent) > 1e9)
        return QStringLiteral("\u2014");
    return QString::number(std::llround(percent)) + QLatin1Char('%');
}

// The model's caption wins over the note on dimensions. With neither, a no-break space is
// returned, so the subtitle is not an empty string.
QString ImageDiffView::subtitle() const
{
    if (const auto caption = model_.captionText())
        return *caption;
    if (const auto note = model_.dimensionNote())
        return *note;
    return QStringLiteral("\u00a0");
}

// Reached through the canvases' onFitScale when they are first shown and when they are resized.
// The label is updated directly, as a new fit scale does not in itself make the model signal a
// change.
void ImageDiffView::setFitScale(double scale)
{
    fitScale_ = scale;
    percent_->setText(zoomPercentText(fitScale_, model_.zoom()));
}

QWidget* ImageDiffView::banner(QWidget* parent) const
{
    auto* label = new QLabel(QStringLiteral("\u26a0 Dimensions differ (") + model_.dimensionNote().value_or(QString())
            + QStringLiteral(") \u2014 aligned at the top-left, padded with transparency."),
        parent);
    label->setObjectName(QStringLiteral("tavlon.image.banner"));
    label->setContentsMargins(12, 5, 12, 5);
    // A fixed vertical policy keeps the banner at its text's height and leaves the remaining room
    // to the canvas.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    shaded(label);
    return label;
}

// Empties the content page and fills it for the present view mode. Zoom, pan, opacity and split
// line are held by the model, so new canvases pick them up from there.
void ImageDiffView::rebuildContent()
{
    auto* layout = qobject_cast<QVBoxLayout*>(content_->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the view at once, freed after the current event (it may be the sender).
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // Deleting a layout item does not delete its widget, which is why the two are disposed of
        // separately.
        delete item;
    }
    // The old canvas is about to be freed. Clearing the pointer keeps an opacity change from
    // reaching it, also when the new mode is not onion or the function returns early.
    onionCanvas_ = nullptr;
    // While a large pair decodes, its preview shows in place of the images (drawn at their size).
    const bool previewing = isPreviewing();
    // Without a preview, both images and the ready state are needed; otherwise the content page
    // stays empty.
    if (!previewing
        && (model_.state().kind != Kind::ready || model_.leftImage().isNull() || model_.rightImage().isNull()))
        return;
    const QImage& leftImage = previewing ? model_.preview()->left : model_.leftImage();
    const QImage& rightImage = previewing ? model_.preview()->right : model_.rightImage();
    // Width and height are maximised separately: 100 by 50 and 80 by 60 give a reference of 100 by
    // 60. Device-independent sizes are used so that a reduced preview counts with the size it
    // stands for.
    const QSizeF reference = leftImage.deviceIndependentSize().expandedTo(rightImage.deviceIndependentSize());
    const auto report = [this](double scale) { setFitScale(scale); };
    const bool banner = model_.dimensionsDiffer();
    switch (model_.viewMode()) {
    case ImageViewMode::twoUp: {
        auto* row = new QWidget(content_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        auto* left = new ImageCanvas(model_, reference, PixelSample::Side::a, row);
        left->setLayers({{leftImage, 1.0}});
        // Only the left canvas reports. Both have the same reference size and the same stretch in
        // the row, so one fit scale serves for the pair.
        left->onFitScale = report;
        auto* right = new ImageCanvas(model_, reference, PixelSample::Side::b, row);
        right->setLayers({{rightImage, 1.0}});
        h->addWidget(left, 1);
        h->addWidget(line(row, true));
        h->addWidget(right, 1);
        layout->addWidget(row, 1);
        break;
    }
    case ImageViewMode::difference: {
        if (banner)
            layout->addWidget(this->banner(content_));
        auto* canvas = new ImageCanvas(model_, reference, std::nullopt, content_);
        // While the difference image is being made the canvas stays empty; without rasters there is none.
        const bool fallsBack = model_.differenceImage().isNull() && !model_.isMakingDifference();
        canvas->setLayers({{fallsBack ? leftImage : model_.differenceImage(), 1.0}});
        canvas->onFitScale = report;
        layout->addWidget(canvas, 1);
        break;
    }
    case ImageViewMode::onion: {
        if (banner)
            layout->addWidget(this->banner(content_));
        auto* canvas = new ImageCanvas(model_, reference, std::nullopt, content_);
        // The order matters: the right image lies on top at index 1, the index that the opacity
        // handler in the constructor sets.
        canvas->setLayers({{leftImage, 1.0}, {rightImage, model_.onionOpacity()}});
        canvas->onFitScale = report;
        onionCanvas_ = canvas;
        layout->addWidget(canvas, 1);
        auto* bar = shaded(new QWidget(content_));
        bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* h = new QHBoxLayout(bar);
        h->setContentsMargins(16, 8, 16, 8);
        h->setSpacing(10);
        auto* slider = new QSlider(Qt::Horizontal, bar);
        slider->setObjectName(QStringLiteral("tavlon.image.onionSlider"));
        slider->setRange(0, 1000);
        // The slider works in thousandths, so an opacity of 0.25 is position 250 and comes back as
        // 0.25. The value is set before the signal is connected, so that setting it up does not
        // write to the model.
        slider->setValue(qRound(model_.onionOpacity() * 1000));
        connect(slider, &QSlider::valueChanged, this, [this](int value) { model_.setOnionOpacity(value / 1000.0); });
        h->addWidget(new ABBadge(ABBadge::Side::a, 16, bar));
        h->addWidget(slider, 1);
        h->addWidget(new ABBadge(ABBadge::Side::b, 16, bar));
        layout->addWidget(bar);
        break;
    }
    case ImageViewMode::split: {
        if (banner)
            layout->addWidget(this->banner(content_));
        auto* canvas = new SplitImageCanvas(model_, leftImage, rightImage, reference, content_);
        canvas->onFitScale = report;
        layout->addWidget(canvas, 1);
        break;
    }
    }
}

// A preview counts only during loading. Difference mode is left out, so it stays on the loading
// page until the state changes.
bool ImageDiffView::isPreviewing() const
{
    return model_.state().kind == Kind::loading && model_.preview() && model_.viewMode() != ImageViewMode::difference;
}

// Sets the header, page, bottom bar, inspector and window title from the model without touching
// the canvases. It takes nothing from the previous state, so it can run after any change, and
// repeated calls are harmless.
void ImageDiffView::refresh()
{
    const Kind kind = model_.state().kind;
    const bool ready = kind == Kind::ready;
    const bool previewing = isPreviewing();
    // A mismatch and a preview have names and paths to show although the comparison is not ready.
    const bool hasHeader = ready || kind == Kind::mismatch || previewing;
    setWindowTitle(comparisonWindowCaption(model_.session().title(), subtitle()));
    modeControl_->setMode(model_.viewMode());
    modeControl_->setEnabled(ready);
    inspectorToggle_->setEnabled(ready && model_.hasRasters());
    inspectorToggle_->setChecked(model_.showsInspector());
    properties_->setEnabled(ready || kind == Kind::mismatch);
    refreshProperties();

    header_->setVisible(hasHeader);
    headerDivider_->setVisible(hasHeader);
    if (hasHeader) {
        ABHeaderRow::Content content;
        content.leftName = model_.leftName();
        content.rightName = model_.rightName();
        content.leftPath = model_.leftURL();
        content.rightPath = model_.rightURL();
        content.icon = QStringLiteral("photo");
        // Not while a preview shows: the load under way decodes the sides in their present order.
        if (model_.session().request.as<ComparisonRequest::FileDiff>() && !previewing)
            content.onSwap = [this] { model_.swapSides(); };
        header_->setContent(content);
    }
    switch (kind) {
    case Kind::loading: pages_->setCurrentWidget(previewing ? content_ : loading_); break;
    case Kind::ready: pages_->setCurrentWidget(content_); break;
    case Kind::mismatch:
        // A mismatch has two faces: if one side is a scratch file still without an image, the
        // paste page asks for it; otherwise the tiles tell which side is the image and which the
        // text.
        if (const auto side = sideToFill()) {
            pasteText_->setText(QStringLiteral("Paste an image into the %1 side, or choose a file, and the two compare.")
                                    .arg(side == DiffPane::left ? QStringLiteral("left") : QStringLiteral("right")));
            pages_->setCurrentWidget(pastePage_);
        } else {
            fillTiles();
            pages_->setCurrentWidget(mismatchPage_);
        }
        break;
    case Kind::failed:
        failedMessage_->setText(model_.state().message);
        pages_->setCurrentWidget(failedPage_);
        break;
    }
    // Visibility is set before the placing, because placeInspector returns at once for a hidden
    // inspector.
    inspector_->setVisible(ready && model_.showsInspector() && model_.hasRasters());
    placeInspector();
    bottomBar_->setVisible(ready || previewing);
    bottomDivider_->setVisible(ready || previewing);
    percent_->setText(zoomPercentText(fitScale_, model_.zoom()));
    const bool split = model_.viewMode() == ImageViewMode::split;
    splitReset_->setVisible(split);
    splitResetDivider_->setVisible(split);
    const bool identical = model_.diffResult() && model_.diffResult()->identical;
    verdict_->setText(model_.verdictText());
    // The mark is empty until the state is ready. After that, a missing result counts as not
    // identical, so the half circle shows until a result says otherwise.
    verdictMark_->setText(!ready ? QString() : identical ? QStringLiteral("\u2713") : QStringLiteral("\u25d0"));
    QPalette markColours = verdictMark_->palette();
    markColours.setColor(QPalette::WindowText,
        identical ? ThemePalette::shared().secondaryText.current() : ThemePalette::shared().accent.current());
    verdictMark_->setPalette(markColours);
    // While hidden, nothing is published; showEvent does it once the view appears.
    if (isVisible())
        publishRecords();
}

void ImageDiffView::placeInspector()
{
    if (!inspector_->isVisible())
        return;
    inspector_->adjustSize();
    // Bottom left with a margin of 12: a main area 600 high and an inspector 200 high give y = 600
    // - 200 - 12 = 388. The size is adjusted first because the height enters the sum, and raising
    // keeps the inspector above the pages.
    inspector_->move(12, mainArea_->height() - inspector_->height() - 12);
    inspector_->raise();
}

void ImageDiffView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeInspector();
}

// Makes the two tiles anew each time the mismatch page is chosen. The old ones have no signals
// connected here, so they are deleted at once instead of after the current event.
void ImageDiffView::fillTiles()
{
    QLayout* row = tiles_->layout();
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool imageOnLeft = model_.state().imageOnLeft;
    for (const bool left : {true, false}) {
        auto* tile = new QWidget(tiles_);
        tile->setObjectName(left ? QStringLiteral("tavlon.image.tile.a") : QStringLiteral("tavlon.image.tile.b"));
        auto* column = new QVBoxLayout(tile);
        column->setSpacing(6);
        column->addWidget(new ABBadge(left ? ABBadge::Side::a : ABBadge::Side::b, 22, tile), 0, Qt::AlignHCenter);
        auto* name = new QLabel(QFileInfo(left ? model_.leftURL() : model_.rightURL()).fileName(), tile);
        name->setAlignment(Qt::AlignHCenter);
        // The comparison holds for exactly one tile. With imageOnLeft false, the left tile
        // compares true with false and reads Text, and the right one compares false with false and
        // reads Image.
        auto* kind = new QLabel(left == imageOnLeft ? QStringLiteral("Image") : QStringLiteral("Text"), tile);
        kind->setObjectName(QStringLiteral("kind"));
        kind->setAlignment(Qt::AlignHCenter);
        kind->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(name);
        column->addWidget(kind);
        row->addWidget(tile);
    }
}

// Finds the side that waits for an image: a scratch file that is not an image yet. The left side
// is tested first, so it is chosen when both wait. If the left is a scratch image and the right a
// scratch file without one, the answer is right. Requests that are not a file diff, and pairs
// without a waiting scratch file, give nothing.
std::optional<DiffPane> ImageDiffView::sideToFill() const
{
    const auto* files = model_.session().request.as<ComparisonRequest::FileDiff>();
    if (!files)
        return std::nullopt;
    if (ScratchComparison::isScratchFile(files->left) && !ImageComparison::isImage(files->left))
        return DiffPane::left;
    if (ScratchComparison::isScratchFile(files->right))
        return ImageComparison::isImage(files->right) ? std::nullopt : std::optional(DiffPane::right);
    return std::nullopt;
}

void ImageDiffView::pasteImage(DiffPane side)
{
    const auto* files = model_.session().request.as<ComparisonRequest::FileDiff>();
    if (!files)
        return;
    const QMimeData* pasted = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
    const auto image = pastedImageFile(pasted, side == DiffPane::left ? files->left : files->right);
    // The result can be empty at two levels, and either one ends in a beep with the session
    // unchanged. Past this test, the double dereference below yields the file's path.
    if (!image || !*image) {
        beep();
        return;
    }
    fillSide(side, **image);
}

void ImageDiffView::chooseImage(DiffPane side)
{
    // The session may live in a store other than the shared one; the replacement has to go to the
    // store that holds it, with the shared store as fallback.
    SessionStore* holding = SessionStore::storeHoldingSession(model_.session().id);
    CompareFilePicker::replaceSide(side, model_.session(), holding ? *holding : SessionStore::shared());
}

// The first URL with a plain local path decides, and later ones are not looked at. For a remote
// address, then a text file, then an image, the text file causes a beep and the image is not used.
// True means that a local file was found, even if it was refused; drops without URLs return false
// silently.
bool ImageDiffView::acceptDrop(const QMimeData* dropped, DiffPane side)
{
    if (!dropped)
        return false;
    for (const QUrl& url : dropped->urls()) {
        const std::optional<QString> path = plainLocalPath(url);
        if (!path)
            continue;
        if (ImageComparison::isImage(*path))
            fillSide(side, *path);
        else
            beep();
        return true;
    }
    if (dropped->hasUrls())
        beep(); // remote addresses are never fetched
    return false;
}

// Puts a file on one side and replaces the session's request, keeping the other side. It does
// nothing unless the request is a file diff.
void ImageDiffView::fillSide(DiffPane side, const QString& file)
{
    const auto* files = model_.session().request.as<ComparisonRequest::FileDiff>();
    if (!files)
        return;
    // The change is made on a copy, leaving the session's own request as it is until the store
    // replaces it.
    ComparisonRequest::FileDiff next = *files;
    (side == DiffPane::left ? next.left : next.right) = file;
    ComparisonLabels labels = CompareFilePicker::replacementLabels(next);
    // If both sides are scratch files, the scratch comparison's title is used instead of the one
    // from the replacement labels.
    if (ScratchComparison::isScratchFile(next.left) && ScratchComparison::isScratchFile(next.right))
        labels.title = ScratchComparison::labels().title;
    SessionStore* holding = SessionStore::storeHoldingSession(model_.session().id);
    SessionStore& store = holding ? *holding : SessionStore::shared();
    store.replace(model_.session().id, ComparisonRequest::fileDiff(next.left, next.right), labels, SideOrigins::userNamed());
}

void ImageDiffView::dragEnterEvent(QDragEnterEvent* event)
{
    // Any URL is let in at this stage; whether it is a local image is settled by acceptDrop on
    // release.
    if (pages_->currentWidget() == pastePage_ && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ImageDiffView::dropEvent(QDropEvent* event)
{
    // The side and the page are checked again on release, as the model may have changed during the
    // drag.
    const auto side = sideToFill();
    if (pages_->currentWidget() == pastePage_ && side && acceptDrop(event->mimeData(), *side))
        event->acceptProposedAction();
}

// Collects what the properties popover is built from, so that refreshProperties can compare it
// with what was last shown.
ImageDiffView::PropertiesSource ImageDiffView::propertiesSource() const
{
    return { model_.leftURL(), model_.rightURL(), model_.leftMetadata(), model_.rightMetadata() };
}

void ImageDiffView::showProperties()
{
    if (propertiesPopover_)
        propertiesPopover_->close();
    // The snapshot is stored before the files are read, and both reads use it, so a later
    // comparison is against the very values the popover was made from.
    propertiesShown_ = propertiesSource();
    const auto left = FileProperties::readImage(QUrl::fromLocalFile(propertiesShown_.leftURL), propertiesShown_.left);
    const auto right = FileProperties::readImage(QUrl::fromLocalFile(propertiesShown_.rightURL), propertiesShown_.right);
    auto* popover = new FilePropertiesPopover(left, right, this);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    propertiesPopover_ = popover;
    popover->popup(properties_);
}

void ImageDiffView::refreshProperties()
{
    // The comparison is what keeps the popover in place: refresh also runs on changes such as
    // zoom, and without it each of them would close the popover and open a new one.
    if (propertiesPopover_ && propertiesPopover_->isVisible() && propertiesSource() != propertiesShown_)
        showProperties();
}

void ImageDiffView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming on screen again while the load started for it runs changes nothing: restarting would
    // throw away the work done so far.
    if (model_.state().kind == Kind::loading && !model_.isLoadUnderway())
        model_.load();
    publishRecords();
}

void ImageDiffView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    withdrawRecords();
}

// Publishes the view's actions to the registry that now belongs to it, called on showing and on
// each refresh while visible, so the inspector's checked state stays current.
void ImageDiffView::publishRecords()
{
    FocusedActions& registry = FocusedActions::of(this);
    // The registry is looked up each time and can differ from the last one; the old one must drop
    // this view's records before the new one gets them.
    if (publishedTo_ && publishedTo_.data() != &registry)
        publishedTo_->withdraw(this);
    publishedTo_ = &registry;
    FocusedActionRecords records;
    if (model_.hasRasters())
        records.pixelInspector = PixelInspectorAction {model_.showsInspector(), [model = &model_] { model->toggleInspector(); }};
    registry.publish(this, std::move(records));
}

// Clearing the pointer makes a second call do nothing, so hiding the view and then destroying it
// withdraws once.
void ImageDiffView::withdrawRecords()
{
    if (publishedTo_)
        publishedTo_->withdraw(this);
    publishedTo_ = nullptr;
}

} // namespace tavlon
