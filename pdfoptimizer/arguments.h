// The command line: dpi, JPEG quality, input path, output path.
#ifndef PDFOPT_ARGUMENTS_H
#define PDFOPT_ARGUMENTS_H

#include <optional>

namespace pdfopt {

// Reads a decimal integer the way atoi does (leading white space, an optional
// sign, digits up to the first other character, 0 without digits), but gives
// none when the value does not fit an int instead of an undefined result.
std::optional<int> parseDecimalArgument(const char* text);

// The (dpi, quality) pairs the optimizer runs with: 300/65, 144/75 and 72/50.
bool isAcceptedPair(int dpi, int quality);

}  // namespace pdfopt

#endif
