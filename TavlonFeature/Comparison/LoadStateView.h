#pragma once

#include <QtWidgets/QWidget>

#include <cstdint>

#include "Comparison/ComparisonLoad.h"

class QLabel;

namespace tavlon {

// What a two-file comparison shows in place of its panes while it loads and when it cannot show
// text: a spinner with "Comparing large files…" (only for a load that shows progress), nothing
// but the text background (a small load), or the binary, too-large and failure views. Every
// element sits centred in one column on the text background. Main thread.
class LoadStateView : public QWidget {
    Q_OBJECT

public:
    explicit LoadStateView(QWidget* parent = nullptr);

    // Shows the view of a state that is not `ready` (a ready state shows the blank background).
    void setState(const ComparisonState& state, bool showsProgress);

    // The texts of the views, one line each, top to bottom (empty for the blank background).
    QStringList texts() const;

    // A byte count as a file manager writes it (decimal units: "10 bytes", "1.5 MB").
    static QString byteCountText(std::int64_t bytes);
    // "<left>  vs  <right>".
    static QString binaryDetail(std::int64_t leftBytes, std::int64_t rightBytes);
    // "<size> exceeds the <limit> limit."
    static QString tooLargeDetail(std::int64_t bytes, std::int64_t limit);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clear();
    QLabel* addSymbol(const QString& symbol, const QColor& color);
    QLabel* addText(const QString& text, int pixelSize, bool semibold, bool secondary);

    QWidget* column_ = nullptr;
};

} // namespace tavlon
