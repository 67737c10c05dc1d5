/*
 * Maps algorithms to their names and back; parsing searches allAlgorithms through rawValue, so an
 * algorithm missing there is never found.
 */
#include "DiffTypes.h"

namespace tavlon::DiffEngine {

std::string_view rawValue(Algorithm algorithm)
{
    return algorithm == Algorithm::myers ? "myers" : "histogram";
}

std::optional<Algorithm> algorithmFromRawValue(std::string_view text)
{
    for (Algorithm algorithm : allAlgorithms)
        if (rawValue(algorithm) == text)
            return algorithm;
    return std::nullopt;
}

} // namespace tavlon::DiffEngine
