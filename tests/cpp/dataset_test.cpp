// Setting, merging, removing objects and releasing blocks.
#include <gtest/gtest.h>

#include <functional>

#include "cimdecoder/dataset.hpp"
#include "cimstructs/all_classes.hpp"
#include "cimstructs/registry.hpp"

using namespace cimdecoder;
using namespace cimstructs;

namespace {

// Fills a block with the class, the identifier and the fields in the given order, then lets the
// builder registered for that class turn it into a typed object. Field values are thus given as
// raw literals such as "true" and not as typed members.
ElementPtr make(const char* cls, const char* id, std::initializer_list<std::pair<const char*, FieldValue>> fields = {}) {
  RdfBlock b;
  b.class_name = cls;
  b.id = id;
  for (const auto& [k, v] : fields) b.fields.add(k, v);
  return registry().at(cls)(b);
}

// The root declares no namespaces, so these tests also rely on the decoder accepting undeclared
// prefixes.
CimDataset decoded(const std::string& body) {
  auto r = CimDataset::decode_str("<rdf:RDF>" + body + "</rdf:RDF>");
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

}  // namespace

TEST(Dataset, SetMovesTheIdentifierBetweenClasses) {
  CimDataset d = decoded("<cim:Disconnector rdf:ID=\"_S\"><cim:Foo.bar>kept?</cim:Foo.bar></cim:Disconnector>");
  // The identifier already belongs to a Disconnector. Setting a Breaker under it has to take it
  // off the old list as well as put it on the new one.
  d.set("_S", make("Breaker", "_S", {{"Switch.open", Literal{"true"}}}));
  EXPECT_TRUE(d.ids_of("Disconnector").empty());
  // The class keeps its key with an empty list after its last identifier has left.
  EXPECT_TRUE(d.type_index.count("Disconnector"));
  EXPECT_EQ(d.ids_of("Breaker"), std::vector<std::string>{"_S"});
  // Setting the same class again must not list the identifier a second time.
  d.set("_S", make("Breaker", "_S"));
  EXPECT_EQ(d.ids_of("Breaker"), std::vector<std::string>{"_S"});
  // The stored block is rebuilt from the object: unknown properties are gone.
  EXPECT_EQ(d.entry("_S").block.class_name, "Breaker");
  EXPECT_FALSE(d.entry("_S").block.fields.contains("Foo.bar"));
  EXPECT_TRUE(d.entry("_S").block.repeated_fields.empty());
}

// Both sides describe _X, with unrelated classes, so the receiving side's Terminal stays. The
// blocks are joined and the object is built anew from the result, which is how the sequence number
// 7, given under Breaker, reaches the Terminal.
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
  // The incoming list goes after the existing one with repeats kept: b, c and then a, b give b, c,
  // a, b.
  EXPECT_EQ(*x.block.fields.find("P.refs"), FieldValue(ResourceList{{"b", "c", "a", "b"}}));
  // The cast gives null for an object of another class, and the lines below read through it.
  ASSERT_NE(x.element->as<Terminal>(), nullptr);
  EXPECT_EQ(x.element->as<Terminal>()->sequence_number, 7);
  EXPECT_EQ(x.element->as<Terminal>()->name, "a");
  EXPECT_EQ(mine.ids_of("Terminal"), std::vector<std::string>{"_X"});
  EXPECT_EQ(mine.ids_of("Breaker"), (std::vector<std::string>{"_B2", "_B1"}));  // each once, in list order
}

TEST(Dataset, MergeAfterDropBlocksKeepsTheObject) {
  CimDataset mine = decoded("<cim:Terminal rdf:ID=\"_X\"><cim:IdentifiedObject.name>a</cim:IdentifiedObject.name></cim:Terminal>");
  mine.drop_blocks();
  // An empty class name marks a block that has been released.
  EXPECT_TRUE(mine.entry("_X").block.class_name.empty());
  mine.merge(decoded("<cim:Terminal rdf:ID=\"_X\"><cim:IdentifiedObject.name>b</cim:IdentifiedObject.name></cim:Terminal>"));
  // The merge adds the incoming fields to the released block, but the block still has no class, so
  // no object is built from it. That is why the name stays "a" although the block now holds a name
  // field from the other side.
  EXPECT_TRUE(mine.entry("_X").block.class_name.empty());
  EXPECT_TRUE(mine.entry("_X").block.fields.contains("IdentifiedObject.name"));
  EXPECT_EQ(mine.entry("_X").element->as<Terminal>()->name, "a");
}

