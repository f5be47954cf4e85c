// Built-in functions: one table row per behaviour, including the argument
// kinds each refuses (which leave the result unbound).
#include <gtest/gtest.h>

#include "engine_test_support.hpp"

using namespace engine_test;

// Evaluates SPARQL expressions through the engine and compares the outcome with expected text. The
// table test wraps each expression in a SELECT over an empty group, which yields exactly one
// solution, and flattens its single cell with show(). The second test needs real data because it
// compares cells within one solution and across two. Functions with unpredictable results are
// checked by a property such as datatype, length or range.
TEST(BuiltinFunctions, ValuesTable) {
  // The expressions read no triples, so a store holding no data is enough.
  sparql::Store s = store_from("");
  const std::pair<const char*, const char*> cases[] = {
      {"STR(:a)", "\"http://example.org/a\""},
      {"STR(\"x\"@en)", "\"x\""},
      {"STR(BNODE())", "-"},
      {"LANG(\"x\"@EN-gb)", "\"en-gb\""},
      {"LANG(\"x\")", "\"\""},
      {"LANGMATCHES(\"en-GB\", \"en\")", "\"true\"^^xsd:boolean"},
      {"LANGMATCHES(\"eng\", \"en\")", "\"false\"^^xsd:boolean"},
      {"LANGMATCHES(\"\", \"*\")", "\"false\"^^xsd:boolean"},
      {"DATATYPE(\"x\")", "<http://www.w3.org/2001/XMLSchema#string>"},
      {"DATATYPE(\"x\"@en)", "<http://www.w3.org/1999/02/22-rdf-syntax-ns#langString>"},
      {"DATATYPE(1.5)", "<http://www.w3.org/2001/XMLSchema#decimal>"},
      {"IRI(\"http://example.org/z\")", ":z"},
      {"IRI(\"rel\")", ":base/rel"},
      {"STRLEN(\"h\\u00e9llo\")", "\"5\"^^xsd:integer"},  // characters, not bytes
      {"UCASE(\"abc\"@en)", "\"ABC\"@en"},
      {"LCASE(\"\\u00C9T\\u00C9\")", "\"\xC3\xA9t\xC3\xA9\""},
      {"ENCODE_FOR_URI(\"Los Angeles/\\u00e9\")", "\"Los%20Angeles%2F%C3%A9\""},
      {"CONTAINS(\"foobar\", \"oba\")", "\"true\"^^xsd:boolean"},
      {"CONTAINS(\"foo\"@en, \"o\"@fr)", "-"},  // incompatible language tags
      {"STRSTARTS(\"foobar\"@en, \"foo\")", "\"true\"^^xsd:boolean"},
      {"STRENDS(\"foobar\", \"bar\"@en)", "-"},
      {"STRBEFORE(\"abc\"@en, \"b\")", "\"a\"@en"},
      {"STRBEFORE(\"abc\", \"z\")", "\"\""},
      {"STRAFTER(\"abc\"@en, \"\")", "\"abc\"@en"},
      {"STRAFTER(\"a,b,c\", \",\")", "\"b,c\""},
      {"SUBSTR(\"h\\u00e9llo\", 2, 3)", "\"\xC3\xA9ll\""},
      {"SUBSTR(\"hello\", 0, 2)", "\"h\""},  // positions before 1 count but select nothing
      {"SUBSTR(\"hello\"@en, 4)", "\"lo\"@en"},
      {"CONCAT(\"a\"@en, \"b\"@en)", "\"ab\"@en"},
      {"CONCAT(\"a\"@en, \"b\")", "\"ab\""},
      {"CONCAT()", "\"\""},
      {"REPLACE(\"abcabc\", \"b(c)\", \"[$1]\")", "\"a[c]a[c]\""},
      {"REPLACE(\"AbC\", \"b\", \"x\", \"i\")", "\"AxC\""},
      {"REPLACE(\"abc\", \".*\", \"x\")", "-"},  // a pattern that matches the empty string
      {"REGEX(\"Alice\", \"^ali\", \"i\")", "\"true\"^^xsd:boolean"},
      {"REGEX(\"a\\nb\", \"a.b\")", "\"false\"^^xsd:boolean"},
      {"REGEX(\"a\\nb\", \"a.b\", \"s\")", "\"true\"^^xsd:boolean"},
      {"REGEX(\"a\\nb\", \"^b$\", \"m\")", "\"true\"^^xsd:boolean"},
      {"REGEX(\"abc\", \"a b c\", \"x\")", "\"true\"^^xsd:boolean"},
      {"REGEX(\"a.c\", \".\", \"q\")", "\"true\"^^xsd:boolean"},
      {"REGEX(\"abc\", \"(\")", "-"},
      {"REGEX(:a, \"a\")", "-"},
      {"YEAR(\"2011-01-10T14:45:13.815-05:00\"^^xsd:dateTime)", "\"2011\"^^xsd:integer"},
      {"MONTH(\"2011-01-10T14:45:13.815-05:00\"^^xsd:dateTime)", "\"1\"^^xsd:integer"},
      {"DAY(\"2011-01-10T14:45:13.815-05:00\"^^xsd:dateTime)", "\"10\"^^xsd:integer"},
      {"HOURS(\"2011-01-10T14:45:13.815-05:00\"^^xsd:dateTime)", "\"14\"^^xsd:integer"},
      {"MINUTES(\"2011-01-10T14:45:13.815-05:00\"^^xsd:dateTime)", "\"45\"^^xsd:integer"},
      {"SECONDS(\"2011-01-10T14:45:13.815-05:00\"^^xsd:dateTime)", "\"13.815\"^^xsd:decimal"},
      {"TIMEZONE(\"2011-01-10T14:45:13-05:00\"^^xsd:dateTime)", "\"-PT5H\"^^xsd:dayTimeDuration"},
      {"TIMEZONE(\"2011-01-10T14:45:13Z\"^^xsd:dateTime)", "\"PT0S\"^^xsd:dayTimeDuration"},
      {"TIMEZONE(\"2011-01-10T14:45:13\"^^xsd:dateTime)", "-"},
      {"TZ(\"2011-01-10T14:45:13+05:30\"^^xsd:dateTime)", "\"+05:30\""},
      {"TZ(\"2011-01-10T14:45:13\"^^xsd:dateTime)", "\"\""},
      {"YEAR(\"2011-01-10\")", "-"},
      {"MD5(\"abc\")", "\"900150983cd24fb0d6963f7d28e17f72\""},
      {"SHA1(\"abc\")", "\"a9993e364706816aba3e25717850c26c9cd0d89d\""},
      {"SHA256(\"abc\")", "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\""},
      {"SHA384(\"abc\")",
       "\"cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7\""},
      {"SHA512(\"abc\")",
       "\"ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce"
       "80e2a9ac94fa54ca49f\""},
      {"MD5(\"abc\"@en)", "-"},
      {"COALESCE(?unbound, 1/0, \"x\")", "\"x\""},
      {"COALESCE(?unbound)", "-"},
      {"IF(1 < 2, \"yes\", 1/0)", "\"yes\""},
      {"IF(\"x\"^^:t, 1, 2)", "-"},  // no effective boolean value
      {"STRLANG(\"chat\", \"fr\")", "\"chat\"@fr"},
      {"STRLANG(\"chat\"@en, \"fr\")", "-"},
      {"STRDT(\"5\", xsd:integer)", "\"5\"^^xsd:integer"},
      {"STRDT(\"5\"@en, xsd:integer)", "-"},
      {"isIRI(:a)", "\"true\"^^xsd:boolean"},
      {"isBLANK(BNODE(\"k\"))", "\"true\"^^xsd:boolean"},
      {"isLITERAL(2)", "\"true\"^^xsd:boolean"},
      {"isNUMERIC(\"12\")", "\"false\"^^xsd:boolean"},
      {"isNUMERIC(\"12\"^^xsd:nonNegativeInteger)", "\"true\"^^xsd:boolean"},
      {"isNUMERIC(\"-1\"^^xsd:nonNegativeInteger)", "\"false\"^^xsd:boolean"},
      {"DATATYPE(NOW())", "<http://www.w3.org/2001/XMLSchema#dateTime>"},
      {"STRLEN(STR(UUID()))", "\"45\"^^xsd:integer"},
      {"STRSTARTS(STR(UUID()), \"urn:uuid:\")", "\"true\"^^xsd:boolean"},
      {"STRLEN(STRUUID())", "\"36\"^^xsd:integer"},
      {"RAND() >= 0 && RAND() < 1", "\"true\"^^xsd:boolean"},
  };
  for (auto& [expr, expected] : cases) {
    auto r = sparql::run_query(s, std::string("SELECT (") + expr + " AS ?v) WHERE {}", kPrefixes,
                               "http://example.org/base/");
    // A failing expression still gives a row, with its cell unbound. The assertion must come
    // before rows[0][0] is read, and a failure here ends the test, leaving later table entries
    // unchecked.
    ASSERT_EQ(r.rows.size(), 1u) << expr;
    EXPECT_EQ(show(r.rows[0][0]), expected) << expr;
  }
}

