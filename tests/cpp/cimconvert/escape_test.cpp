// Literal texts, identifiers and reference texts made safe for the document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cimconvert/escape.hpp"

using namespace cimconvert;

namespace {

struct Case {
  std::string in;
  std::string out;
};

}  // namespace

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

TEST(EscapeAttr, Table) {
  const std::vector<Case> cases = {
      {"_abc", "_abc"},
      {"a&b", "a&#38;b"},
      // Identifiers are kept as the document wrote them: references stay.
      {"_a&amp;b", "_a&amp;b"},
      {"&lt;&gt;&quot;&apos;", "&lt;&gt;&quot;&apos;"},
      {"&#60;&#x3C;&#X3c;", "&#60;&#x3C;&#38;#X3c;"},
      {"&bogus;", "&#38;bogus;"},
      {"&#;&#x;&#12a;", "&#38;#;&#38;#x;&#38;#12a;"},
      {"a & b;", "a &#38; b;"},
      {"a<b>c", "a&#60;b>c"},
      {"q\"x", "q&#34;x"},
      {"it's", "it's"},
      {"\xC3\xA4", "\xC3\xA4"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_attr(c.in), c.out) << c.in;
}

TEST(EscapeAttr, QuoteKeepsBytes) {
  struct QCase {
    std::string raw;
    std::string written;
  };
  const std::vector<QCase> cases = {
      {"_x", "\"#_x\""},
      {"_a\"b", "'#_a\"b'"},        // came from an apostrophe-quoted value: keep it that way
      {"_a'b", "\"#_a'b\""},
      {"_a\"b'c", "\"#_a&#34;b'c\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_attr_value(out, "#", c.raw);
    EXPECT_EQ(out, c.written) << c.raw;
  }
}

TEST(Escape, UnwritableCharacters) {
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
  // A character reference to such a character is refused in an identifier.
  for (const char* s : {"&#1;", "&#x1F;", "&#0;", "&#xFFFE;", "&#xD800;", "&#x110000;", "&#99999999999;"})
    EXPECT_THROW(escape_attr(s), UnwritableText) << s;
  try {
    escape_text("a\x01");
    FAIL();
  } catch (const UnwritableText& e) {
    EXPECT_STREQ(e.what(), "character U+0001 cannot be written in XML 1.0");
  }
}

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
