/*
 * Shows the colours of the sampled pixel on both sides of an image comparison, their difference,
 * each image's channel ranges and the declared colour spaces. The constructor builds all rows
 * once; after that refresh() reads the model and changes only texts, colours and which rows are
 * shown. Model changes and theme changes both end in refresh(), and clicks go back to the model,
 * which does the copying. The side rows paint themselves, and the static helpers turn numbers and
 * names into captions without touching the widgets.
 */
#include "Image/PixelInspectorView.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/SymbolIcon.h"
#include "Image/Checkerboard.h"
#include "Image/ImageDiffViewModel.h"
#include "Settings/DiffSettings.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {
namespace {

const QColor orange(255, 149, 0);

QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

// Setters that leave a label alone when nothing changes: a pointer move must stay cheap.
void setText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

// The colour goes into the palette's WindowText role, which QLabel uses for its text, so labels
// can be coloured one by one without a style sheet for each.
void setColour(QWidget* widget, const QColor& colour)
{
    if (widget->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    widget->setPalette(colours);
}

// isHidden() reads the widget's own flag, whereas isVisible() is also false for as long as the
// panel itself is not shown. When the flag differs from `shown`, the widget is already in the
// wanted state. `changed` is only ever set to true, so one variable can collect the result of
// several calls.
void setShown(QWidget* widget, bool shown, bool& changed)
{
    if (widget->isHidden() != shown)
        return;
    widget->setVisible(shown);
    changed = true;
}

QFont monospaced(const QFont& base, qreal size, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setFamilies({QStringLiteral("monospace")});
    // The hint lets Qt pick another fixed-pitch font where no family of that name is found.
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

QWidget* rule(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // applyTheme() colours the line through the selector QWidget#rule, so the name has to match
    // it.
    line->setObjectName(QStringLiteral("rule"));
    return line;
}

QString rangesText(const ImagePixels::ChannelRanges& ranges)
{
    // The order must match the "R · G · B · A" heading that the constructor puts above these
    // texts.
    return QStringList {ranges.red.text(), ranges.green.text(), ranges.blue.text(), ranges.alpha.text()}.join(
        QStringLiteral(" \u00b7 "));
}

// A side's row: badge, swatch over the checkerboard, hex and components.
class SideButton : public QToolButton {
public:
    SideButton(PixelSample::Side side, QWidget* parent) : QToolButton(parent), side_(side)
    {
        setAutoRaise(true);
        setFixedHeight(34);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setValue(std::optional<PixelValue> value)
    {
        value_ = value;
        update();
    }

protected:
    // Paints the whole row without calling QToolButton's own painting, so a text, icon or hover
    // frame given to the button would not appear. Positions are worked out from the height: at 34
    // the badge runs from 10 to 24 and the swatch from 9 to 25.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemePalette& theme = ThemePalette::shared();
        const QRectF badge(2, height() / 2.0 - 7, 14, 14);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.42, 0.35, 0.86));
        painter.drawEllipse(badge);
        painter.setPen(Qt::white);
        QFont letter = font();
        letter.setPointSizeF(7.5);
        letter.setBold(true);
        painter.setFont(letter);
        painter.drawText(badge, Qt::AlignCenter, side_ == PixelSample::Side::a ? QStringLiteral("A") : QStringLiteral("B"));
        const QRectF swatch(22, height() / 2.0 - 8, 22, 16);
        QPainterPath clip;
        clip.addRoundedRect(swatch, 3, 3);
        // The clip rounds the corners of the checkerboard and the colour. It has to be undone
        // before the border and the texts, which lie on or outside its edge. A translucent colour
        // lets the checkerboard show through, and without a value the checkerboard is all there
        // is.
        painter.save();
        painter.setClipPath(clip);
        Checkerboard::paint(painter, swatch, 4);
        if (value_)
            painter.fillRect(swatch, QColor(value_->red, value_->green, value_->blue, value_->alpha));
        painter.restore();
        QColor border = theme.text.current();
        border.setAlphaF(0.25);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(clip);
        // The swatch ends at 44, so the text starts at 50.
        const qreal x = swatch.right() + 6;
        if (!value_) {
            painter.setPen(theme.secondaryText.current());
            QFont plain = font();
            plain.setPointSizeF(8.5);
            painter.setFont(plain);
            painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("outside this image"));
            return;
        }
        painter.setPen(theme.text.current());
        painter.setFont(monospaced(font(), 8.5, QFont::Medium));
        // The two lines meet just below the middle: at a height of 34 the first fills 2 to 18 and
        // sits at the bottom, the second fills 18 to 32 and sits at the top. Hex and components
        // are shown whatever copy format is chosen.
        painter.drawText(QRectF(x, 2, width() - x, height() / 2.0 - 1), Qt::AlignLeft | Qt::AlignBottom,
            formattedColor(PixelCopyFormat::hex, *value_));
        painter.setPen(theme.secondaryText.current());
        painter.setFont(monospaced(font(), 7.5));
        painter.drawText(QRectF(x, height() / 2.0 + 1, width() - x, height() / 2.0 - 3), Qt::AlignLeft | Qt::AlignTop,
            formattedColor(PixelCopyFormat::components, *value_));
    }

private:
    PixelSample::Side side_;
    std::optional<PixelValue> value_;
};

} // namespace

