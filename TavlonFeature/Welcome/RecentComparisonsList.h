#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QTimer;
class QVBoxLayout;

namespace tavlon {

class RecentComparisons;
class RecentRow;
struct RecentComparison;

// The right column of the welcome screen: "Recent" with a "Clear" button over the recent
// comparisons, newest first, or "No recent comparisons yet". It follows the application's list
// of recents, so a comparison opened in any window shows up here at once. Main thread.
class RecentComparisonsList : public QWidget {
    Q_OBJECT
public:
    explicit RecentComparisonsList(RecentComparisons& recents, QWidget* parent = nullptr);

    // A row clicked, with its entry.
    std::function<void(const RecentComparison&)> onOpen;
    // "Clear".
    std::function<void()> onClear;

    QList<RecentRow*> rows() const { return rows_; }
    // Redraws with the colours of the active themes.
    void setThemeGeneration(qint64 generation);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void applyColors();

    QPointer<RecentComparisons> recents_;
    QLabel* header_;
    QPushButton* clear_;
    QStackedLayout* stack_;
    QScrollArea* scroll_;
    QWidget* rowsHolder_;
    QVBoxLayout* rowsLayout_;
    QWidget* empty_;
    QLabel* emptySymbol_;
    QLabel* emptyText_;
    QList<RecentRow*> rows_;
    // Keeps the relative dates current.
    QTimer* clock_;
};

} // namespace tavlon
