#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QPushButton;

namespace tavlon {

class FooterStepper;
class SearchController;

// The strip in which the user types a pattern, sets the matching options, reads the match count
// and steps through the matches of one comparison's search. It holds no search state but its
// keyboard focus: the field writes the controller's query, the option toggles its options, Return
// steps to the next match (Shift+Return to the previous one), Escape hides the bar. A comparison
// view creates it whenever it shows the bar (the field then takes the focus) and deletes it when
// the controller is hidden. The field takes the focus again at each `focusNonce` change.
// Controls are named "tavlon.find.*". Main thread.
class FindBar : public QWidget {
    Q_OBJECT

public:
    explicit FindBar(SearchController& search, QWidget* parent = nullptr);

    // The text selected in the active window's focused text (a pane's text view or a line edit,
    // such as this bar's own field); none when nothing is selected.
    static std::optional<QString> keyWindowSelection();

    SearchController& search() const { return *search_; }
    QLineEdit* field() const { return field_; }
    // Reads the controller again (it runs by itself on every change of the controller).
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void focusField();
    void refreshOptionsIcon();
    void refreshColors();

    QPointer<SearchController> search_;
    QWidget* fieldBox_ = nullptr;
    QLabel* magnifier_ = nullptr;
    QLineEdit* field_ = nullptr;
    QToolButton* clear_ = nullptr;
    QToolButton* options_ = nullptr;
    QMenu* optionsMenu_ = nullptr;
    QWidget* statusGroup_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* badge_ = nullptr;
    QWidget* steppers_ = nullptr;
    FooterStepper* previous_ = nullptr;
    FooterStepper* next_ = nullptr;
    QPushButton* done_ = nullptr;
    bool statusHasHits_ = false;
};

} // namespace tavlon
