#pragma once

#include <QtWidgets/QFrame>

#include <optional>

#include "Image/PixelValue.h"

class QLabel;
class QMenu;
class QToolButton;
class QGraphicsOpacityEffect;

namespace tavlon {

class ImageDiffViewModel;

// The floating 268-wide panel that reads the pixel under the pointer on both sides: its
// coordinates (or the last copy), each side's colour with a swatch, their difference with a
// CIEDE2000 grade, both images' channel ranges and the declared colour spaces. A side row
// copies that side; the pop-up copies either, both or the coordinates and picks the format.
// Dimmed to 0.55 while the sample no longer follows the pointer.
class PixelInspectorView : public QFrame {
    Q_OBJECT

public:
    static constexpr int panelWidth = 268;

    enum class Tone { secondary, accent, orange };
    struct Verdict {
        Tone tone;
        QString help;
        bool operator==(const Verdict&) const = default;
    };
    // Graded by the exact ΔE: below 1, 1 up to 3, 3 or more.
    static Verdict visibilityVerdict(double deltaE);

    struct ColorSpaceRow {
        QString caption;
        QString help;
        bool differ = false;
        bool operator==(const ColorSpaceRow&) const = default;
    };
    static std::optional<ColorSpaceRow> colorSpaceRow(const std::optional<QString>& left, const std::optional<QString>& right);

    explicit PixelInspectorView(ImageDiffViewModel& model, QWidget* parent = nullptr);

    // Reads everything again from the model.
    void refresh();
    // Takes up the palette in force, then refreshes.
    void applyTheme();
    QMenu* copyMenu() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ImageDiffViewModel& model_;
    QWidget* content_ = nullptr;
    QGraphicsOpacityEffect* dim_ = nullptr;
    QLabel* header_ = nullptr;
    QToolButton* copy_ = nullptr;
    QWidget* sampleSection_ = nullptr;
    QLabel* empty_ = nullptr;
    QToolButton* sides_[2] {};
    QWidget* deltaRow_ = nullptr;
    QLabel* delta_ = nullptr;
    QLabel* deltaE_ = nullptr;
    QWidget* ranges_ = nullptr;
    QLabel* rangeTexts_[2] {};
    QLabel* colorSpace_ = nullptr;
};

} // namespace tavlon
