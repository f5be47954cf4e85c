// Texts made safe for the document: literal values for element content,
// identifiers and reference texts for attribute values.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace cimconvert {

// A text holds something an XML 1.0 document cannot carry (a control
// character, U+FFFE, U+FFFF, malformed UTF-8). what() says which.
class UnwritableText : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Element content of a literal: "&", "<" and ">" as entities, and a carriage
// return as "&#13;" so that parsers do not fold it into a line feed.
// Throws UnwritableText.
std::string escape_text(std::string_view text);
void escape_text_into(std::string& out, std::string_view text);

// An identifier or reference text inside a double-quoted attribute value:
// "&", "<" and the double quote as entities, tab, line feed and carriage
// return as "&#9;", "&#10;" and "&#13;" (XML readers turn them into spaces
// when raw); readers resolve them all. Throws UnwritableText.
std::string escape_attr(std::string_view text);

// Appends a double quote, prefix (written unchanged), text escaped as by
// escape_attr, a double quote.
void append_attr_value(std::string& out, std::string_view prefix, std::string_view text);

// Whether an identifier can stand in rdf:ID: an ASCII NCName.
bool is_plain_id(std::string_view id);

// Whether a text starts with a URI scheme and ":" ("urn:uuid:...", "http://...").
bool is_absolute_iri(std::string_view text);

// A text for error messages: control characters shown as \xNN.
std::string printable(std::string_view text);

}  // namespace cimconvert
