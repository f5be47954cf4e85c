// Totals of the generated tables: the proof that the schema is complete.
#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "cimstructs/constants.hpp"
#include "cimstructs/profile_meta.hpp"
#include "cimstructs/registry.hpp"

using namespace cimstructs;

namespace {

// Searches for the first neighbouring pair that is not in rising order and passes if there is
// none. Equal keys count as such a pair, so this also proves that no key occurs twice. Empty and
// one-row tables pass.
template <class Row>
bool strictly_ascending(std::span<const Row> rows) {
  return std::adjacent_find(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return !(a.key < b.key); }) ==
         rows.end();
}

std::string xsd(const char* local) { return std::string(XSD_NAMESPACE) + local; }

// Maps the length of a row's profile list to the number of rows with that length, so the counts
// add up to the size of the table.
std::map<std::size_t, int> length_histogram(std::span<const OriginRow> rows) {
  std::map<std::size_t, int> h;
  for (const auto& r : rows) ++h[r.profiles.size()];
  return h;
}

// Needs at least one profile in each row, because front() of an empty list is undefined. The
// expected length histograms have no entry for 0, which states the same rule.
std::map<std::string_view, int> first_profiles(std::span<const OriginRow> rows) {
  std::map<std::string_view, int> h;
  for (const auto& r : rows) ++h[r.profiles.front()];
  return h;
}

}  // namespace

TEST(ProfileTables, RowCountsAndOrder) {
  EXPECT_EQ(TYPE_ORIGINS.size(), 446u);
  EXPECT_EQ(ATTR_ORIGINS.size(), 3401u);
  EXPECT_EQ(TYPE_NS.size(), 446u);
  // Larger than ATTR_ORIGINS by 223 rows, the same number that AttrRdf finds without an origin.
  EXPECT_EQ(ATTR_RDF.size(), 3624u);
  EXPECT_EQ(PROFILE_URIS.size(), 11u);
  EXPECT_EQ(CIM_NAMESPACES.size(), 5u);
  EXPECT_TRUE(strictly_ascending(TYPE_ORIGINS));
  EXPECT_TRUE(strictly_ascending(ATTR_ORIGINS));
  EXPECT_TRUE(strictly_ascending(TYPE_NS));
  EXPECT_TRUE(strictly_ascending(ATTR_RDF));
  EXPECT_TRUE(strictly_ascending(CIM_NAMESPACES));
}

TEST(ProfileTables, TypeOrigins) {
  EXPECT_EQ(length_histogram(TYPE_ORIGINS),
            (std::map<std::size_t, int>{{1, 352}, {2, 62}, {3, 17}, {4, 9}, {5, 1}, {6, 1}, {7, 1}, {8, 2}, {10, 1}}));
  EXPECT_EQ(first_profiles(TYPE_ORIGINS),
            (std::map<std::string_view, int>{{"DY", 222}, {"EQ", 161}, {"OP", 28}, {"GL", 9}, {"SV", 9}, {"DL", 8},
                                             {"FH", 5}, {"TP", 2}, {"SSH", 1}, {"SC", 1}}));
  // Counts a class once for each profile that lists it. The total is 607, which matches the length
  // histogram: 352 rows of one, 62 of two, 17 of three and so on.
  std::map<std::string_view, int> occurrences;
  for (const auto& r : TYPE_ORIGINS)
    for (auto p : r.profiles) ++occurrences[p];
  EXPECT_EQ(occurrences, (std::map<std::string_view, int>{{"DY", 239}, {"EQ", 162}, {"SSH", 63}, {"OP", 32}, {"SC", 31},
                                                          {"SV", 21}, {"EQBD", 20}, {"TP", 14}, {"GL", 11}, {"DL", 9},
                                                          {"FH", 5}}));
  auto equipment = find_row(TYPE_ORIGINS, "Equipment");
  ASSERT_NE(equipment, nullptr);
  // Compared as vectors because the order matters: the first profile has a role of its own in
  // first_profiles.
  EXPECT_EQ(std::vector<std::string_view>(equipment->profiles.begin(), equipment->profiles.end()),
            (std::vector<std::string_view>{"SSH", "EQ", "DY", "EQBD", "SC"}));
  EXPECT_EQ(find_row(TYPE_ORIGINS, "IdentifiedObject")->profiles.size(), 10u);
  // Keys are bare class names, matched exactly; a prefix or another case finds nothing.
  EXPECT_EQ(find_row(TYPE_ORIGINS, "cim:ACLineSegment"), nullptr);
  EXPECT_EQ(find_row(TYPE_ORIGINS, "aclinesegment"), nullptr);
}

