#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <array>

#include "Support/RawValueEnum.h"

namespace tavlon {

// The square letter badge of side A (the left file) or B (the right file).
class ABBadge : public QWidget {
    Q_OBJECT
public:
    enum class Side { a, b };

    ABBadge(Side side, qreal size, QWidget* parent = nullptr);
    Side side() const { return side_; }

    // "A"/"B", "Left"/"Right", "left"/"right", "Left file"/"Right file".
    static QString letter(Side side);
    static QString titleWord(Side side);
    static QString lowerWord(Side side);
    static QString accessibilityLabel(Side side);
    // The badge fill: sRGB (0.42, 0.35, 0.86), the same for both sides.
    static QColor fillColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Side side_;
    qreal size_;
};

template <> struct RawValueTable<ABBadge::Side> {
    static constexpr std::array<RawValueCase<ABBadge::Side>, 2> cases { {
        { ABBadge::Side::a, "A" },
        { ABBadge::Side::b, "B" },
    } };
};

} // namespace tavlon