// Each limit belongs to the stronger verdict: 0.9 is below visibility, exactly 1.0 is already
// visible side by side, and exactly 3.0 is plainly different.
PixelInspectorView::Verdict PixelInspectorView::visibilityVerdict(double deltaE)
{
    if (deltaE < 1.0)
        return {Tone::secondary, QStringLiteral("Below the threshold of visibility")};
    if (deltaE < 3.0)
        return {Tone::accent, QStringLiteral("Visible side by side")};
    return {Tone::orange, QStringLiteral("Plainly a different colour")};
}

// The names are compared as plain text. Only two known, unlike names count as a difference; with a
// single name the other side is unknown, so that name is shown without a warning. With neither
// there is no row at all.
std::optional<PixelInspectorView::ColorSpaceRow> PixelInspectorView::colorSpaceRow(
    const std::optional<QString>& left, const std::optional<QString>& right)
{
    if (!left && !right)
        return std::nullopt;
    if (left && right && *left != *right)
        return ColorSpaceRow {*left + QStringLiteral(" \u2192 ") + *right,
            QStringLiteral("The two files declare different colour spaces, which is enough on its own to make every "
                           "pixel differ. Values above are read in sRGB."),
            true};
    if (left && right)
        return ColorSpaceRow {*left, QStringLiteral("Both files declare this colour space. Values above are read in sRGB."), false};
    return ColorSpaceRow {left ? *left : *right,
        QStringLiteral("Only one file declares a colour space. Values above are read in sRGB."), false};
}

