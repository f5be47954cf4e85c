/*
 * Tests the store of field names and the set type built on it: equal names must resolve to one
 * copy with one address, across maps and threads and without relying on the caller's string, while
 * sets compare by content and copy independently.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "cimstructs/base.hpp"

using namespace cimstructs;

TEST(FieldNames, OneSharedCopyThatOutlivesTheSource) {
  FieldMap a;
  FieldMap b;
  {
    std::string name = "ConductingEquipment.BaseVoltage";
    a.add(name, Resource{"_bv"});
    name[0] = 'X';  // the map must not view the caller's buffer
    b.add("ConductingEquipment.BaseVoltage", Resource{"_bv2"});
  }
  ASSERT_NE(a.find("ConductingEquipment.BaseVoltage"), nullptr);
  EXPECT_EQ(a.find("XonductingEquipment.BaseVoltage"), nullptr);
  // Comparing data() pointers proves the sharing, since two separate copies with equal text would
  // pass a string comparison.
  EXPECT_EQ(a.begin()->first.data(), b.begin()->first.data());

  // Threads that meet a name first each still get the same copy.
  std::string_view from_thread;
  std::thread t([&] { from_thread = intern_name("FieldNamesTest.OnlyHere"); });
  std::string_view here = intern_name(std::string("FieldNamesTest.OnlyHere"));
  // The join must come before from_thread is read, because the lambda writes it by reference.
  t.join();
  EXPECT_EQ(here, "FieldNamesTest.OnlyHere");
  EXPECT_EQ(from_thread.data(), here.data());
}

TEST(FieldNames, RepeatedNamesActLikeASet) {
  RepeatedNames names;
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(names.begin(), names.end());
  names.insert("P.b");
  names.emplace("P.a");
  names.insert("P.b");
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(names.count("P.a"), 1u);
  EXPECT_EQ(names.count("P.c"), 0u);
  EXPECT_EQ(names, (RepeatedNames{"P.a", "P.b"}));
  EXPECT_EQ(names, (NameSet{"P.a", "P.b"}));
  EXPECT_FALSE(names == (NameSet{"P.a"}));

  RepeatedNames copy = names;
  // Adding to the copy must not write through to its source.
  copy.insert("P.c");
  EXPECT_EQ(names.size(), 2u);
  EXPECT_FALSE(copy == names);
  copy = RepeatedNames{};
  EXPECT_TRUE(copy.empty());
}