TEST(Dataset, RemoveAndDropBlocks) {
  CimDataset d = decoded("<cim:Terminal rdf:ID=\"_X\"/><cim:Terminal rdf:ID=\"_Y\"/>");
  // Removing an unknown identifier returns an empty optional and is no error.
  EXPECT_FALSE(d.remove("_nope").has_value());
  auto removed = d.remove("_X");
  ASSERT_TRUE(removed.has_value());
  // The removed entry is handed to the caller with its object intact.
  EXPECT_EQ(removed->element->mrid(), "_X");
  EXPECT_EQ(d.ids_of("Terminal"), std::vector<std::string>{"_Y"});
  d.remove("_Y");
  // With both terminals gone, the class still has its key in the index.
  EXPECT_TRUE(d.type_index.count("Terminal"));
  CimDataset empty;
  empty.drop_blocks();
  EXPECT_EQ(empty.size(), 0u);
}

// One document describes the object as plain Equipment, the other as an ACLineSegment, which
// derives from it. Whichever comes first, the entry must end as the more specific class, with the
// values of both and listed under that class only.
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
    // The block has to name the final class as well, since a later merge builds the object from
    // the block.
    EXPECT_EQ(d.entry("_L").block.class_name, "ACLineSegment");
  }
  // Unrelated classes keep this dataset's class, as before.
  CimDataset d = decoded("<cim:Terminal rdf:ID=\"_X\"/>");
  // Neither Terminal nor Breaker derives from the other, so no class is more specific and the one
  // already present wins.
  d.merge(decoded("<cim:Breaker rdf:ID=\"_X\"/>"));
  EXPECT_EQ(d.entry("_X").element->type_name(), "Terminal");
}

TEST(Dataset, RemovedIdentifiersLeaveTheListsWhateverComesNext) {
  using Lists = std::vector<std::pair<const char*, std::vector<std::string>>>;
  // One action to run while removals are still pending, and the lists expected after it.
  struct Case {
    const char* what;
    std::function<void(CimDataset&)> next;
    Lists expected;
  };
  // A removal may leave the identifier in its list for the time being, so each following action
  // could bring a stale one back. Setting _X again puts it after _Y, at the end and not in its old
  // first place, and it must appear once. A merge has to ignore stale identifiers on either side:
  // _A comes first because the other dataset receives _Y.
  const std::vector<Case> cases = {
      {"read", [](CimDataset&) {}, {{"Terminal", {"_Y"}}}},
      {"same class again", [](CimDataset& d) { d.set("_X", make("Terminal", "_X")); }, {{"Terminal", {"_Y", "_X"}}}},
      {"other class", [](CimDataset& d) { d.set("_X", make("Breaker", "_X")); },
       {{"Terminal", {"_Y"}}, {"Breaker", {"_X"}}}},
      {"merged back", [](CimDataset& d) { d.merge(decoded("<cim:Terminal rdf:ID=\"_Z\"/>")); },
       {{"Terminal", {"_Y", "_Z"}}}},
      {"merged into another", [](CimDataset& d) {
         CimDataset other = decoded("<cim:Terminal rdf:ID=\"_A\"/>");
         other.merge(std::move(d));
         d = std::move(other);
       },
       {{"Terminal", {"_A", "_Y"}}}},
      {"removed again", [](CimDataset& d) { EXPECT_FALSE(d.remove("_X").has_value()); d.remove("_Y"); },
       {{"Terminal", {}}}},
  };
  for (const auto& c : cases) {
    CimDataset d = decoded("<cim:Terminal rdf:ID=\"_X\"/><cim:Terminal rdf:ID=\"_Y\"/><cim:Terminal rdf:ID=\"_Z\"/>");
    // Removing the first and the last of three leaves _Y alone, with stale places possible on both
    // sides of it.
    ASSERT_TRUE(d.remove("_X").has_value());
    ASSERT_TRUE(d.remove("_Z").has_value());
    c.next(d);
    for (const auto& [cls, ids] : c.expected) {
      // Asked before settle() for the first class of a case, so ids_of() itself has to leave out
      // removed identifiers.
      EXPECT_EQ(d.ids_of(cls), ids) << c.what << " " << cls;
      d.settle();
      // After settle() the raw index must hold the same list, with nothing left to filter.
      EXPECT_EQ(d.type_index.at(cls), ids) << c.what << " " << cls;
      // A listed identifier must have an entry, and its object must be of the class it is listed
      // under.
      for (const auto& id : ids) EXPECT_EQ(d.entry(id).element->type_name(), cls) << c.what;
    }
  }
}

