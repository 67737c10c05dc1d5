#pragma once

// Shows an alert through the application's real presenter and presses Return, to check what the
// dialog the user sees does with it.

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <optional>

#include "Chrome/AlertPresenter.h"

namespace tavlon::testing {

// Return answers the safe button (`safeButton`, an index of `alert.buttons`), which is the real
// dialog's default, and never the destructive one.
inline void expectReturnAnswers(const Alert& alert, int safeButton)
{
    SCOPED_TRACE(alert.messageText.toStdString());
    ASSERT_GE(safeButton, 0);
    EXPECT_NE(safeButton, alert.destructiveButton);
    QWidget window;
    window.show();
    std::optional<int> answer;
    AlertPresenter::standard().open(alert, &window, [&](int button) { answer = button; });
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), alert.buttons.value(safeButton));
    // Shown and active, the button drawn as the default (and the one holding the focus, which an
    // auto-default button would become) is the one Return answers; no other is drawn so.
    box->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(box));
    for (QAbstractButton* button : box->buttons()) {
        const bool isSafe = button->text() == alert.buttons.value(safeButton);
        EXPECT_EQ(qobject_cast<QPushButton*>(button)->isDefault(), isSafe) << button->text().toStdString();
        EXPECT_EQ(button->hasFocus(), isSafe) << button->text().toStdString();
    }
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
    EXPECT_EQ(answer, safeButton);
}

} // namespace tavlon::testing
