/*
 * Checks an XML pull reader in three layers: Reader turns a document into events, AttributeIter
 * splits the raw attribute text of a tag event, and unescape resolves the references in a text.
 * Each layer leaves the next one's input raw, so the caller has to chain them. The table tests
 * flatten a layer's result, errors included, into one string and compare it with the expected one.
 * The robustness tests instead push truncated and random input through all three layers and accept
 * either a normal end or an XmlError.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cimdecoder/xml_reader.hpp"

using namespace cimdecoder::xml;

namespace {

// One line per event: "S name|attrs", "E name|attrs", "/ name", "T text".
// Eof ends the list. An error is appended as "! message".
std::string events_of(std::string_view doc) {
  // Events read before a failure stay in the result, so one expected string shows both how far the
  // reader got and why it stopped.
  Reader r(doc);
  std::string out;
  try {
    for (;;) {
      Event e = r.next();
      switch (e.kind) {
        case EventKind::Start:
          out += "S " + std::string(e.text) + "|" + std::string(e.attrs) + "\n";
          break;
        case EventKind::Empty:
          out += "E " + std::string(e.text) + "|" + std::string(e.attrs) + "\n";
          break;
        case EventKind::End:
          out += "/ " + std::string(e.text) + "\n";
          break;
        case EventKind::Text:
          out += "T " + std::string(e.text) + "\n";
          break;
        case EventKind::Eof:
          return out;
      }
    }
  } catch (const XmlError& err) {
    // The message gets no newline after it, unlike the events, so expected strings with an error
    // end right at its text.
    out += std::string("! ") + err.what();
  }
  return out;
}

// Each pair is closed by ';', so an empty value shows as "a=;" and differs from an attribute that
// was skipped.
std::string attributes_of(std::string_view attrs) {
  AttributeIter it(attrs);
  Attribute a;
  std::string out;
  while (it.next(a)) out += std::string(a.name) + "=" + std::string(a.value) + ";";
  return out;
}

// The "! " prefix keeps an error apart from resolved text; the Errors test below relies on it.
std::string unescape_or_error(std::string_view text) {
  try {
    return unescape(text);
  } catch (const XmlError& err) {
    return std::string("! ") + err.what();
  }
}

// Drives a reader over `doc` to the end, touching every attribute and text
// the way the decoder does. Fails the test when a call makes no progress.
void drain(std::string_view doc) {
  // The ASSERT macros leave only this function, not the test that called it. Callers therefore
  // look at HasFatalFailure() after each call, or they would carry on past a failure.
  Reader r(doc);
  std::size_t last = r.offset();
  try {
    for (;;) {
      Event e = r.next();
      if (e.kind == EventKind::Eof) {
        // End of input is final.
        ASSERT_EQ(r.next().kind, EventKind::Eof);
        return;
      }
      // Every event but Eof must consume at least one byte. An event that leaves the offset where
      // it was could be returned forever.
      ASSERT_GT(r.offset(), last) << "no progress in: " << doc;
      ASSERT_LE(r.offset(), doc.size());
      last = r.offset();
      if (e.kind == EventKind::Start || e.kind == EventKind::Empty) {
        AttributeIter it(e.attrs);
        Attribute a;
        // An attribute takes up several bytes of the tag, so a count above the length of attrs can
        // only mean that the iterator is not advancing.
        std::size_t count = 0;
        while (it.next(a)) ASSERT_LE(++count, e.attrs.size());
      } else if (e.kind == EventKind::Text) {
        // A bad reference must not end the walk: the inner catch lets the reader go on to the
        // events behind this text.
        try {
          unescape(e.text);
        } catch (const XmlError&) {
        }
      }
    }
  } catch (const XmlError&) {
  }
}

}  // namespace

TEST(XmlReader, EventSequences) {
  struct Case {
    const char* what;
    std::string doc;
    std::string expected;
  };
  // The newline that ends an event line is added by events_of, so a text holding white space shows
  // both. In the first case the text between <a> and <b> is a newline and a space, which gives "T
  // ", those two characters, then the closing newline.
  const Case cases[] = {
      {"white space between tags is text, touching tags give none",
       "<a>\n <b>x</b><c></c></a>", "S a|\nT \n \nS b|\nT x\n/ b\nS c|\n/ c\n/ a\n"},
      {"empty-element tags stay single events", "<a><b/><c k='1' /></a>",
       "S a|\nE b|\nE c| k='1' \n/ a\n"},
      {"prefixed names are kept as written", "<rdf:RDF xmlns:rdf=\"u\"><cim:T/></rdf:RDF>",
       "S rdf:RDF| xmlns:rdf=\"u\"\nE cim:T|\n/ rdf:RDF\n"},
      {"byte-order mark, declaration, comment, PI, CDATA and DOCTYPE are skipped",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
       "<!DOCTYPE rdf [<!ENTITY e \"a>b\"> <!-- ]> --> ]><!-- a -- <b> -->"
       "<a><![CDATA[<x>]]]]><?pi <y> ?></a>",
       "S a|\n/ a\n"},
      {"lower-case doctype keyword is accepted", "<!doctype html><a/>", "E a|\n"},
      {"'>' inside quoted values does not end the tag",
       "<a x=\"1>2\" y='3>\"4'>t</a>", "S a| x=\"1>2\" y='3>\"4'\nT t\n/ a\n"},
      {"end tag name is compared without trailing white space", "<a></a \n\t>", "S a|\n/ a\n"},
      {"text before and after the root is reported", " x<a/>y ", "T  x\nE a|\nT y \n"},
      {"entities in text are left raw", "<a>&bogus;&lt;</a>", "S a|\nT &bogus;&lt;\n/ a\n"},
      {"empty document", "", ""},
      {"only a byte-order mark", "\xEF\xBB\xBF", ""},
      {"declaration, comment and white space without an element",
       "<?xml version=\"1.0\"?>\n<!-- c -->\n", "T \n\nT \n\n"},
      {"a BOM after the start is text", "x\xEF\xBB\xBF", "T x\xEF\xBB\xBF\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(events_of(c.doc), c.expected) << c.what;
}

TEST(XmlReader, TagNamesOfEveryLengthEndAtTheirFirstStop) {
  // Names are scanned many bytes at a time: every length around the block
  // size, ended by each byte that can end one, near the end of the input too.
  for (std::size_t len = 1; len <= 40; ++len) {
    // Length 1 gives "n" alone, length 3 gives "nxx". Every ending below closes the tag with "/>",
    // so one Empty event is expected whatever byte stops the name.
    const std::string name = "n" + std::string(len - 1, 'x');
    for (const char* rest : {"/>", " k='v'/>", "\tk='v'/>", "\nk='v'/>", "\rk='v'/>"}) {
      const std::string doc = "<" + name + rest;
      Reader r(doc);
      Event e = r.next();
      EXPECT_EQ(e.kind, EventKind::Empty) << doc;
      EXPECT_EQ(e.text, name) << doc;
    }
    // A quote inside a name sends the tag down the careful path.
    EXPECT_EQ(events_of("<" + name + "\"q\">t</" + name + "\"q\">"),
              "S " + name + "\"q\"|\nT t\n/ " + name + "\"q\"\n")
        << len;
    // The '>' is the last byte of the input here. The start event still comes out first, and the
    // open element is reported only by the next call.
    EXPECT_EQ(events_of("<" + name + ">"),
              "S " + name + "|\n! syntax error: element `" + name + "` not closed: end of input reached")
        << len;
  }
}

TEST(XmlReader, StructuralErrors) {
  struct Case {
    std::string doc;
    std::string expected;  // events before the failure, then "! message"
  };
  const std::string unknown = "! syntax error: unknown or missed symbol in markup";
  const std::string pi =
      "! syntax error: processing instruction or xml declaration not closed: `?>` not found "
      "before end of input";
  const std::string comment =
      "! syntax error: comment not closed: `-->` not found before end of input";
  const std::string doctype =
      "! syntax error: DOCTYPE not closed: `>` not found before end of input";
  const std::string cdata = "! syntax error: CDATA not closed: `]]>` not found before end of input";
  const std::string tag = "! syntax error: tag not closed: `>` not found before end of input";
  // The name is expected as the start tag wrote it, prefix included.
  auto not_closed = [](const std::string& name) {
    return "! syntax error: element `" + name + "` not closed: end of input reached";
  };
  const std::string no_name =
      "! ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document "
      "type";
  // A cut-off opener is judged by what it has begun: "<!-" is an unclosed comment, "<![CDA" an
  // unclosed CDATA and "<!DOC" an unclosed DOCTYPE, while a bare "<!" is unknown markup. Openers
  // and closers may not share characters, so "<!-->" and "<?>" both count as unclosed. End tags
  // are reported without trailing white space: "</cim:B >" appears as `</cim:B>`.
  const Case cases[] = {
      {"<a><b></a>", "S a|\nS b|\n! ill-formed document: expected `</b>`, but `</a>` was found"},
      {"<cim:A></cim:B >",
       "S cim:A|\n! ill-formed document: expected `</cim:A>`, but `</cim:B>` was found"},
      {"<a></a x>", "S a|\n! ill-formed document: expected `</a>`, but `</a x>` was found"},
      {"<a/></a>", "E a|\n! ill-formed document: close tag `</a>` does not match any open tag"},
      {"</rdf:RDF  >", "! ill-formed document: close tag `</rdf:RDF>` does not match any open tag"},
      {"<!ELEMENT a ANY>", unknown},
      {"<!-x-->", unknown},
      {"<!", unknown},
      {"<!-", comment},
      {"<!--", comment},
      {"<!-->", comment},
      {"<!-- a --", comment},
      {"<![CDA", cdata},
      {"<![CDATA[x]]", cdata},
      {"<![CDATA[]>", cdata},
      {"<!DOC", doctype},
      {"<!DOCTYPE a [ > ", doctype},
      {"<!DOCTYPE a \">", doctype},
      {"<!DOCTYPE>", no_name},
      {"<!DOCTYPE  \n>", no_name},
      {"<!DOCTYPE [<!ENTITY e 'v'>]>", no_name},
      {"<?xml version='1.0'", pi},
      {"<?>", pi},
      {"<", tag},
      {"x<", "T x\n" + tag},
      {"<a", tag},
      {"<a b='>", tag},
      {"<a b=\"x'>", tag},
      {"<a></a", "S a|\n" + tag},
      {"<a></", "S a|\n" + tag},
      // Input that ends inside an element names the innermost one as written.
      {"<a><b>tail", "S a|\nS b|\nT tail\n" + not_closed("b")},
      {"<rdf:RDF><cim:T/>\n", "S rdf:RDF|\nE cim:T|\nT \n\n" + not_closed("rdf:RDF")},
      {"<a><b></b>", "S a|\nS b|\n/ b\n" + not_closed("a")},
      {"<a></a><c x='1'>", "S a|\n/ a\nS c| x='1'\n" + not_closed("c")},
  };
  for (const auto& c : cases) EXPECT_EQ(events_of(c.doc), c.expected) << c.doc;
}

TEST(XmlReader, EndOfInputIsFinalAndOffsetsAdvance) {
  const std::string doc = "<a>x<b/></a>";
  Reader r(doc);
  std::vector<std::size_t> offsets;
  while (r.next().kind != EventKind::Eof) offsets.push_back(r.offset());
  // After each event the offset stands just behind its last byte: "<a>" ends at 3, "x" at 4,
  // "<b/>" at 8 and "</a>" at 12.
  EXPECT_EQ(offsets, (std::vector<std::size_t>{3, 4, 8, 12}));
  // Asking again after Eof must neither throw nor move the offset.
  EXPECT_EQ(r.next().kind, EventKind::Eof);
  EXPECT_EQ(r.offset(), doc.size());
}

TEST(XmlAttributes, Iteration) {
  struct Case {
    const char* what;
    const char* attrs;
    const char* expected;
  };
  // Only a name, '=' and a closed quoted value make an attribute; other runs are dropped without
  // an error. In " a='1' b=\"2 c='3'" the double quote of b never closes, so c is taken as part of
  // that value and only a comes out.
  const Case cases[] = {
      {"both quote kinds, document order", " rdf:ID=\"_1\" b='x\"y'", "rdf:ID=_1;b=x\"y;"},
      {"white space around '='", " a =\n'1'\tb= \"2\"", "a=1;b=2;"},
      {"values stay raw", " rdf:about=\"#_a&amp;b\"", "rdf:about=#_a&amp;b;"},
      {"empty value and '>' in a value", " a='' b=\"1>2\"", "a=;b=1>2;"},
      {"a repeated name keeps the first", " a='1' b='2' a='3'", "a=1;b=2;"},
      {"a bare name is skipped", " checked a='1'", "a=1;"},
      {"a name before a quote is skipped with the quoted run", " x\"q r\" a='1'", "a=1;"},
      {"an unquoted value is skipped", " a=1 b='2'", "b=2;"},
      {"'=' with nothing after ends", " a='1' b=", "a=1;"},
      {"a value without a name is skipped", " ='v' a='1'", "a=1;"},
      {"an unclosed value swallows the rest", " a='1' b=\"2 c='3'", "a=1;"},
      {"values need no separating space", " a='1'b='2'", "a=1;b=2;"},
      {"nothing", "", ""},
      {"only white space", " \n\t ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(attributes_of(c.attrs), c.expected) << c.what;
}

TEST(XmlAttributes, ManyAttributesStillDropRepeats) {
  std::string attrs;
  std::string expected;
  // More names than the iterator keeps inline, repeats also past that point.
  for (int i = 0; i < 20; ++i) {
    // The expected string is built along with the input and gets nothing for the repeats added
    // later, so a single "again" in the result fails the comparison.
    const std::string n = std::to_string(i);
    attrs.append(" n").append(n).append("='").append(n).append("'");
    expected.append("n").append(n).append("=").append(n).append(";");
  }
  // Repeats n0, n3 and so on up to n18, which covers early names as well as late ones.
  for (int i = 0; i < 20; i += 3) attrs.append(" n").append(std::to_string(i)).append("='again'");
  EXPECT_EQ(attributes_of(attrs), expected);
}

TEST(XmlAttributes, AMillionAttributesInLinearTime) {
  // Comparing each name with every earlier one took minutes here.
  constexpr int kNames = 1000000;
  std::string attrs;
  for (int i = 0; i < kNames; ++i) attrs.append(" a").append(std::to_string(i)).append("='v'");
  // Repeats the first and the last name, so both ends of the set of seen names are tested. Neither
  // may raise the count or become the last name returned.
  attrs.append(" a0='again' a999999='again'");
  // Walks the iterator directly, since attributes_of would build a string of a million pairs just
  // to be compared.
  AttributeIter it(attrs);
  Attribute a;
  int count = 0;
  std::string_view last;
  while (it.next(a)) {
    ++count;
    last = a.name;
  }
  EXPECT_EQ(count, kNames);
  EXPECT_EQ(last, "a999999");
}

TEST(XmlReader, TagWithAMillionQuotedValuesInLinearTime) {
  // Searching the whole rest of the tag again for each value took minutes.
  for (const char* quote : {"'", "\""}) {
    // The long tag sits inside <r>, so the end event checked last shows that the reader stopped at
    // the right '>' and resumed behind it.
    std::string doc = "<r><t";
    for (int i = 0; i < 1000000; ++i) doc.append(" a").append(std::to_string(i)).append("=").append(quote).append("v").append(quote);
    doc.append("/></r>");
    Reader r(doc);
    // No time is measured: a search that grows with the square of the input shows up only as a run
    // of minutes.
    ASSERT_EQ(r.next().kind, EventKind::Start);
    Event e = r.next();
    EXPECT_EQ(e.kind, EventKind::Empty) << quote;
    EXPECT_EQ(e.text, "t");
    EXPECT_EQ(r.next().kind, EventKind::End);
  }
}

TEST(XmlAttributes, FromTheReader) {
  Reader r("<cim:Terminal rdf:ID=\"_T1\" x='>'/>");
  Event e = r.next();
  // The quoted '>' must not end the tag. If it did, the event would be a Start with a cut-off
  // value instead of Empty.
  ASSERT_EQ(e.kind, EventKind::Empty);
  EXPECT_EQ(attributes_of(e.attrs), "rdf:ID=_T1;x=>;");
}

TEST(XmlUnescape, Resolves) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The rows sit on the edges where the UTF-8 length changes: 0x7F takes one byte, 0x80 and 0x7FF
  // two, 0x800 three. D7FF and E000 are the neighbours of the surrogate range and 10FFFF is the
  // highest code point.
  const Case cases[] = {
      {"  plain  ", "  plain  "},
      {"", ""},
      {"&lt;x&gt; &amp; &apos;&quot;", "<x> & '\""},
      {"a&#65;b&#x42;c&#x00e9;", "aAbBc\xC3\xA9"},
      {"&#x20AC;&#x1F600;", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"&#xD7FF;&#xE000;&#x10FFFF;", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
      {"&#x7F;&#x80;&#x7FF;&#x800;", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80"},
      {"&#0000065;&#xaBc;", "A\xE0\xAA\xBC"},
      {";;", ";;"},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape_or_error(c.text), c.expected) << c.text;
}

TEST(XmlUnescape, Errors) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const std::string ref = "! invalid character reference: ";
  // Ranges are byte offsets with an exclusive end. For an unknown entity they cover the name: in "
  // x &nbsp; y" the '&' is at 4, so the name is 5..9. For a missing ';' they run from the '&' to
  // the end of the text, as in 2..8 for "a &amp b". Code points are printed in decimal even when
  // written in hex, so D800 appears as 55296.
  const Case cases[] = {
      {"&bogus;", "! at 1..6: unrecognized entity `bogus`"},
      {"  x &nbsp; y", "! at 5..9: unrecognized entity `nbsp`"},
      {"&;", "! at 1..1: unrecognized entity ``"},
      {"&LT;", "! at 1..3: unrecognized entity `LT`"},
      {"a &amp b", "! Error while escaping character at range 2..8: Cannot find ';' after '&'"},
      {"&a&b;", "! Error while escaping character at range 0..5: Cannot find ';' after '&'"},
      {"ok &amp; &", "! Error while escaping character at range 9..10: Cannot find ';' after '&'"},
      // Character references: a sign first, then emptiness, then the digits
      // left to right (so the first bad one decides), then the value.
      {"&#+1;", "unexpected number sign"},
      {"&#x-1;", "unexpected number sign"},
      {"&#-;", "unexpected number sign"},
      {"&#;", "cannot parse integer from empty string"},
      {"&#x;", "cannot parse integer from empty string"},
      {"&#12a;", "invalid digit found in string"},
      {"&#X41;", "invalid digit found in string"},
      {"&#xg;", "invalid digit found in string"},
      {"&#1-2;", "invalid digit found in string"},
      {"&# 65;", "invalid digit found in string"},
      {"&#z99999999999;", "invalid digit found in string"},
      {"&#99999999999z;", "number too large to fit in target type"},
      {"&#4294967296;", "number too large to fit in target type"},
      {"&#x100000000;", "number too large to fit in target type"},
      {"&#4294967295;", "`4294967295` is not a valid codepoint"},
      {"&#x110000;", "`1114112` is not a valid codepoint"},
      {"&#xD800;", "`55296` is not a valid codepoint"},
      {"&#57343;", "`57343` is not a valid codepoint"},
      {"&#0;", "0x0 character is not permitted in XML"},
      {"&#x000;", "0x0 character is not permitted in XML"},
  };
  for (const auto& c : cases) {
    std::string expected = c.expected;
    // Rows that already start with "! " hold the full message. The others give only the reason and
    // get the common prefix here.
    if (expected.rfind("! ", 0) != 0) expected = ref + expected;
    EXPECT_EQ(unescape_or_error(c.text), expected) << c.text;
  }
}

namespace {

// Packs the awkward constructs into one document: a byte-order mark, '>' inside an entity value,
// an attribute and CDATA, both quote kinds, and an end tag with trailing space. Cutting it at each
// offset then breaks each of them at every point.
const char kModel[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE rdf:RDF [<!ENTITY cim \"http://iec.ch/TC57/CIM100#\">]>\n"
    "<!-- exported -->\n"
    "<rdf:RDF xmlns:cim=\"http://iec.ch/TC57/CIM100#\" "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
    "  <md:FullModel rdf:about=\"urn:uuid:5f3c\">\n"
    "    <md:Model.profile>http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0</md:Model.profile>\n"
    "  </md:FullModel>\n"
    "  <cim:ACLineSegment rdf:ID=\"_L1\">\n"
    "    <cim:IdentifiedObject.name>Line &lt;1&gt; &#x20AC;</cim:IdentifiedObject.name>\n"
    "    <cim:Equipment.EquipmentContainer rdf:resource=\"#_C1\"/>\n"
    "    <cim:Conductor.length><![CDATA[1>0]]>12.5</cim:Conductor.length >\n"
    "    <?pi x?>\n"
    "  </cim:ACLineSegment>\n"
    "  <cim:Terminal rdf:about='#_T1' x=\"a>b\" />\n"
    "</rdf:RDF>\n";

}  // namespace

TEST(XmlRobustness, FullModelReadsCleanly) {
  // sizeof counts the terminating NUL, which would otherwise be read as text behind the root
  // element.
  Reader r(std::string_view(kModel, sizeof(kModel) - 1));
  std::vector<std::string> tags;
  std::string name_text;
  // Holds the latest tag, which tells whose content a text is. The white space after the name's
  // end tag follows "/ cim:IdentifiedObject.name", so it does not overwrite name_text.
  std::string previous;
  for (Event e = r.next(); e.kind != EventKind::Eof; e = r.next()) {
    if (e.kind == EventKind::Text) {
      if (previous == "S cim:IdentifiedObject.name") name_text = unescape(e.text);
      continue;
    }
    // Text and Eof are already ruled out here, so whatever is neither Start nor End is Empty.
    const char* mark = e.kind == EventKind::Start ? "S " : e.kind == EventKind::End ? "/ " : "E ";
    previous = mark + std::string(e.text);
    tags.push_back(previous);
  }
  const std::vector<std::string> expected = {
      "S rdf:RDF", "S md:FullModel", "S md:Model.profile", "/ md:Model.profile",
      "/ md:FullModel", "S cim:ACLineSegment", "S cim:IdentifiedObject.name",
      "/ cim:IdentifiedObject.name", "E cim:Equipment.EquipmentContainer",
      "S cim:Conductor.length", "/ cim:Conductor.length", "/ cim:ACLineSegment",
      "E cim:Terminal", "/ rdf:RDF"};
  EXPECT_EQ(tags, expected);
  EXPECT_EQ(name_text, "Line <1> \xE2\x82\xAC");
}

// Every prefix of a realistic document is read to its end or rejected with
// XmlError. Each prefix lives in a buffer of exactly its size, so a read past
// the end is caught by the sanitizers.
TEST(XmlRobustness, TruncatedAtEveryOffset) {
  const std::string_view doc(kModel, sizeof(kModel) - 1);
  // Both ends are included: 0 is the empty document and doc.size() the complete one.
  for (std::size_t n = 0; n <= doc.size(); ++n) {
    std::vector<char> buf(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(n));
    drain(std::string_view(buf.data(), buf.size()));
    // Stops at the first bad prefix and adds its length, which drain cannot know.
    if (HasFatalFailure()) FAIL() << "at prefix length " << n;
  }
}

TEST(XmlRobustness, RandomBytes) {
  // Fragments of markup, so that the random strings reach deep into the
  // reader rather than staying plain text.
  const std::vector<std::string> pieces = {
      "<", ">", "/", "/>", "</", "<!", "<?", "?>", "<!--", "-->", "<![CDATA[", "]]>",
      "<!DOCTYPE", "[", "]", "\"", "'", "=", " ", "\n", "a", "b:c", "&", ";", "&#", "&#x",
      "&amp;", "-", "+", "0", "9", "f", "\xEF\xBB\xBF", "\xFF", std::string(1, '\0')};
  // The seed is fixed, and the standard defines the output of mt19937. Taking remainders instead
  // of using a distribution keeps the strings the same with every library, so a failing round can
  // be repeated.
  std::mt19937 rng(20240613);
  for (int round = 0; round < 4000; ++round) {
    std::string s;
    const std::size_t n = rng() % 40;
    for (std::size_t i = 0; i < n; ++i) {
      // About one step in four adds an arbitrary byte, the others a whole piece of markup.
      if (rng() % 4 == 0)
        s.push_back(static_cast<char>(rng() & 0xFF));
      else
        s += pieces[rng() % pieces.size()];
    }
    // Copied into a vector because a std::string keeps a readable NUL behind its last character,
    // which would hide a read one byte past the end.
    std::vector<char> buf(s.begin(), s.end());
    const std::string_view view(buf.data(), buf.size());
    drain(view);
    if (HasFatalFailure()) FAIL() << "round " << round;
    // The attribute iterator and unescape also take arbitrary text.
    attributes_of(view);
    // The result does not matter here. XmlError is turned into a string, so only another exception
    // or a bad memory access can fail this call.
    unescape_or_error(view);
  }
}
