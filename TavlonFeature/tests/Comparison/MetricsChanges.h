#pragma once

// The setting changes that lay a comparison's text out again without comparing it again, each
// with the name a failure shows.

#include "Settings/DiffSettings.h"

#include <vector>

namespace tavlon::testing {

struct MetricsChange {
    const char* name;
    void (*apply)(DiffSettings&);
};

inline std::vector<MetricsChange> metricsChanges()
{
    return { { "tab width", [](DiffSettings& s) { s.setTabWidth(s.tabWidth() + 2); } },
        { "font size", [](DiffSettings& s) { s.setFontSize(s.fontSize() + 1); } } };
}

} // namespace tavlon::testing
