#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "Image/ImageMetadata.h"
#include "RowModel/DiffPane.h"

class QLabel;
class QMimeData;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace tavlon {

class ABHeaderRow;
class FocusedActions;
class ImageCanvas;
class ImageDiffViewModel;
class ImageViewModeControl;
class PixelInspectorView;

// The content of a two-file tab with an image on either side: a toolbar row (view mode, pixel
// inspector, file properties), the header with both names, the images in the chosen mode (or
// progress, or a placeholder), the pixel inspector floating at the bottom left, and a bottom
// bar with the zoom controls and the verdict. It reads everything from the model; its own
// state is only the last fit scale a canvas reported. While the model has both rasters it
// offers the pixel inspector to the application's menu.
class ImageDiffView : public QWidget {
    Q_OBJECT

public:
    explicit ImageDiffView(ImageDiffViewModel& model, QWidget* parent = nullptr);
    ~ImageDiffView() override;

    ImageDiffViewModel& model() const { return model_; }
    QWidget* toolbar() const { return toolbar_; }
    double fitScale() const { return fitScale_; }
    // "50%": fit scale × zoom × 100, rounded half away from zero.
    static QString zoomPercentText(double fitScale, double zoom);
    // The subtitle: the caption, else the dimension note, else a no-break space.
    QString subtitle() const;

    // Filling the text side of a comparison begun from pasted content with an image. The side
    // is the request's own (not the displayed order), and only ever a scratch side.
    std::optional<DiffPane> sideToFill() const;
    // From the clipboard; a beep when it holds no image.
    void pasteImage(DiffPane side);
    void chooseImage(DiffPane side);
    // The first dropped local file when it is an image; a beep otherwise. False when nothing
    // dropped names a local file.
    bool acceptDrop(const QMimeData* dropped, DiffPane side);
    // Replaces the side in the tab's session (a new session, so a new model loads afresh).
    void fillSide(DiffPane side, const QString& file);
    // The system beep; tests count it.
    std::function<void()> beep;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuildContent();
    // Loading, with the model's preview to show in the images' place.
    bool isPreviewing() const;
    void refresh();
    void placeInspector();
    void setFitScale(double scale);
    void showProperties();
    // Open properties are of the sides as shown now: another file or other metadata (a swap, a
    // reload, an image put on a side) builds them again, as the two-file view's toolbar does.
    void refreshProperties();
    void publishRecords();
    void withdrawRecords();
    QWidget* banner(QWidget* parent) const;

    ImageDiffViewModel& model_;
    QWidget* toolbar_ = nullptr;
    ImageViewModeControl* modeControl_ = nullptr;
    QToolButton* inspectorToggle_ = nullptr;
    QToolButton* properties_ = nullptr;
    ABHeaderRow* header_ = nullptr;
    QWidget* headerDivider_ = nullptr;
    QWidget* mainArea_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* failedPage_ = nullptr;
    QLabel* failedMessage_ = nullptr;
    QWidget* mismatchPage_ = nullptr;
    QWidget* tiles_ = nullptr;
    QWidget* pastePage_ = nullptr;
    QLabel* pasteText_ = nullptr;
    void fillTiles();
    PixelInspectorView* inspector_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QWidget* bottomDivider_ = nullptr;
    QLabel* percent_ = nullptr;
    QToolButton* splitReset_ = nullptr;
    QWidget* splitResetDivider_ = nullptr;
    QLabel* verdict_ = nullptr;
    QLabel* verdictMark_ = nullptr;
    QPointer<ImageCanvas> onionCanvas_;
    double fitScale_ = 1.0;
    QPointer<FocusedActions> publishedTo_;
    // What the open properties popover was built from.
    struct PropertiesSource {
        QString leftURL;
        QString rightURL;
        std::optional<ImageMetadata> left;
        std::optional<ImageMetadata> right;
        bool operator==(const PropertiesSource&) const = default;
    };
    PropertiesSource propertiesSource() const;
    QPointer<QWidget> propertiesPopover_;
    PropertiesSource propertiesShown_;
};

} // namespace tavlon