TEST(ProfileTables, AttrOrigins) {
  EXPECT_EQ(length_histogram(ATTR_ORIGINS),
            (std::map<std::size_t, int>{{1, 3374}, {2, 21}, {3, 3}, {6, 1}, {8, 1}, {10, 1}}));
  EXPECT_EQ(first_profiles(ATTR_ORIGINS),
            (std::map<std::string_view, int>{{"DY", 2783}, {"EQ", 286}, {"SC", 104}, {"SSH", 64}, {"OP", 54},
                                             {"GL", 37}, {"SV", 28}, {"DL", 23}, {"FH", 14}, {"TP", 8}}));
  for (const auto& r : ATTR_ORIGINS) {
    EXPECT_NE(find_row(ATTR_RDF, r.key), nullptr) << r.key;
    // A key has the form Class.attribute, so the part before the first dot must name a known
    // class.
    auto cls = find_row(TYPE_ORIGINS, r.key.substr(0, r.key.find('.')));
    ASSERT_NE(cls, nullptr) << r.key;
    // An attribute may appear just in profiles that also hold its class, so its list is a subset
    // of the class's list.
    for (auto p : r.profiles)
      EXPECT_NE(std::find(cls->profiles.begin(), cls->profiles.end(), p), cls->profiles.end()) << r.key;
  }
}

TEST(ProfileTables, AttrRdf) {
  std::map<int, int> kinds;
  std::map<std::string, int> literal_types, namespaces;
  int rows_without_origin = 0, references_with_origin = 0, ns_differs = 0;
  std::set<std::string_view> eu_of_cim;
  for (const auto& r : ATTR_RDF) {
    ++kinds[r.kind];
    // The namespace must be one of the five in CIM_NAMESPACES, as the result is dereferenced
    // without a check.
    ++namespaces[std::string(*namespace_prefix(r.ns))];
    // Cuts the XSD namespace off by length alone, so a datatype from elsewhere would show up in
    // the histogram under an odd name, or throw if it is shorter.
    if (r.kind == kKindLiteral) ++literal_types[std::string(r.datatype.substr(XSD_NAMESPACE.size()))];
    if (r.kind == kKindEnumeration) {
      EXPECT_EQ(r.datatype, find_row(CIM_NAMESPACES, "cim")->ns) << r.key;
    }
    bool has_origin = find_row(ATTR_ORIGINS, r.key) != nullptr;
    // A row without an origin must be a reference with no datatype. A literal or enumeration here
    // would mean that the two attribute tables have drifted apart.
    if (!has_origin) {
      ++rows_without_origin;
      EXPECT_EQ(r.kind, kKindReference) << r.key;
      EXPECT_TRUE(r.datatype.empty()) << r.key;
    } else if (r.kind == kKindReference) {
      ++references_with_origin;
    }
    auto cls = find_row(TYPE_NS, r.key.substr(0, r.key.find('.')));
    // An attribute can belong to another namespace than its class, as IdentifiedObject.shortName
    // does. Such keys are collected so that the exact set can be pinned below.
    if (cls->ns != r.ns) {
      ++ns_differs;
      eu_of_cim.insert(r.key);
    }
  }
  // The kinds add up to the 3624 rows. The 455 references are the 223 rows without an origin and
  // the 232 with one.
  EXPECT_EQ(kinds, (std::map<int, int>{{0, 3101}, {1, 455}, {2, 68}}));
  EXPECT_EQ(literal_types, (std::map<std::string, int>{{"double", 2870}, {"boolean", 138}, {"string", 45}, {"integer", 37},
                                                       {"dateTime", 7}, {"anyURI", 2}, {"gMonthDay", 2}}));
  EXPECT_EQ(namespaces, (std::map<std::string, int>{{"cim", 3591}, {"eu", 17}, {"md", 10}, {"dm", 3}, {"rdf", 3}}));
  EXPECT_EQ(rows_without_origin, 223);
  EXPECT_EQ(references_with_origin, 232);
  EXPECT_EQ(eu_of_cim, (std::set<std::string_view>{"ConnectivityNode.BoundaryPoint", "IdentifiedObject.energyIdentCodeEic",
                                                   "IdentifiedObject.shortName", "OperationalLimitType.kind",
                                                   "SolarGeneratingUnit.SolarPowerPlant",
                                                   "WindGeneratingUnit.WindPowerPlant"}));
  auto profile = find_row(ATTR_RDF, "Model.profile");
  EXPECT_EQ(profile->datatype, xsd("anyURI"));
  EXPECT_EQ(find_row(ATTR_RDF, "Statements.subject")->datatype, xsd("string"));
  // The unusual spellings here and in the next check are the real keys. Tidying them up in the
  // tables would break lookups by these names.
  EXPECT_NE(find_row(ATTR_RDF, "WindTurbineType3or4IEC.WIndContQIEC"), nullptr);
  EXPECT_NE(find_row(ATTR_RDF, "SynchronousMachineDynamics.CrossCompoundTurbineGovernorDyanmics"), nullptr);
  EXPECT_EQ(find_row(ATTR_ORIGINS, "IdentifiedObject.DiagramObjects"), nullptr);
}

