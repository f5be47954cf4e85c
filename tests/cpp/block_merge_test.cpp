/*
 * Checks what RdfBlock::merge_from does when both blocks hold a field of the same name, and that
 * FieldMap finds the right values among many fields. The table of kinds runs through a merge from
 * a named block and one from a temporary, which must agree.
 */
#include <gtest/gtest.h>

#include "cimstructs/base.hpp"

using namespace cimstructs;

namespace {
RdfBlock block_with(std::string name, FieldValue value) {
  RdfBlock b;
  b.class_name = "Terminal";
  b.id = "_t";
  b.fields.add(std::move(name), std::move(value));
  return b;
}
}  // namespace

TEST(BlockMerge, KindCombinations) {
  struct Case {
    const char* what;
    FieldValue held;
    FieldValue incoming;
    FieldValue expected;
  };
  // Only a ResourceList onto a ResourceList adds up, and it is appended whole unless it equals the
  // held one: b, c followed by a, b gives b, c, a, b. In the other pairings here the incoming
  // value replaces the held one.
  const Case cases[] = {
      {"list onto list appends, duplicates stay", ResourceList{{"b", "c"}}, ResourceList{{"a", "b"}},
       ResourceList{{"b", "c", "a", "b"}}},
      {"the same list again adds nothing", ResourceList{{"a", "b"}}, ResourceList{{"a", "b"}},
       ResourceList{{"a", "b"}}},
      {"the same items in another order append", ResourceList{{"a", "b"}}, ResourceList{{"b", "a"}},
       ResourceList{{"a", "b", "b", "a"}}},
      {"a longer list appends", ResourceList{{"a", "b"}}, ResourceList{{"a", "b", "a"}},
       ResourceList{{"a", "b", "a", "b", "a"}}},
      {"resource replaces list", ResourceList{{"b"}}, Resource{"r"}, Resource{"r"}},
      {"list replaces resource", Resource{"r"}, ResourceList{{"a"}}, ResourceList{{"a"}}},
      {"literal lists replace", LiteralList{{"3"}}, LiteralList{{"1", "2"}}, LiteralList{{"1", "2"}}},
      {"empty list leaves list", ResourceList{{"b"}}, ResourceList{}, ResourceList{{"b"}}},
      {"literal replaces resource", Resource{"r"}, Literal{"x"}, Literal{"x"}},
  };
  for (const auto& c : cases) {
    RdfBlock mine = block_with("P.a", c.held);
    mine.fields.add("P.only", Literal{"keep"});
    // The two blocks mark different names as repeated, so the check below shows that the receiver
    // keeps its own set and takes nothing from the other.
    mine.repeated_fields.insert("P.a");
    RdfBlock other = block_with("P.a", c.incoming);
    other.class_name = "Other";
    other.id = "_other";
    other.repeated_fields.insert("P.z");
    const RdfBlock other_before = other;
    RdfBlock taking = mine;
    mine.merge_from(other);
    // The temporary copy lets the merge take its values while other stays whole for the last
    // comparison.
    taking.merge_from(RdfBlock(other));
    EXPECT_EQ(taking, mine) << c.what << " (taking the values)";
    EXPECT_EQ(*mine.fields.find("P.a"), c.expected) << c.what;
    EXPECT_EQ(*mine.fields.find("P.only"), FieldValue(Literal{"keep"})) << c.what;
    EXPECT_EQ(mine.class_name, "Terminal");
    EXPECT_EQ(mine.id, "_t");
    EXPECT_EQ(mine.repeated_fields, NameSet{"P.a"});
    EXPECT_EQ(other, other_before);
  }
}

TEST(BlockMerge, EmptyBlocks) {
  RdfBlock full = block_with("P.a", Literal{"1"});
  RdfBlock copy = full;
  copy.merge_from(RdfBlock{});
  EXPECT_EQ(copy, full);

  // An empty receiver takes the fields but not the class name or id.
  RdfBlock empty;
  empty.merge_from(full);
  EXPECT_TRUE(empty.class_name.empty());
  EXPECT_TRUE(empty.id.empty());
  EXPECT_EQ(empty.fields, full.fields);
}

TEST(FieldMap, WideElementsStayConsistent) {
  FieldMap m;
  for (int i = 0; i < 1000; ++i) m.set("P." + std::to_string(i), Literal{std::to_string(i)});
  // Setting an existing name replaces its value, so the size stays at 1000.
  m.set("P.500", Literal{"x"});
  EXPECT_EQ(m.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    const FieldValue* v = m.find("P." + std::to_string(i));
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(std::get<Literal>(*v).text, i == 500 ? "x" : std::to_string(i));
  }
  FieldMap copy = m;
  EXPECT_EQ(copy, m);
  // Comparing addresses shows that the copy's lookup leads into its own elements and not into
  // those of m.
  EXPECT_EQ(copy.find("P.999"), &std::prev(copy.end())->second);
}