PixelInspectorView::PixelInspectorView(ImageDiffViewModel& model, QWidget* parent)
    : QFrame(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("tavlon.image.inspector"));
    setFixedWidth(panelWidth);
    // paintEvent() fills only a rounded shape and its shadow, so whatever lies behind must show at
    // the corners.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    content_ = new QWidget(this);
    // The effect sits on the content rather than on the panel, so a stale sample dims the rows
    // while the background keeps its full strength.
    dim_ = new QGraphicsOpacityEffect(content_);
    dim_->setOpacity(1.0);
    content_->setGraphicsEffect(dim_);
    outer->addWidget(content_);
    auto* rows = new QVBoxLayout(content_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);

    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(6);
    auto* mark = new QLabel(QStringLiteral("\u25c9"), content_);
    mark->setObjectName(QStringLiteral("tavlon.image.inspector.mark"));
    header_ = new QLabel(content_);
    header_->setObjectName(QStringLiteral("tavlon.image.inspector.header"));
    header_->setFont(monospaced(font(), 9.5, QFont::DemiBold));
    header_->setMinimumWidth(40);
    // With the Ignored policy the text's own width does not count in the layout, so a long copy
    // note cannot push the buttons out of the fixed-width panel. refresh() shortens the note to
    // the width the label has.
    header_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    copy_ = new QToolButton(content_);
    copy_->setObjectName(QStringLiteral("tavlon.image.inspector.copy"));
    copy_->setIcon(symbolIcon(QStringLiteral("doc.on.doc"), copy_));
    copy_->setAutoRaise(true);
    copy_->setPopupMode(QToolButton::InstantPopup);
    copy_->setToolTip(QStringLiteral("Copy the colour under the pointer \u2014 or click the image"));
    copy_->setMenu(new QMenu(copy_));
    // The menu is filled each time it is about to open, so the enabled entries and the checked
    // format match the model at that moment. Until the first opening it is empty, also for callers
    // of copyMenu(). clear() deletes the earlier actions, as the menu owns them, so pointers to
    // them must not be kept.
    connect(copy_->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu* menu = copy_->menu();
        menu->clear();
        const auto& sample = model_.sample();
        QAction* a = menu->addAction(QStringLiteral("Copy A"), [this] { model_.copyValue(PixelSample::Side::a); });
        a->setEnabled(sample && sample->left);
        QAction* b = menu->addAction(QStringLiteral("Copy B"), [this] { model_.copyValue(PixelSample::Side::b); });
        b->setEnabled(sample && sample->right);
        menu->addAction(QStringLiteral("Copy Both Sides"), [this] { model_.copyBothValues(); })->setEnabled(sample.has_value());
        menu->addAction(QStringLiteral("Copy Coordinates"), [this] { model_.copyCoordinates(); })->setEnabled(sample.has_value());
        menu->addSeparator();
        menu->addSection(QStringLiteral("Copy As"));
        const PixelCopyFormat current = model_.settings().pixelCopyFormat();
        for (const PixelCopyFormat format : allCases<PixelCopyFormat>()) {
            QAction* choice = menu->addAction(title(format) + QStringLiteral("  \u2014  ") + formatSample(format),
                [this, format] {
                    model_.settings().setPixelCopyFormat(format);
                    // A new format is not among the model fields that lead to a refresh, so the
                    // tips that name the format are brought up to date here.
                    refresh();
                });
            choice->setCheckable(true);
            choice->setChecked(format == current);
        }
    });
    auto* hide = new QToolButton(content_);
    hide->setObjectName(QStringLiteral("tavlon.image.inspector.hide"));
    hide->setText(QStringLiteral("\u2715"));
    hide->setAutoRaise(true);
    hide->setToolTip(QStringLiteral("Hide the pixel inspector"));
    // Only the model's flag changes here; the panel does not hide itself.
    connect(hide, &QToolButton::clicked, this, [this] { model_.setShowsInspector(false); });
    headerRow->addWidget(mark);
    headerRow->addWidget(header_, 1);
    headerRow->addSpacing(4);
    headerRow->addWidget(copy_);
    headerRow->addWidget(hide);
    rows->addLayout(headerRow);
    rows->addWidget(rule(content_));

    empty_ = new QLabel(QStringLiteral("Move the pointer over the image."), content_);
    empty_->setObjectName(QStringLiteral("tavlon.image.inspector.empty"));
    rows->addWidget(empty_);
    sampleSection_ = new QWidget(content_);
    auto* sampleRows = new QVBoxLayout(sampleSection_);
    sampleRows->setContentsMargins(0, 0, 0, 0);
    sampleRows->setSpacing(6);
    // Index 0 is side A and index 1 side B, here as in the range texts and in refresh(). refresh()
    // casts the entries of sides_ back to SideButton, so nothing else may be stored there.
    for (int i = 0; i < 2; ++i) {
        const auto side = i == 0 ? PixelSample::Side::a : PixelSample::Side::b;
        auto* button = new SideButton(side, sampleSection_);
        button->setObjectName(i == 0 ? QStringLiteral("tavlon.image.inspector.sideA") : QStringLiteral("tavlon.image.inspector.sideB"));
        connect(button, &QToolButton::clicked, this, [this, side] { model_.copyValue(side); });
        sides_[i] = button;
        sampleRows->addWidget(button);
    }
    deltaRow_ = new QWidget(sampleSection_);
    auto* deltaLayout = new QHBoxLayout(deltaRow_);
    deltaLayout->setContentsMargins(0, 0, 0, 0);
    deltaLayout->setSpacing(6);
    auto* deltaMark = new QLabel(QStringLiteral("\u0394"), deltaRow_);
    deltaMark->setFixedWidth(16);
    delta_ = new QLabel(deltaRow_);
    delta_->setObjectName(QStringLiteral("tavlon.image.inspector.delta"));
    delta_->setFont(monospaced(font(), 8.5));
    deltaE_ = new QLabel(deltaRow_);
    deltaE_->setObjectName(QStringLiteral("tavlon.image.inspector.deltaE"));
    deltaE_->setFont(monospaced(font(), 8.5));
    deltaLayout->addWidget(deltaMark);
    deltaLayout->addWidget(delta_);
    deltaLayout->addStretch(1);
    deltaLayout->addWidget(deltaE_);
    sampleRows->addWidget(deltaRow_);
    rows->addWidget(sampleSection_);
    rows->addWidget(rule(content_));

    ranges_ = new QWidget(content_);
    auto* rangeRows = new QVBoxLayout(ranges_);
    rangeRows->setContentsMargins(0, 0, 0, 0);
    rangeRows->setSpacing(3);
    auto* heading = new QHBoxLayout;
    auto* rangeTitle = new QLabel(QStringLiteral("Range"), ranges_);
    auto* channels = new QLabel(QStringLiteral("R \u00b7 G \u00b7 B \u00b7 A"), ranges_);
    channels->setFont(monospaced(font(), 7.5));
    heading->addWidget(rangeTitle);
    heading->addStretch(1);
    heading->addWidget(channels);
    rangeRows->addLayout(heading);
    for (int i = 0; i < 2; ++i) {
        rangeTexts_[i] = new QLabel(ranges_);
        rangeTexts_[i]->setObjectName(i == 0 ? QStringLiteral("tavlon.image.inspector.rangeA") : QStringLiteral("tavlon.image.inspector.rangeB"));
        rangeTexts_[i]->setFont(monospaced(font(), 8));
        rangeRows->addWidget(rangeTexts_[i]);
    }
    rows->addWidget(ranges_);
    colorSpace_ = new QLabel(content_);
    colorSpace_->setObjectName(QStringLiteral("tavlon.image.inspector.colorSpace"));
    colorSpace_->setWordWrap(true);
    rows->addWidget(colorSpace_);

    connect(&model_, &ImageDiffViewModel::changed, this, [this](ImageDiffViewModel::Field field) {
        using Field = ImageDiffViewModel::Field;
        // Zooming and panning are left out, as nothing in the panel depends on them. A row that
        // shows another model field needs that field added to this list, or it keeps its old
        // value.
        if (field == Field::sample || field == Field::isSampleStale || field == Field::copyNote
            || field == Field::diffResult || field == Field::metadata)
            refresh();
    });
    // Has to come after all rows are built: it colours the labels it finds among the children, and
    // the refresh() it ends with uses every stored widget pointer.
    applyTheme();
    adjustSize();
}

