// Header dependencies per profile.
#include "rule_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

using namespace rule_test;
namespace prof10 = vuduvuziradav::sparql::prof10;

namespace {

Violations run(const CimDataset& d) { return prof10::validate(d); }

// Turns a short name into a profile IRI. A name that is not listed comes back unchanged, so
// callers may also pass a full IRI.
std::string iri(std::string_view short_name) {
  // Dynamics has another path and ends in 1.0, so the shared pattern below cannot produce it.
  if (short_name == "DY") return "http://iec.ch/TC57/ns/CIM/Dynamics-EU/1.0";
  static const std::pair<const char*, const char*> names[] = {
      {"SV", "StateVariables"}, {"SSH", "SteadyStateHypothesis"}, {"TP", "Topology"}, {"SC", "ShortCircuit"},
      {"OP", "Operation"},      {"GL", "GeographicalLocation"},   {"DL", "DiagramLayout"}, {"EQ", "CoreEquipment"},
      {"EQBD", "EquipmentBoundary"}};
  for (auto [k, v] : names)
    if (short_name == k) return std::string("http://iec.ch/TC57/ns/CIM/") + v + "-EU/3.0";
  // The dynamics case with the 3.0 IRI relies on this fallback to build a header whose profile the
  // rules do not know.
  return std::string(short_name);
}

// Header "urn:uuid:<name>" of a profile with dependencies on other headers.
std::string file(std::string_view name, std::string_view profile, std::initializer_list<std::string_view> deps = {}) {
  std::string out = "<md:FullModel rdf:about=\"urn:uuid:" + std::string(name) + "\"><md:Model.profile>" + iri(profile) + "</md:Model.profile>";
  // A dependency needs no matching header in the data. Cases use the name "gone" for one that
  // cannot be resolved, which the rules treat as a file outside the model.
  for (auto d : deps) out += "<md:Model.DependentOn rdf:resource=\"urn:uuid:" + std::string(d) + "\"/>";
  return out + "</md:FullModel>";
}

// Gives the expected text in the "object | message" form. The EQ rule has a longer message and is
// compared in full in its own test.
std::string msg(std::string_view who, std::string_view profile) {
  return "urn:uuid:" + std::string(who) + " | The file header dependencies cardinalities and types for " + std::string(profile) +
         " profile are not according to PROF10.";
}

}  // namespace

// A required dependency is met by a header of the right profile. An unresolved one is given the
// benefit of the doubt, unless the model itself holds a header of the required profile that was
// not referenced.
TEST(Prof10Rules, RequiredDependencies) {
  // SV on "gone" passes by itself, since the unknown file may be the TP. Once a TP header is in
  // the model, the same reference is reported. SV on SSH is reported straight away, because its
  // dependency resolves and is not a TP.
  check_cases(run, "prof10:PROF10-SV",
              {
                  {"SV on TP", file("sv", "SV", {"tp"}) + file("tp", "TP", {"ssh"}) + file("ssh", "SSH", {"eq"}) + file("eq", "EQ", {"bd"}), {}},
                  {"SV without dependencies", file("sv", "SV"), {msg("sv", "SV")}},
                  {"SV on external, no TP in the model", file("sv", "SV", {"gone"}), {}},
                  {"SV on external, TP merged in", file("sv", "SV", {"gone"}) + file("tp", "TP", {"ssh"}), {msg("sv", "SV")}},
                  {"SV on SSH only", file("sv", "SV", {"ssh"}) + file("ssh", "SSH", {"gone"}), {msg("sv", "SV")}},
              });
  // The EQ header is found, so this is a known wrong dependency and not an external one.
  check_cases(run, "prof10:PROF10-TP", {{"TP on EQ", file("tp", "TP", {"eq"}) + file("eq", "EQ", {"gone"}), {msg("tp", "TP")}}});
  check_cases(run, "prof10:PROF10-SSH", {{"SSH on EQ", file("ssh", "SSH", {"eq"}) + file("eq", "EQ", {"gone"}), {}}});
  // Neither header has dependencies. The first is reported and the second is not, because the
  // profile IRI must match exactly before the rule applies.
  check_cases(run, "prof10:PROF10-DY", {{"DY without dependencies", file("dy", "DY"), {msg("dy", "DY")}},
                                        {"DY with 3.0 IRI is not judged", file("dy", "http://iec.ch/TC57/ns/CIM/Dynamics-EU/3.0"), {}}});
}

