// Setting, merging, removing objects and releasing blocks.
#include <gtest/gtest.h>

#include "cimdecoder/dataset.hpp"
#include "cimstructs/all_classes.hpp"
#include "cimstructs/registry.hpp"

using namespace cimdecoder;
using namespace cimstructs;

namespace {

ElementPtr make(const char* cls, const char* id, std::initializer_list<std::pair<const char*, FieldValue>> fields = {}) {
  RdfBlock b;
  b.class_name = cls;
  b.id = id;
  for (const auto& [k, v] : fields) b.fields.add(k, v);
  return registry().at(cls)(b);
}

CimDataset decoded(const std::string& body) {
  auto r = CimDataset::decode_str("<rdf:RDF>" + body + "</rdf:RDF>");
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

}  // namespace

TEST(Dataset, SetMovesTheIdentifierBetweenClasses) {
  CimDataset d = decoded("<cim:Disconnector rdf:ID=\"_S\"><cim:Foo.bar>kept?</cim:Foo.bar></cim:Disconnector>");
  d.set("_S", make("Breaker", "_S", {{"Switch.open", Literal{"true"}}}));
  EXPECT_TRUE(d.ids_of("Disconnector").empty());
  EXPECT_TRUE(d.type_index.count("Disconnector"));
  EXPECT_EQ(d.ids_of("Breaker"), std::vector<std::string>{"_S"});
  d.set("_S", make("Breaker", "_S"));
  EXPECT_EQ(d.ids_of("Breaker"), std::vector<std::string>{"_S"});
  // The stored block is rebuilt from the object: unknown properties are gone.
  EXPECT_EQ(d.entry("_S").block.class_name, "Breaker");
  EXPECT_FALSE(d.entry("_S").block.fields.contains("Foo.bar"));
  EXPECT_TRUE(d.entry("_S").block.repeated_fields.empty());
}

TEST(Dataset, MergeMergesBlocksAndRebuilds) {
  CimDataset mine = decoded(
      "<cim:Terminal rdf:ID=\"_X\"><cim:IdentifiedObject.name>a</cim:IdentifiedObject.name>"
      "<cim:P.refs rdf:resource=\"#b\"/><cim:P.refs rdf:resource=\"#c\"/></cim:Terminal>");
  CimDataset other = decoded(
      "<cim:Breaker rdf:ID=\"_X\"><cim:ACDCTerminal.sequenceNumber>7</cim:ACDCTerminal.sequenceNumber>"
      "<cim:P.refs rdf:resource=\"#a\"/><cim:P.refs rdf:resource=\"#b\"/></cim:Breaker>"
      "<cim:Breaker rdf:ID=\"_B2\"/><cim:Breaker rdf:ID=\"_B1\"/><cim:Breaker rdf:ID=\"_B2\"/>");
  mine.merge(std::move(other));
  const auto& x = mine.entry("_X");
  EXPECT_EQ(x.block.class_name, "Terminal");
  EXPECT_EQ(*x.block.fields.find("P.refs"), FieldValue(ResourceList{{"b", "c", "a", "b"}}));
  ASSERT_NE(x.element->as<Terminal>(), nullptr);
  EXPECT_EQ(x.element->as<Terminal>()->sequence_number, 7);
  EXPECT_EQ(x.element->as<Terminal>()->name, "a");
  EXPECT_EQ(mine.ids_of("Terminal"), std::vector<std::string>{"_X"});
  EXPECT_EQ(mine.ids_of("Breaker"), (std::vector<std::string>{"_B2", "_B1"}));  // each once, in list order
}

TEST(Dataset, MergeAfterDropBlocksKeepsTheObject) {
  CimDataset mine = decoded("<cim:Terminal rdf:ID=\"_X\"><cim:IdentifiedObject.name>a</cim:IdentifiedObject.name></cim:Terminal>");
  mine.drop_blocks();
  EXPECT_TRUE(mine.entry("_X").block.class_name.empty());
  mine.merge(decoded("<cim:Terminal rdf:ID=\"_X\"><cim:IdentifiedObject.name>b</cim:IdentifiedObject.name></cim:Terminal>"));
  EXPECT_TRUE(mine.entry("_X").block.class_name.empty());
  EXPECT_TRUE(mine.entry("_X").block.fields.contains("IdentifiedObject.name"));
  EXPECT_EQ(mine.entry("_X").element->as<Terminal>()->name, "a");
}

TEST(Dataset, RemoveAndDropBlocks) {
  CimDataset d = decoded("<cim:Terminal rdf:ID=\"_X\"/><cim:Terminal rdf:ID=\"_Y\"/>");
  EXPECT_FALSE(d.remove("_nope").has_value());
  auto removed = d.remove("_X");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->element->mrid(), "_X");
  EXPECT_EQ(d.ids_of("Terminal"), std::vector<std::string>{"_Y"});
  d.remove("_Y");
  EXPECT_TRUE(d.type_index.count("Terminal"));
  CimDataset empty;
  empty.drop_blocks();
  EXPECT_EQ(empty.size(), 0u);
}

TEST(Dataset, MergeKeepsTheMostSpecificClassWhateverTheOrder) {
  const char* ssh = "<cim:Equipment rdf:about=\"#_L\"><cim:Equipment.inService>true</cim:Equipment.inService></cim:Equipment>";
  const char* eq = "<cim:ACLineSegment rdf:ID=\"_L\"><cim:ACLineSegment.r>2</cim:ACLineSegment.r></cim:ACLineSegment>";
  for (bool ssh_first : {true, false}) {
    CimDataset d;
    d.merge(decoded(ssh_first ? ssh : eq));
    d.merge(decoded(ssh_first ? eq : ssh));
    const auto* line = d.entry("_L").element->as<ACLineSegment>();
    ASSERT_NE(line, nullptr) << ssh_first;
    EXPECT_EQ(line->r, 2.0);
    EXPECT_EQ(line->in_service, true);
    EXPECT_EQ(d.ids_of("ACLineSegment"), std::vector<std::string>{"_L"});
    EXPECT_TRUE(d.ids_of("Equipment").empty());
    EXPECT_EQ(d.entry("_L").block.class_name, "ACLineSegment");
  }
  // Unrelated classes keep this dataset's class, as before.
  CimDataset d = decoded("<cim:Terminal rdf:ID=\"_X\"/>");
  d.merge(decoded("<cim:Breaker rdf:ID=\"_X\"/>"));
  EXPECT_EQ(d.entry("_X").element->type_name(), "Terminal");
}
