// XSD numeric type promotion (integer < decimal < float < double), results
// of arithmetic and casts, comparisons across types, and the errors that
// leave a value unbound.
#include <gtest/gtest.h>

#include "engine_test_support.hpp"

using namespace engine_test;

TEST(NumericPromotion, ArithmeticResultTypes) {
  sparql::Store s = store_from("");
  const std::pair<const char*, const char*> cases[] = {
      {"1 + 2", "\"3\"^^xsd:integer"},
      {"7 - 10", "\"-3\"^^xsd:integer"},
      {"6 * 7", "\"42\"^^xsd:integer"},
      {"1 / 2", "\"0.5\"^^xsd:decimal"},  // integer division gives a decimal
      {"4 / 2", "\"2.0\"^^xsd:decimal"},
      {"1 + 0.5", "\"1.5\"^^xsd:decimal"},
      {"0.1 + 0.2", "\"0.3\"^^xsd:decimal"},
      {"1 + \"1.5\"^^xsd:float", "\"2.5E0\"^^xsd:float"},
      {"1.5 * \"2\"^^xsd:float", "\"3.0E0\"^^xsd:float"},
      {"\"2\"^^xsd:float + 1e0", "\"3.0E0\"^^xsd:double"},
      {"1 + 1e0", "\"2.0E0\"^^xsd:double"},
      {"\"5\"^^xsd:short + \"3\"^^xsd:byte", "\"8\"^^xsd:integer"},  // derived integer types
      {"-(2.5)", "\"-2.5\"^^xsd:decimal"},
      {"1e0 / 0", "\"INF\"^^xsd:double"},
      {"9223372036854775807 + 1", "\"9223372036854775808\"^^xsd:integer"},
      {"1 / 0", "-"},        // decimal division by zero is an error
      {"1 + \"1\"", "-"},    // a string is no number
      {"1 + \"x\"^^xsd:integer", "-"},  // ill-formed numeric literal
      {"xsd:integer(\"12\") * 2", "\"24\"^^xsd:integer"},
      {"xsd:decimal(1) + xsd:float(2)", "\"3.0E0\"^^xsd:float"},
      {"xsd:integer(2.9)", "\"2\"^^xsd:integer"},
      {"xsd:integer(\"2.9\")", "-"},
      {"xsd:double(\"1e3\")", "\"1.0E3\"^^xsd:double"},
      {"xsd:boolean(0.0)", "\"false\"^^xsd:boolean"},
      {"xsd:integer(true)", "\"1\"^^xsd:integer"},
      {"xsd:string(2.50)", "\"2.5\""},
      {"xsd:string(1e0)", "\"1\""},
      {"ABS(-3)", "\"3\"^^xsd:integer"},
      {"ROUND(2.5)", "\"3.0\"^^xsd:decimal"},
      {"ROUND(-2.5)", "\"-2.0\"^^xsd:decimal"},
      {"CEIL(\"1.1\"^^xsd:double)", "\"2.0E0\"^^xsd:double"},
      {"FLOOR(-1.1)", "\"-2.0\"^^xsd:decimal"},
  };
  for (auto& [expr, expected] : cases) {
    auto r = run(s, std::string("SELECT (") + expr + " AS ?v) WHERE {}");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(show(r.rows[0][0]), expected) << expr;
  }
}

TEST(NumericPromotion, ComparisonsAcrossTypesAndEffectiveBooleanValue) {
  sparql::Store s = store_from("");
  const std::pair<const char*, const char*> cases[] = {
      {"1 = 1.0", "true"},
      {"1 = 1e0", "true"},
      {"\"1\"^^xsd:float = 1", "true"},
      {"2 < 10.5", "true"},
      {"\"10\" < \"9\"", "true"},  // strings compare by code points
      {"1 = \"1\"", "false"},      // number and string: known types that differ
      {"1 < \"1\"", "error"},
      {"\"a\"@en = \"a\"@EN", "true"},
      {"\"a\"@en = \"a\"", "false"},
      {"\"x\"^^:t = \"y\"^^:t", "error"},  // unknown datatype, different terms
      {"\"x\"^^:t = \"x\"^^:t", "true"},
      {":a = :a", "true"},
      {":a != :b", "true"},
      {"true && \"\"", "false"},   // EBV of an empty string
      {"0.0 || \"x\"", "true"},
      {"!\"abc\"", "false"},
      {"1/0 || true", "true"},     // || and && look past one error
      {"1/0 && false", "false"},
      {"1/0 && true", "error"},
      {"\"2011-01-10T14:45:13.815-05:00\"^^xsd:dateTime < \"2011-01-10T20:00:00Z\"^^xsd:dateTime", "true"},
      {"2 IN (1, 2, 3)", "true"},
      {"2 IN (1, 1/0)", "error"},
      {"2 NOT IN (1, 3)", "true"},
      {"sameTerm(1, 1.0)", "false"},
  };
  for (auto& [expr, expected] : cases) {
    auto r = run(s, std::string("SELECT ?v WHERE { BIND((") + expr + ") AS ?v) }");
    ASSERT_EQ(r.rows.size(), 1u);
    std::string got = r.rows[0][0] ? r.rows[0][0]->value : "error";
    EXPECT_EQ(got, expected) << expr;
  }
}
