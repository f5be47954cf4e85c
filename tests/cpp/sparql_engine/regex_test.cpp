// REGEX and REPLACE: the XPath pattern syntax, checked before matching, and
// a matcher whose time and stack do not depend on the pattern's shape.
#include <gtest/gtest.h>

#include <string>

#include "engine_test_support.hpp"

using namespace engine_test;

namespace {

// Evaluates one expression and returns its printed value. An empty WHERE has exactly one solution,
// so one row with one column is expected; with any other number the count is returned as text,
// which matches no expected value and shows up in the failure instead of being indexed.
std::string eval1(const sparql::Store& s, const std::string& expr) {
  auto r = sparql::run_query(s, "SELECT (" + expr + " AS ?v) WHERE {}", kPrefixes);
  return r.rows.size() == 1 ? show(r.rows[0][0]) : "rows:" + std::to_string(r.rows.size());
}

// Values as show prints them. An expression that fails leaves ?v unbound, printed as "-", so an
// error stays distinct from false: a refused pattern must give ERR, while F means it was accepted
// and did not match.
const std::string T = "\"true\"^^xsd:boolean", F = "\"false\"^^xsd:boolean", ERR = "-";

}  // namespace

TEST(Regex, XPathSyntaxAndFlags) {
  sparql::Store s = store_from("");
  // Raw strings leave backslashes alone, so \\d is unescaped once, by the SPARQL string, and the
  // pattern sees \d. Subtraction applies last: [^a-[b]] is everything but a, then without b, so b
  // fails and c matches. Nested, [\S-[\w-[x]]] takes \w without x away from \S, which keeps x and
  // "!" but drops y.
  const std::pair<const char*, std::string> cases[] = {
      // what XPath refuses is an error, not a pattern passed through
      {R"q(REGEX("aaaa", "a**"))q", ERR},
      {R"q(REGEX("aaaa", "a+*"))q", ERR},
      {R"q(REGEX("aaaa", "a{2}{3}"))q", ERR},
      {R"q(REGEX("a", "*a"))q", ERR},
      {R"q(REGEX("a", "a{4294967297}"))q", ERR},
      {R"q(REGEX("a", "a{1001}"))q", ERR},
      {R"q(REGEX("a", "a{3,2}"))q", ERR},
      {R"q(REGEX("a", "a{,2}"))q", ERR},
      {R"q(REGEX("aa", "(a)\\1"))q", ERR},
      {R"q(REGEX("ab", "a(?=b)"))q", ERR},
      {R"q(REGEX("ab", "(?:a)b"))q", ERR},
      {R"q(REGEX("a}", "a}"))q", ERR},
      {R"q(REGEX("a]", "a]"))q", ERR},
      {R"q(REGEX("a", "[a"))q", ERR},
      {R"q(REGEX("a", "[]"))q", ERR},
      {R"q(REGEX("a", "\\q"))q", ERR},
      {R"q(REGEX("a", "a", "g"))q", ERR},
      {R"q(REGEX("a", "\\p{IsBasicLatin}"))q", ERR},
      {R"q(REGEX("a", "\\p{Xx}"))q", ERR},
      {R"q(REGEX("b", "[c-a]"))q", ERR},
      // valid XPath
      {R"q(REGEX("aaaa", "^a{2,3}?$"))q", F},
      {R"q(REGEX("aaa", "^a{2,3}?$"))q", T},
      {R"q(REGEX("a{", "a\\{"))q", T},
      {R"q(REGEX("x$", "x\\$"))q", T},
      {R"q(REGEX("\u0663", "^\\d$"))q", T},  // \d is every decimal digit, not only ASCII
      {R"q(REGEX("\u00c9", "^\\p{Lu}$"))q", T},
      {R"q(REGEX("\u00e9", "^\\P{Lu}$"))q", T},
      {R"q(REGEX("\u00e9", "^\\w$"))q", T},
      {R"q(REGEX("_", "^\\w$"))q", F},  // a punctuation character, so not in \w
      {R"q(REGEX("-", "^\\w$"))q", F},
      {R"q(REGEX("\u00e9", "^[\\w-[a-z]]$"))q", T},
      {R"q(REGEX("e", "^[a-z-[aeiou]]$"))q", F},
      {R"q(REGEX("f", "^[a-z-[aeiou]]$"))q", T},
      {R"q(REGEX("-", "^[a-]$"))q", T},
      {R"q(REGEX("5", "^[^\\w]$"))q", F},
      {R"q(REGEX("5", "^[\\s\\d]$"))q", T},
      {R"q(REGEX("x:y", "^\\i\\c*$"))q", T},
      {R"q(REGEX("1x", "^\\i"))q", F},
      {R"q(REGEX("a\rb", "a.b"))q", F},
      {R"q(REGEX("a\rb", "a.b", "s"))q", T},
      {R"q(REGEX("x\na", "^a", "m"))q", T},
      {R"q(REGEX("x\na", "^a"))q", F},
      {R"q(REGEX("a\n", "a$"))q", F},  // $ is the end of the text, not before a final newline
      {R"q(REGEX("ABC", "a b [ ]?c", "ix"))q", T},
      {R"q(REGEX("aaa", "^a{2, 3} $", "x"))q", T},
      {R"q(REGEX("a", "^\\p{L}$"))q", T},
      {R"q(REGEX("a", "^[\\p{L}-[\\p{Lu}]]$"))q", T},
      {R"q(REGEX("A", "^[\\p{L}-[\\p{Lu}]]$"))q", F},
      {R"q(REGEX("b", "^[^a-[b]]$"))q", F},
      {R"q(REGEX("c", "^[^a-[b]]$"))q", T},
      {R"q(REGEX("\u00e9", "^[^\\w\\d]$"))q", F},
      {R"q(REGEX("!", "^[^\\w\\d]$"))q", T},
      {R"q(REGEX("!", "^[^\\W\\s]$"))q", F},
      {R"q(REGEX("x", "^[\\S-[\\w-[x]]]$"))q", T},
      {R"q(REGEX("y", "^[\\S-[\\w-[x]]]$"))q", F},
      {R"q(REGEX("!", "^[\\S-[\\w-[x]]]$"))q", T},
      {R"q(REGEX("a**", "a**", "q"))q", T},
      {R"q(REGEX("A**", "a**", "qi"))q", T},
      {R"q(REGEX("\u00c9T\u00c9", "\u00e9t\u00e9", "i"))q", T},
  };
  for (auto& [expr, expected] : cases) EXPECT_EQ(eval1(s, expr), expected) << expr;
}

TEST(Regex, ReplaceTextAndGroups) {
  sparql::Store s = store_from("");
  // In a replacement $n inserts a group, empty if there is no such group, and a backslash may
  // escape only $ or another backslash. A pattern that can match empty text, such as x*, is an
  // error. In the last case ^ holds only at the start of the original text, so "aaa" becomes
  // "baa", and the language tag is kept.
  const std::pair<const char*, std::string> cases[] = {
      {R"q(REPLACE("abcabc", "(b)(c)", "$2$1"))q", "\"acbacb\""},
      {R"q(REPLACE("abc", "b", "\\$1\\\\"))q", "\"a$1\\c\""},
      {R"q(REPLACE("abc", "(b)", "$12"))q", "\"ab2c\""},  // $1 then "2": there is no group 12
      {R"q(REPLACE("abc", "(b)", "[$2]"))q", "\"a[]c\""},
      {R"q(REPLACE("abc", "b", "$"))q", ERR},
      {R"q(REPLACE("abc", "b", "\\x"))q", ERR},
      {R"q(REPLACE("abc", "x*", "y"))q", ERR},
      {R"q(REPLACE("abc", "b**", "y"))q", ERR},
      {R"q(REPLACE("h\u00e9h\u00e9", "\u00e9", "e"))q", "\"hehe\""},
      {R"q(REPLACE("aaa"@en, "^a", "b"))q", "\"baa\"@en"},
  };
  for (auto& [expr, expected] : cases) EXPECT_EQ(eval1(s, expr), expected) << expr;
}

// A long text, whether from the query or from the data, and patterns that
// backtracking matchers take exponential time on, finish quickly.
TEST(Regex, LongTextsAndNestedQuantifiersStayLinear) {
  std::string long_a(200000, 'a');
  sparql::Store s = store_from(":o :description \"" + long_a + "\" .");
  // The tests are joined with &&, so one wrong answer or error removes the only row. The backslash
  // before w is written four times because both C++ and SPARQL halve it.
  auto r = run(s, "SELECT ?o WHERE { ?o :description ?d FILTER(REGEX(?d, \"^(a|aa)+$\") && REGEX(?d, \"x+\") = false"
                  " && REGEX(?d, \"^(a+)+b?$\") && REGEX(?d, \"^(\\\\w|a)*$\")) }");
  EXPECT_EQ(rows(r), std::vector<std::string>{":o"});
  // Each of the 200000 letters becomes two, hence 400000.
  auto r2 = run(s, "SELECT (STRLEN(REPLACE(?d, \"a\", \"bb\")) AS ?n) WHERE { ?o :description ?d }");
  EXPECT_EQ(rows(r2), std::vector<std::string>{"\"400000\"^^xsd:integer"});
  // The inner a* can match nothing, so the outer star could repeat without advancing, and the
  // final "!" rules out a match. The answer must still be false, not an error. No time is
  // measured; a slow matcher would show only as a test that hangs.
  EXPECT_EQ(eval1(s, "REGEX(\"" + std::string(30, 'a') + "!\", \"^(a*)*$\")"), F);
}

TEST(Regex, DeeplyNestedPatternIsAnErrorNotACrash) {
  sparql::Store s = store_from("");
  // The parentheses balance, so depth alone is the reason for the error.
  std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
  EXPECT_EQ(eval1(s, "REGEX(\"a\", \"" + deep + "\")"), ERR);
  std::string classes;
  // Each "[a-" opens a subtraction inside the one before, 5000 deep, and none is closed. An error
  // is due in any case; the point is to return it without exhausting the stack.
  for (int i = 0; i < 5000; ++i) classes += "[a-";
  EXPECT_EQ(eval1(s, "REGEX(\"a\", \"" + classes + "\")"), ERR);
}
