#include "DiffError.h"

namespace tavlon {

std::string DiffError::description() const
{
    if (const auto* tooLarge = asInputTooLarge())
        return "The input has " + std::to_string(tooLarge->bytes) + " bytes, more than the limit of "
            + std::to_string(tooLarge->limit) + " bytes.";
    return "The input is binary content, not text.";
}

} // namespace tavlon