// These rules limit which profiles may be referenced. For SC at least one dependency is needed as
// well, while GL and DL may have none.
TEST(Prof10Rules, AllowedDependencies) {
  // One dependency outside the permitted set is enough: EQ is fine for SC, but the added TP makes
  // the header fail. EQ, EQBD and OP together pass.
  check_cases(run, "prof10:PROF10-SC",
              {
                  {"SC on EQ and TP", file("sc", "SC", {"eq", "tp"}) + file("eq", "EQ", {"gone"}) + file("tp", "TP", {"gone"}), {msg("sc", "SC")}},
                  {"SC on EQ, EQBD, OP", file("sc", "SC", {"eq", "bd", "op"}) + file("eq", "EQ", {"bd"}) + file("bd", "EQBD") + file("op", "OP", {"eq"}), {}},
                  {"SC without dependencies", file("sc", "SC"), {msg("sc", "SC")}},
              });
  // The "blank" header exists but declares no profile. It is therefore judged as not permitted,
  // unlike a dependency with no header, which would pass as external.
  check_cases(run, "prof10:PROF10-GL", {{"GL without dependencies", file("gl", "GL"), {}},
                                        {"GL on a header without profile", file("gl", "GL", {"blank"}) + "<md:FullModel rdf:about=\"urn:uuid:blank\"/>",
                                         {msg("gl", "GL")}}});
  check_cases(run, "prof10:PROF10-DL", {{"DL without dependencies", file("dl", "DL"), {}},
                                        {"DL on SSH", file("dl", "DL", {"ssh"}) + file("ssh", "SSH", {"gone"}), {msg("dl", "DL")}}});
  // No header matches the dependency, so it counts as external even though the data holds an
  // object with that short name.
  check_cases(run, "prof10:PROF10-OP", {{"OP on a terminal (external)", file("op", "OP", {"t"}) + obj("Terminal", "t"), {}}});
}

// Unlike the other rules tested here, a missing boundary reference has the severity sh:Info and a
// message that names EQBD.
TEST(Prof10Rules, EquipmentNeedsItsBoundary) {
  // The result is not filtered by rule, so this also shows that a lone EQ header sets off no other
  // rule.
  auto v = run(decode(file("eq", "EQ")));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], (Violation{"urn:uuid:eq", "prof10:PROF10-EQ", "FullModel", "Model.DependentOn",
                             "The EQ does not have reference to EQBD. The file header dependencies cardinalities and types for "
                             "EQ profile are not according to PROF10.",
                             "sh:Info", "C:600:ALL:NA:PROF10",
                             "CGMES instance file (distribution) dependency shall be declared by md:Model.DependentOn in the "
                             "header according to Figure 1 and the associated rules."}));
  // The unresolved file may be the boundary, so nothing is reported.
  EXPECT_TRUE(run(decode(file("eq", "EQ", {"gone"}))).empty());
}

TEST(Prof10Rules, FirstProfileAndDifferenceModels) {
  // Blank first value, then SV with blanks: judged as SV.
  const std::string blank_then_sv = "<md:FullModel rdf:about=\"urn:uuid:sv\"><md:Model.profile> </md:Model.profile><md:Model.profile>  " +
                                    iri("SV") + " </md:Model.profile></md:FullModel>";
  // The blank value is skipped and the spaces around the second are trimmed. The header then
  // counts as SV without dependencies, which is reported.
  EXPECT_EQ(found(run(decode(blank_then_sv)), "prof10:PROF10-SV"), Expected{msg("sv", "SV")});
  // EQBD first: not judged even though SV follows.
  const std::string bd_then_sv = "<md:FullModel rdf:about=\"urn:uuid:x\"><md:Model.profile>" + iri("EQBD") +
                                 "</md:Model.profile><md:Model.profile>" + iri("SV") + "</md:Model.profile></md:FullModel>";
  // The first usable value decides. If the second profile were judged too, this header would give
  // the finding for SV without dependencies.
  EXPECT_TRUE(run(decode(bd_then_sv)).empty());
  // Difference models are never judged, but count as dependencies.
  const std::string diff = "<md:DifferenceModel rdf:about=\"urn:uuid:tp\"><md:Model.profile>" + iri("TP") + "</md:Model.profile></md:DifferenceModel>";
  EXPECT_TRUE(run(decode(diff)).empty());
  EXPECT_TRUE(run(decode(file("sv", "SV", {"tp"}) + diff)).empty());
  // A leading '#' on a dependency is removed before the lookup.
  CimDataset d = decode(file("tp", "TP", {"gone"}));
  // If the '#' stayed, "#urn:uuid:tp" would match no header and count as external. With a TP
  // header in the model that gives a finding, as in the "TP merged in" case, so an empty result
  // proves the removal.
  put_raw(d, "FullModel", "urn:uuid:sv", {{"Model.profile", lit(iri("SV"))}, {"Model.DependentOn", cimstructs::ResourceList{{"#urn:uuid:tp"}}}});
  EXPECT_TRUE(found(run(d), "prof10:PROF10-SV").empty());
}