TEST(ProfileTables, NamespacesAndProfiles) {
  std::map<std::string, int> class_ns;
  for (const auto& r : TYPE_NS) ++class_ns[std::string(*namespace_prefix(r.ns))];
  EXPECT_EQ(class_ns, (std::map<std::string, int>{{"cim", 437}, {"eu", 5}, {"md", 2}, {"dm", 1}, {"rdf", 1}}));
  // Collects the profiles that come first for some attribute; the loop below then finds those left
  // over. EQBD does list classes, 20 of them, but it leads no attribute row.
  std::set<std::string_view> owners;
  for (const auto& r : ATTR_ORIGINS) owners.insert(r.profiles.front());
  std::set<std::string_view> never_first;
  for (const auto& r : PROFILE_URIS)
    if (!owners.count(r.short_name)) never_first.insert(r.short_name);
  EXPECT_EQ(never_first, std::set<std::string_view>{"EQBD"});

  EXPECT_EQ(profile_uri("FH"), "http://iec.ch/TC57/61970-552/ModelDescription/1");
  EXPECT_EQ(profile_uri("EQ"), "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0");
  EXPECT_EQ(profile_uri("DY"), "http://iec.ch/TC57/ns/CIM/Dynamics-EU/1.0");
  EXPECT_FALSE(profile_uri("eq").has_value());
  EXPECT_FALSE(profile_uri("EQ ").has_value());
  // The namespace ends in "#", while the profile URI for FH above is the same text without it, so
  // the two cannot be swapped.
  EXPECT_EQ(namespace_prefix("http://iec.ch/TC57/61970-552/ModelDescription/1#"), "md");
  EXPECT_FALSE(namespace_prefix(XSD_NAMESPACE).has_value());
  std::vector<std::string_view> prefixes;
  for (const auto& r : CIM_NAMESPACES) prefixes.push_back(r.key);
  EXPECT_EQ(prefixes, (std::vector<std::string_view>{"cim", "dm", "eu", "md", "rdf"}));
}

TEST(Registry, EveryClassOnce) {
  auto reg = registry();
  auto json_reg = json_registry();
  // Equal sizes, together with the loop finding each key of the duplicate-free TYPE_ORIGINS in
  // both maps, prove that the three hold the same class names.
  ASSERT_EQ(reg.size(), 446u);
  ASSERT_EQ(json_reg.size(), 446u);
  int io_descendants = 0;
  for (const auto& row : TYPE_ORIGINS) {
    ASSERT_TRUE(reg.count(row.key)) << row.key;
    ASSERT_TRUE(json_reg.count(row.key)) << row.key;
    EXPECT_NE(find_row(TYPE_NS, row.key), nullptr);
    ElementPtr e = reg.at(row.key)(RdfBlock{});
    EXPECT_EQ(e->type_name(), row.key);
    EXPECT_EQ(e->to_block().class_name, row.key);
    EXPECT_TRUE(e->to_json_value().is_object());
    // The writer emits m_rid even for an empty record, so its presence marks the descendants of
    // IdentifiedObject. With that class itself they make 416, which leaves 30 classes outside the
    // family.
    if (e->to_json_value().contains("m_rid") && row.key != "IdentifiedObject") ++io_descendants;
  }
  EXPECT_EQ(io_descendants, 415);
  EXPECT_FALSE(reg.count("cim:ACLineSegment"));
  EXPECT_FALSE(reg.count(" ACLineSegment"));
  EXPECT_FALSE(reg.count("aclinesegment"));
}
