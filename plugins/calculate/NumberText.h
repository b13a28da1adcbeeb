#pragma once
/// What the calculate node's tables and gates share when they read text: whole files, numbers, and
/// places in the text for messages.

#include <optional>
#include <string>
#include <string_view>

namespace calc {

/// Reads a whole text file (at most 64 MiB); false with `error` naming the file and the reason.
bool ReadTextFile(const std::string& file, std::string& text, std::string& error);

/// The number a whole text spells (decimal or exponent form, as strtod without a locale), or
/// nullopt; not-finite values are refused too.
std::optional<double> ParseNumber(std::string_view text);

/// "SOURCE:LINE:COLUMN" for a file, "column COLUMN" for a parameter text (SOURCE empty).
std::string Place(const std::string& source, int line, int column);

/// `text` without leading and trailing blanks and tabs.
std::string_view Trim(std::string_view text);

} // namespace calc
