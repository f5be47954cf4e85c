// Literal texts, identifiers and reference texts made safe for the document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cimconvert/escape.hpp"

using namespace cimconvert;

namespace {

// One row of the two escaping tables: a raw text and the exact bytes expected for it. The loops
// print the input on a mismatch, which is what points to the failing row.
struct Case {
  std::string in;
  std::string out;
};

}  // namespace

// In element content the table expects replacements for ampersand, both angle brackets and
// carriage return. Quotes, tabs and newlines stay raw. A raw carriage return would reach the
// reader as a newline, because XML parsers normalize line ends, so it has to go out as a
// reference.
TEST(EscapeText, Table) {
  const std::vector<Case> cases = {
      {"", ""},
      {"plain", "plain"},
      {"a&b", "a&amp;b"},
      {"&amp;", "&amp;amp;"},  // literals hold resolved text: every ampersand is data
      {"<x>", "&lt;x&gt;"},
      {"]]>", "]]&gt;"},
      {"say \"hi\" it's", "say \"hi\" it's"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // é € 😀
      {"tab\there\nnext", "tab\there\nnext"},
      {"cr\rhere", "cr&#13;here"},
      {"\x7F", "\x7F"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_text(c.in), c.out) << c.in;
}

// Attribute values differ from element content in both directions: ">" stays raw, while the double
// quote, tab and newline are replaced as well.
TEST(EscapeAttr, Table) {
  const std::vector<Case> cases = {
      {"_abc", "_abc"},
      {"a&b", "a&amp;b"},
      // Identifiers hold resolved text: an entity in one is data.
      {"_a&amp;b", "_a&amp;amp;b"},
      {"&lt;&gt;&quot;&apos;", "&amp;lt;&amp;gt;&amp;quot;&amp;apos;"},
      {"&#60;&#1;&#xFFFE;", "&amp;#60;&amp;#1;&amp;#xFFFE;"},
      {"a<b>c", "a&lt;b>c"},
      {"q\"x", "q&quot;x"},
      {"it's", "it's"},
      // Kept by character references: readers turn them into spaces when raw.
      {"tab\there\nnext\rend", "tab&#9;here&#10;next&#13;end"},
      {"\r\n\t", "&#13;&#10;&#9;"},
      {"\xC3\xA4", "\xC3\xA4"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_attr(c.in), c.out) << c.in;
}

// append_attr_value writes the surrounding quotes itself and puts the given base before the text.
// The apostrophe can stay raw because the delimiter is a double quote.
TEST(EscapeAttr, ValueInDoubleQuotes) {
  struct QCase {
    std::string text;
    std::string written;
  };
  const std::vector<QCase> cases = {
      {"_x", "\"#_x\""},
      {"_a\"b", "\"#_a&quot;b\""},
      {"_a'b", "\"#_a'b\""},
      {"_a\"b'c", "\"#_a&quot;b'c\""},
  };
  for (const auto& c : cases) {
    // A fresh string for each row, since the function appends to what is already there.
    std::string out;
    append_attr_value(out, "#", c.text);
    EXPECT_EQ(out, c.written) << c.text;
  }
}

TEST(Escape, UnwritableCharacters) {
  // The first entry gives its length because a string built from the bare literal would end at the
  // zero byte and hold only "a".
  const std::vector<std::string> bad = {
      std::string("a\0b", 3), "\x01", "x\x1F", "\x0B", "\x0C",
      "\xEF\xBF\xBE",   // U+FFFE
      "\xEF\xBF\xBF",   // U+FFFF
      "\xC3",           // cut short
      "\xED\xA0\x80",   // a surrogate
      "\xC0\x80",       // overlong
      "\xFF",
  };
  for (const auto& s : bad) {
    EXPECT_THROW(escape_text(s), UnwritableText) << testing::PrintToString(s);
    EXPECT_THROW(escape_attr(s), UnwritableText) << testing::PrintToString(s);
  }
  // EXPECT_THROW checks the type alone, so the message is caught and compared here. The writer's
  // error texts end with this same wording.
  try {
    escape_text("a\x01");
    FAIL();
  } catch (const UnwritableText& e) {
    EXPECT_STREQ(e.what(), "character U+0001 cannot be written in XML 1.0");
  }
}

// A plain identifier starts with a letter or underscore and goes on with ASCII letters, digits,
// "_", "-" or "."; an absolute IRI needs a scheme that starts with a letter before the colon. No
// row is both, and several are neither, such as "1a:b".
TEST(Escape, IdentifierKinds) {
  struct IdCase {
    std::string id;
    bool plain;
    bool absolute;
  };
  const std::vector<IdCase> cases = {
      {"_abc-1.2", true, false},
      {"Abc", true, false},
      {"1abc", false, false},
      {"-abc", false, false},
      {"", false, false},
      {"_a&amp;b", false, false},
      {"_a b", false, false},
      {"_\xC3\xA4", false, false},
      {"urn:uuid:0b1c", false, true},
      {"http://example.com/x", false, true},
      {"a+b.c-d:x", false, true},
      {"_x:y", false, false},
      {"1a:b", false, false},
      {"ab", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_plain_id(c.id), c.plain) << c.id;
    EXPECT_EQ(is_absolute_iri(c.id), c.absolute) << c.id;
  }
}