TEST(Dataset, MergeAllEqualsMergingOneByOne) {
  // The line is described three times, each file more specific than the last,
  // and the terminal's block grows at every file.
  const std::vector<std::string> files = {
      "<cim:Equipment rdf:about=\"#_L\"><cim:Equipment.inService>true</cim:Equipment.inService></cim:Equipment>"
      "<cim:Terminal rdf:ID=\"_T\"><cim:IdentifiedObject.name>t</cim:IdentifiedObject.name></cim:Terminal>",
      "<cim:ConductingEquipment rdf:about=\"#_L\"><cim:IdentifiedObject.name>l</cim:IdentifiedObject.name>"
      "</cim:ConductingEquipment><cim:Terminal rdf:about=\"#_T\"><cim:ACDCTerminal.sequenceNumber>2"
      "</cim:ACDCTerminal.sequenceNumber></cim:Terminal><cim:Breaker rdf:ID=\"_B\"/>",
      "<cim:ACLineSegment rdf:ID=\"_L\"><cim:ACLineSegment.r>2</cim:ACLineSegment.r></cim:ACLineSegment>"
      "<cim:Terminal rdf:about=\"#_T\"><cim:ACDCTerminal.sequenceNumber>3</cim:ACDCTerminal.sequenceNumber>"
      "</cim:Terminal>",
  };
  // Merging file by file is the reference that merge_all() has to match.
  CimDataset one_by_one;
  for (const auto& f : files) one_by_one.merge(decoded(f));
  CimDataset at_once;
  std::vector<CimDataset> all;
  // Decoded a second time because merging consumes the datasets.
  for (const auto& f : files) all.push_back(decoded(f));
  at_once.merge_all(std::move(all));

  for (const auto* d : {&one_by_one, &at_once}) {
    const auto* line = d->entry("_L").element->as<ACLineSegment>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->r, 2.0);
    EXPECT_EQ(line->in_service, true);
    EXPECT_EQ(line->name, "l");
    const auto* terminal = d->entry("_T").element->as<Terminal>();
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->name, "t");
    // A single value is replaced by the later file: the second file says 2, the third says 3.
    EXPECT_EQ(terminal->sequence_number, 3);
  }
  // Includes the two classes the line passed through on its way, whose lists must not keep it.
  for (const char* cls : {"Equipment", "ConductingEquipment", "ACLineSegment", "Terminal", "Breaker"})
    EXPECT_EQ(at_once.ids_of(cls), one_by_one.ids_of(cls)) << cls;
  EXPECT_EQ(at_once.ids_of("ACLineSegment"), std::vector<std::string>{"_L"});
  EXPECT_TRUE(at_once.ids_of("ConductingEquipment").empty());
  EXPECT_EQ(at_once.size(), one_by_one.size());
  // The blocks are compared too, so building the object only once at the end must not change the
  // fields gathered for it.
  for (const auto& [id, e] : one_by_one.entries) EXPECT_EQ(at_once.entry(id).block, e.block) << id;
}

