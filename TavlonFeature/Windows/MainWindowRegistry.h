#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace tavlon {

// Every window that carries a close interceptor, held weakly, so that the closing code can tell
// a comparison window from any other window. Windows leave it when they are destroyed.
//
// Main thread only.
class MainWindowRegistry {
public:
    static MainWindowRegistry& shared();

    // The window whose interceptor was installed most recently.
    QWidget* main() const { return main_.data(); }
    // Setting a window also records it; setting none leaves the recorded windows as they are.
    void setMain(QWidget* window);
    // False for no window; else whether the window was recorded and still exists.
    bool contains(const QWidget* window) const;

private:
    QList<QPointer<QWidget>> windows_;
    QPointer<QWidget> main_;
};

} // namespace tavlon
