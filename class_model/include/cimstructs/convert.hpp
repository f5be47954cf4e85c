// Text <-> value conversions shared by every class record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cimstructs {

// Strips every character with the Unicode White_Space property from both ends
// of a UTF-8 text.
std::string_view trim_ws(std::string_view s);

// Forgiving readers: the text is trimmed first; a text outside the accepted
// grammar gives no value.
std::optional<double> parse_float(std::string_view s);
std::optional<std::int64_t> parse_integer(std::string_view s);
bool parse_boolean(std::string_view s);  // true only for "true"

// Shortest text that reads back to the same double, positional, never with an
// exponent ("1", "0.0001", "-0", "NaN", "inf", "-inf").
std::string float_text(double v);
std::string integer_text(std::int64_t v);
inline const char* boolean_text(bool v) { return v ? "true" : "false"; }

}  // namespace cimstructs