namespace {

// The identifiers listed_entries() hands out for a class, "?" for a null item.
std::vector<std::string> indexed_ids(const CimDataset& d, std::string_view cls) {
  std::vector<std::string> out;
  // Needs index_classes() to have run, because listed_entries() returns null before that. A null
  // item stands for a listed identifier without an entry.
  for (const auto* item : *d.listed_entries(cls)) out.push_back(item ? item->first : "?");
  return out;
}

}  // namespace

// The class index is built on request and holds pointers to the entries, so it is valid only until
// the dataset changes. Each change has to drop it, and callers see that as a null result and not
// as stale pointers.
TEST(Dataset, ClassIndexFollowsTheListsAndGoesWithAnyChange) {
  // Each case starts from its own dataset, since the changes would otherwise pile up.
  auto fresh = [] {
    CimDataset d = decoded(
        "<cim:Breaker rdf:ID=\"_b2\"/><cim:Breaker rdf:ID=\"_b1\"/><cim:Breaker rdf:ID=\"_b3\"/>"
        "<cim:Terminal rdf:ID=\"_t\"/>");
    d.remove("_b1");  // pending: the index settles the lists first
    return d;
  };
  CimDataset d = fresh();
  EXPECT_EQ(d.listed_entries("Breaker"), nullptr);  // not built yet
  d.index_classes();
  EXPECT_EQ(indexed_ids(d, "Breaker"), (std::vector<std::string>{"_b2", "_b3"}));
  // Once the index is built, a class without objects gives an empty list and not null. The
  // breakers are not listed under Switch, because lists go by the exact class.
  EXPECT_TRUE(d.listed_entries("Switch")->empty());
  // Comparing addresses shows that the index refers to the stored entries and not to copies.
  EXPECT_EQ(&CimDataset::listed_entry(d.listed_entries("Terminal")->front()), &d.entry("_t"));

  // A move keeps it: the entries keep their nodes.
  CimDataset moved = std::move(d);
  ASSERT_NE(moved.listed_entries("Breaker"), nullptr);
  EXPECT_EQ(&CimDataset::listed_entry(moved.listed_entries("Breaker")->front()), &moved.entry("_b2"));

  // Every change through the member functions drops it.
  const std::vector<std::pair<const char*, std::function<void(CimDataset&)>>> changes = {
      {"set", [](CimDataset& x) { x.set("_b4", make("Breaker", "_b4")); }},
      {"remove", [](CimDataset& x) { x.remove("_b2"); }},
      {"merge", [](CimDataset& x) { x.merge(decoded("<cim:Breaker rdf:ID=\"_b5\"/>")); }},
      {"store_decoded", [](CimDataset& x) {
         RdfBlock b;
         b.class_name = "Breaker";
         b.id = "_b6";
         // The object is built first, because the call below moves the block away.
         ElementPtr e = registry().at("Breaker")(b);
         x.store_decoded(std::move(b), std::move(e));
       }},
  };
  for (const auto& [what, change] : changes) {
    CimDataset x = fresh();
    x.index_classes();
    change(x);
    EXPECT_EQ(x.listed_entries("Breaker"), nullptr) << what;
    x.index_classes();
    // Building the index again after the change must give the current list, in its order.
    EXPECT_EQ(indexed_ids(x, "Breaker"), x.ids_of("Breaker")) << what;
  }
}

TEST(Dataset, ClassIndexKeepsAListedIdentifierWithoutEntryAsABreak) {
  CimDataset d = decoded("<cim:Breaker rdf:ID=\"_b\"/>");
  // Writes to the list directly, past the member functions, to create an identifier that no entry
  // backs.
  d.type_index["Breaker"].push_back("_missing");
  d.index_classes();
  // The broken identifier keeps its place as a null item, so it is not dropped silently.
  EXPECT_EQ(indexed_ids(d, "Breaker"), (std::vector<std::string>{"_b", "?"}));
  // Reading that item raises an error, so a caller that goes through listed_entry() cannot follow
  // the null pointer.
  EXPECT_THROW(CimDataset::listed_entry(d.listed_entries("Breaker")->back()), InvariantError);
}

