/*
 * Turns a token class into its case name through a plain switch, one literal for each enumerator.
 */
#include "Syntax/TokenClass.h"

namespace tavlon {

QString tokenClassName(TokenClass kind)
{
    // There is no default case, so a compiler that checks enum switches can point out an
    // enumerator added without a name here.
    switch (kind) {
    case TokenClass::plain:
        return QStringLiteral("plain");
    case TokenClass::keyword:
        return QStringLiteral("keyword");
    case TokenClass::string:
        return QStringLiteral("string");
    case TokenClass::number:
        return QStringLiteral("number");
    case TokenClass::comment:
        return QStringLiteral("comment");
    case TokenClass::type:
        return QStringLiteral("type");
    case TokenClass::function:
        return QStringLiteral("function");
    case TokenClass::property:
        return QStringLiteral("property");
    case TokenClass::tag:
        return QStringLiteral("tag");
    case TokenClass::attribute:
        return QStringLiteral("attribute");
    case TokenClass::link:
        return QStringLiteral("link");
    case TokenClass::heading:
        return QStringLiteral("heading");
    case TokenClass::punctuationQuiet:
        return QStringLiteral("punctuationQuiet");
    }
    // Reached only by a value outside the enumerators, such as a cast 13; the result is then a
    // null string.
    return {};
}

} // namespace tavlon
