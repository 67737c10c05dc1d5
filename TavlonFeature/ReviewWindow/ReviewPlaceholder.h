#pragma once

#include <QtWidgets/QWidget>

class QLabel;

namespace tavlon {

// The block of every empty or failed state of the review window: a symbol, a title and a message,
// centred in the space it is given. Main thread.
class ReviewPlaceholder : public QWidget {
    Q_OBJECT
public:
    ReviewPlaceholder(const QString& symbol, const QString& title, const QString& message, QWidget* parent = nullptr);

    void setContent(const QString& symbol, const QString& title, const QString& message);
    QString title() const;
    QString message() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    QString symbol_;
    QLabel* image_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace tavlon
