#pragma once

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <concepts>
#include <optional>

namespace tavlon {

// An error shown as an alert with one "OK" button: the error's own description as the title
// (else the fallback), its recovery suggestion as the message. Every alert has a fresh id.
struct FailureAlert {
    QUuid id = QUuid::createUuid();
    QString title;
    std::optional<QString> message;

    // An error with description() and recoverySuggestion() (the stores' install errors).
    template <class Error>
    requires requires(const Error& error)
    {
        {
            error.description()
            } -> std::convertible_to<QString>;
        {
            error.recoverySuggestion()
            } -> std::convertible_to<QString>;
    }
    static FailureAlert of(const Error& error, const QString& fallbackTitle)
    {
        const QString suggestion = error.recoverySuggestion();
        return make(error.description(), fallbackTitle, suggestion);
    }
    // A message of the system (a failed move to the Trash) without a suggestion.
    static FailureAlert of(const QString& description, const QString& fallbackTitle)
    {
        return make(description, fallbackTitle, {});
    }

private:
    static FailureAlert make(const QString& description, const QString& fallbackTitle, const QString& suggestion)
    {
        FailureAlert alert;
        alert.title = description.trimmed().isEmpty() ? fallbackTitle : description;
        if (!suggestion.isEmpty())
            alert.message = suggestion;
        return alert;
    }
};

} // namespace tavlon