TEST(BuiltinFunctions, OneInstantAndOneBlankNodePerTextWithinASolution) {
  // Two subjects with :v make the pattern below match twice, giving the two solutions to compare.
  sparql::Store s = store_from(":a :v 1 . :b :v 2 .");
  // Columns 1 and 2 repeat the same BNODE label and column 3 uses another, so one row shows both
  // sharing and separation.
  auto r = run(s, "SELECT (NOW() = NOW() AS ?same) (BNODE(\"k\") AS ?b1) (BNODE(\"k\") AS ?b2) (BNODE(\"j\") AS ?b3) "
                  "WHERE { ?x :v ?n }");
  // Guards the indexing of rows 0 and 1 below.
  ASSERT_EQ(r.rows.size(), 2u);
  // The two NOW() calls are compared inside the query, so the cell is a boolean literal whose text
  // is "true".
  EXPECT_EQ(r.rows[0][0]->value, "true");
  // Compares the terms themselves, not their show() text: show() prints every blank node as "_",
  // which would make different nodes look equal.
  EXPECT_EQ(r.rows[0][1], r.rows[0][2]);
  EXPECT_NE(r.rows[0][1], r.rows[0][3]);
  EXPECT_NE(r.rows[0][1], r.rows[1][1]);  // another solution, another blank node
  // Confirms that the compared cells hold a blank node and not some other kind of term.
  EXPECT_TRUE(r.rows[0][1]->is_blank());
}
