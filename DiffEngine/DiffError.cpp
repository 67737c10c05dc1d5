/*
 * Turns each DiffError case into one English sentence, with the actual size and the limit where
 * the case carries them.
 */
#include "DiffError.h"

namespace tavlon {

std::string DiffError::description() const
{
    if (const auto* tooLarge = asInputTooLarge())
        return "The input has " + std::to_string(tooLarge->bytes) + " bytes, more than the limit of "
            + std::to_string(tooLarge->limit) + " bytes.";
    if (const auto* line = std::get_if<LineTooLong>(&value))
        return "A line has " + std::to_string(line->bytes) + " bytes, more than the limit of "
            + std::to_string(line->limit) + " bytes per line.";
    if (const auto* lines = std::get_if<TooManyLines>(&value))
        return "The texts have " + std::to_string(lines->lines) + " lines, more than the limit of "
            + std::to_string(lines->limit) + " lines.";
    // Only BinaryContent is left here; an alternative added to the variant without a branch above
    // would also get this sentence.
    return "The input is binary content, not text.";
}

} // namespace tavlon