QMenu* PixelInspectorView::copyMenu() const { return copy_->menu(); }

void PixelInspectorView::applyTheme()
{
    const ThemePalette& theme = ThemePalette::shared();
    QColor rule = theme.text.current();
    rule.setAlphaF(0.16);
    setStyleSheet(QStringLiteral("QWidget#rule { background: %1; }").arg(css(rule)));
    // Gives every label the plain text colour first. The refresh() below then sets the secondary,
    // accent and orange ones again, so the order of the two matters.
    for (QLabel* label : findChildren<QLabel*>())
        setColour(label, theme.text.current());
    refresh();
}

// Brings every row in line with the model and can be called at any time after construction, since
// it works out everything anew and keeps nothing between calls. The setters skip what is
// unchanged, so a pointer move inside the same layout costs little.
void PixelInspectorView::refresh()
{
    const ThemePalette& theme = ThemePalette::shared();
    const QColor secondary = theme.secondaryText.current();
    bool layoutChanged = false;
    const auto& sample = model_.sample();
    // A copy note takes the place of the coordinates for as long as the model holds one. The width
    // is taken as at least 40, the label's minimum, so the note is not cut to nothing before the
    // first layout.
    if (model_.copyNote()) {
        setText(header_, QFontMetrics(header_->font()).elidedText(QStringLiteral("Copied ") + *model_.copyNote(),
            Qt::ElideMiddle, qMax(40, header_->width())));
        setColour(header_, theme.accent.current());
    } else {
        setText(header_, sample ? sample->coordinatesText() : QStringLiteral("\u2014"));
        setColour(header_, theme.text.current());
    }
    setShown(empty_, !sample, layoutChanged);
    setColour(empty_, secondary);
    setShown(sampleSection_, sample.has_value(), layoutChanged);
    const QString formatTitle = title(model_.settings().pixelCopyFormat());
    for (int i = 0; i < 2; ++i) {
        const std::optional<PixelValue> value = sample ? (i == 0 ? sample->left : sample->right) : std::nullopt;
        static_cast<SideButton*>(sides_[i])->setValue(value);
        // A disabled button sends no click, so the model is not asked to copy a side that has no
        // pixel here.
        sides_[i]->setEnabled(value.has_value());
        const QString help = value ? QStringLiteral("Copy this side as ") + formatTitle : QString();
        if (sides_[i]->toolTip() != help)
            sides_[i]->setToolTip(help);
    }
    // The difference needs a pixel on both sides. The values below are read without a check of
    // their own, which relies on the sample giving them whenever both sides are present.
    const bool both = sample && sample->left && sample->right;
    setShown(deltaRow_, both, layoutChanged);
    if (both) {
        setText(delta_, *sample->deltaText());
        // An exact match gets a tick in place of a number and loses the tip left by an earlier
        // verdict.
        if (*sample->isExactMatch()) {
            setText(deltaE_, QStringLiteral("\u2713 match"));
            deltaE_->setToolTip(QString());
            setColour(deltaE_, secondary);
        } else {
            const Verdict verdict = visibilityVerdict(*sample->deltaE());
            setText(deltaE_, QStringLiteral("\u0394E ") + *sample->deltaEText());
            if (deltaE_->toolTip() != verdict.help)
                deltaE_->setToolTip(verdict.help);
            setColour(deltaE_, verdict.tone == Tone::secondary ? secondary
                    : verdict.tone == Tone::accent            ? theme.accent.current()
                                                              : orange);
        }
    }
    // The ranges come from the comparison's result and not from the sample, so they stay while no
    // pixel is sampled.
    const auto& result = model_.diffResult();
    setShown(ranges_, result.has_value(), layoutChanged);
    if (result) {
        setText(rangeTexts_[0], QStringLiteral("A  ") + rangesText(result->leftRanges));
        setText(rangeTexts_[1], QStringLiteral("B  ") + rangesText(result->rightRanges));
    }
    // The row is decided again on each refresh, so it appears once the model can name a colour
    // space.
    const auto [left, right] = model_.colorSpaceNames();
    const auto row = colorSpaceRow(left, right);
    setShown(colorSpace_, row.has_value(), layoutChanged);
    if (row) {
        setText(colorSpace_, (row->differ ? QStringLiteral("\u26a0 ") : QStringLiteral("\u25a7 ")) + row->caption);
        colorSpace_->setToolTip(row->help);
        setColour(colorSpace_, row->differ ? orange : secondary);
    }
    const qreal opacity = model_.isSampleStale() ? 0.55 : 1.0;
    if (dim_->opacity() != opacity)
        dim_->setOpacity(opacity);
    // Fitting the panel to its content is needed only when a row has appeared or gone.
    if (layoutChanged)
        adjustSize();
}

void PixelInspectorView::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // applyTheme() changes palettes and the style sheet of the panel's own widgets, which does not
    // send this application-wide event, so the call does not lead back here.
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyTheme();
}

void PixelInspectorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemePalette& theme = ThemePalette::shared();
    // The larger inset at the bottom leaves room for the shadow, which is the same shape moved
    // down by 2: in a panel 100 high the shape runs from 1 to 97 and the shadow from 3 to 99. The
    // shadow is painted first, so the panel covers all but its lower rim.
    const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRoundedRect(shape.translated(0, 2), 10, 10);
    painter.setBrush(theme.shadedBackground.current());
    QColor border = theme.text.current();
    border.setAlphaF(0.18);
    painter.setPen(QPen(border, 1));
    painter.drawRoundedRect(shape, 10, 10);
}

} // namespace tavlon