TEST(Dataset, MergeIntoAnEmptyDatasetListsEachIdentifierOnce) {
  // Decoding lists a repeated identifier at every sighting; the merge lists it
  // once, under the class its entry ended with.
  CimDataset repeated = decoded(
      "<cim:Breaker rdf:ID=\"_X\"/><cim:Breaker rdf:ID=\"_X\"/><cim:Disconnector rdf:ID=\"_X\"/>"
      "<cim:Breaker rdf:ID=\"_Y\"/>");
  EXPECT_EQ(repeated.ids_of("Breaker"), (std::vector<std::string>{"_X", "_X", "_Y"}));
  CimDataset merged;
  merged.merge(std::move(repeated));
  // The last element for _X is a Disconnector, so its entry ended there, and both Breaker listings
  // of it have to go.
  EXPECT_EQ(merged.ids_of("Breaker"), std::vector<std::string>{"_Y"});
  EXPECT_EQ(merged.ids_of("Disconnector"), std::vector<std::string>{"_X"});
  // Four elements were decoded, but they share two identifiers.
  EXPECT_EQ(merged.size(), 2u);

  // A dataset without repeats keeps its lists as decoded, and later files
  // still merge into it.
  CimDataset whole;
  whole.merge(decoded("<cim:Breaker rdf:ID=\"_B\"/><cim:Breaker rdf:ID=\"_A\"/><cim:Terminal rdf:ID=\"_T\"/>"));
  whole.merge(decoded("<cim:Breaker rdf:ID=\"_C\"/><cim:Breaker rdf:about=\"#_A\">"
                      "<cim:IdentifiedObject.name>a</cim:IdentifiedObject.name></cim:Breaker>"));
  // _A was known already and keeps its second place; only the new _C is appended.
  EXPECT_EQ(whole.ids_of("Breaker"), (std::vector<std::string>{"_B", "_A", "_C"}));
  EXPECT_EQ(whole.ids_of("Terminal"), std::vector<std::string>{"_T"});
  EXPECT_EQ(whole.entry("_A").element->as<Breaker>()->name, "a");
}

TEST(Dataset, OrderNoteListsEveryEntryByIdentifierAndGoesWithAnyChange) {
  // The identifiers differ in letter case and class to show the order: plain byte order, so "_B"
  // comes before "_a", with breakers and terminals mixed in one list.
  CimDataset d = decoded("<cim:Breaker rdf:ID=\"_b\"/><cim:Terminal rdf:ID=\"_B\"/><cim:Breaker rdf:ID=\"_a\"/>");
  EXPECT_EQ(d.ordered_entries(), nullptr);
  d.index_order();
  ASSERT_NE(d.ordered_entries(), nullptr);
  std::vector<std::string> ids;
  for (const auto* item : *d.ordered_entries()) ids.push_back(item->first);
  EXPECT_EQ(ids, (std::vector<std::string>{"_B", "_a", "_b"}));
  // The list points to entries, so removing one has to drop it as a whole.
  d.remove("_a");
  EXPECT_EQ(d.ordered_entries(), nullptr);
}

TEST(Dataset, MergeOfTheSameDescriptionAgainAddsNothing) {
  // One island written in three documents, as a header is in each profile it
  // declares; a fourth document adds a node.
  const std::string island =
      "<cim:TopologicalIsland rdf:ID=\"_I\"><cim:TopologicalIsland.TopologicalNodes rdf:resource=\"#_N1\"/>"
      "<cim:TopologicalIsland.TopologicalNodes rdf:resource=\"#_N2\"/></cim:TopologicalIsland>";
  const std::string more =
      "<cim:TopologicalIsland rdf:ID=\"_I\"><cim:TopologicalIsland.TopologicalNodes rdf:resource=\"#_N3\"/>"
      "<cim:TopologicalIsland.TopologicalNodes rdf:resource=\"#_N1\"/></cim:TopologicalIsland>";
  const std::vector<std::string> files = {island, island, island, more};
  // Appending without a check would give 2 + 2 + 2 + 2 = 8 nodes. The repeated list adds nothing,
  // so two remain. The fourth list is a different one and is appended whole, including its second
  // _N1, which makes 4.
  const std::vector<std::string> expected = {"_N1", "_N2", "_N3", "_N1"};
  CimDataset one_by_one;
  for (const auto& f : files) one_by_one.merge(decoded(f));
  EXPECT_EQ(*one_by_one.entry("_I").block.fields.find("TopologicalIsland.TopologicalNodes"),
            FieldValue(ResourceList{expected}));
  // A repeat has to be recognised whether or not the merged fields are kept, so both modes must
  // reach the same object.
  for (bool keep_fields : {true, false}) {
    std::vector<CimDataset> all;
    for (const auto& f : files) all.push_back(decoded(f));
    CimDataset d;
    d.merge_all(std::move(all), keep_fields);
    // The JSON form covers the object's content, which makes it a short way to compare two objects
    // built by different routes.
    EXPECT_EQ(d.entry("_I").element->to_json_value(), one_by_one.entry("_I").element->to_json_value()) << keep_fields;
    EXPECT_EQ(d.entry("_I").element->as<TopologicalIsland>()->topological_nodes.size(), expected.size()) << keep_fields;
  }
}

