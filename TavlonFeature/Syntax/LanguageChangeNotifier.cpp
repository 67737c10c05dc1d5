#include "Syntax/LanguageChangeNotifier.h"

namespace tavlon {

LanguageChangeNotifier& LanguageChangeNotifier::shared()
{
    // Never destroyed: caches created late in shutdown may still connect to it.
    static auto* notifier = new LanguageChangeNotifier();
    return *notifier;
}

} // namespace tavlon