TEST(Dataset, MergeWithoutKeptFieldsBuildsTheSameRecords) {
  // Three files describe one island and its line: more specific classes,
  // growing reference lists and a value replaced by a later file.
  const std::vector<std::string> files = {
      "<cim:Equipment rdf:about=\"#_L\"><cim:Equipment.inService>true</cim:Equipment.inService></cim:Equipment>"
      "<cim:TopologicalIsland rdf:ID=\"_I\"><cim:TopologicalIsland.TopologicalNodes rdf:resource=\"#_N1\"/>"
      "<cim:TopologicalIsland.TopologicalNodes rdf:resource=\"#_N2\"/></cim:TopologicalIsland>",
      "<cim:ACLineSegment rdf:ID=\"_L\"><cim:ACLineSegment.r>2</cim:ACLineSegment.r></cim:ACLineSegment>"
      "<cim:TopologicalIsland rdf:about=\"#_I\"><cim:TopologicalIsland.TopologicalNodes rdf:resource=\"#_N3\"/>"
      "<cim:TopologicalIsland.TopologicalNodes rdf:resource=\"#_N4\"/></cim:TopologicalIsland>",
      "<cim:ACLineSegment rdf:about=\"#_L\"><cim:ACLineSegment.r>3</cim:ACLineSegment.r>"
      "<cim:IdentifiedObject.name>l</cim:IdentifiedObject.name></cim:ACLineSegment>",
  };
  // Decodes the files on each call, because merge_all() consumes what it is given.
  auto merged = [&](bool keep_fields) {
    std::vector<CimDataset> all;
    for (const auto& f : files) all.push_back(decoded(f));
    CimDataset d;
    d.merge_all(std::move(all), keep_fields);
    return d;
  };
  const CimDataset kept = merged(true);
  // Without kept fields the blocks end up empty, so the objects are all that can be compared.
  const CimDataset lean = merged(false);
  ASSERT_EQ(lean.size(), kept.size());
  for (const auto& [id, e] : kept.entries) {
    EXPECT_EQ(lean.entry(id).element->to_json_value(), e.element->to_json_value()) << id;
    EXPECT_EQ(lean.entry(id).element->type_name(), e.element->type_name()) << id;
    // Shows that the two modes really differ: the same objects, but fields only where they were
    // asked for.
    EXPECT_TRUE(lean.entry(id).block.fields.empty()) << id;
    EXPECT_FALSE(e.block.fields.empty()) << id;
  }
  // The third file replaces the 2 given by the second.
  EXPECT_EQ(lean.entry("_L").element->as<ACLineSegment>()->r, 3.0);
  // Two lists of two different nodes are joined to four, so the first list must still have been at
  // hand when the second file was merged.
  EXPECT_EQ(lean.entry("_I").element->as<TopologicalIsland>()->topological_nodes.size(), 4u);
  // The line started as Equipment in the first file, so that list has to be compared as well.
  for (const char* cls : {"Equipment", "ACLineSegment", "TopologicalIsland"})
    EXPECT_EQ(lean.ids_of(cls), kept.ids_of(cls)) << cls;
}
