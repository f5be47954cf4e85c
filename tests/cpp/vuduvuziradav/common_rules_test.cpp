// The common rules: float values, text lengths, identifiers and headers.
#include "rule_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

using namespace rule_test;
namespace common = vuduvuziradav::sparql::common;

namespace {

Violations run(const CimDataset& d) { return common::validate(d); }

// A valid header, so that only the rule under test speaks.
const std::string kHeader =
    "<md:FullModel rdf:about=\"urn:uuid:5d1c2a10-0000-4000-8000-000000000001\"><md:Model.created>2026-01-01T00:00:00Z"
    "</md:Model.created><md:Model.modelingAuthoritySet>http://x</md:Model.modelingAuthoritySet></md:FullModel>";
const std::string kUuid = "_5d1c2a10-0000-4000-8000-00000000000";  // + one hex digit

// Puts any property on a BaseVoltage, also one of IdentifiedObject. The default identifier ends in
// "a", which is why expected findings start with kUuid + "a".
std::string named(std::string_view prop, std::string value, std::string id = kUuid + "a") {
  return obj("BaseVoltage", id, {{std::string(prop), std::move(value)}});
}

}  // namespace

TEST(CommonRules, EmptyDatasetHasNoHeader) {
  // With no object to blame, the finding carries "global" as its identifier. The whole list is
  // compared, so an empty dataset must not set off any other rule. The second check shows that a
  // DifferenceModel serves as a header too, and that its missing Model.created goes unreported.
  EXPECT_EQ(run(CimDataset{}), (Violations{{"global", "all600:All-HGEN2", "FullModel", "rdf:type", "File header is missing.",
                                             "sh:Violation", "C:600:ALL:NA:HGEN2", ""}}));
  EXPECT_TRUE(run(decode("<md:DifferenceModel rdf:about=\"urn:uuid:5d1c2a10-0000-4000-8000-000000000002\">"
                         "<md:Model.modelingAuthoritySet>x</md:Model.modelingAuthoritySet></md:DifferenceModel>"))
                  .empty());
}

TEST(CommonRules, SpecialFloats) {
  // Expected findings are written as "identifier | message", so the text starts with the separator
  // and can be appended to an identifier.
  const std::string msg = " | INF or NaN used in an attribute defined as float.";
  // The value decides, not the kind of attribute: a name of "Infinity" is reported although names
  // are text, while "North" is not a number and passes. 1e400 is too large for a double and counts
  // as infinite; 1e-400 is too small, but the result is still finite, so it passes.
  check_cases(run, "all600:Float-specialValues",
              {
                  {"NaN voltage", kHeader + named("BaseVoltage.nominalVoltage", "NaN"), {kUuid + "a" + msg}},
                  {"-INF", kHeader + named("BaseVoltage.nominalVoltage", "-INF"), {kUuid + "a" + msg}},
                  {"1e400", kHeader + named("BaseVoltage.nominalVoltage", "1e400"), {kUuid + "a" + msg}},
                  {"name Infinity", kHeader + named("IdentifiedObject.name", "Infinity"), {kUuid + "a" + msg}},
                  {"underflow", kHeader + named("BaseVoltage.nominalVoltage", "1e-400"), {}},
                  {"no number", kHeader + named("IdentifiedObject.name", "North"), {}},
              });
  // The table compares identifiers and messages only; this one finding is checked in all its
  // fields, including class, property, severity and name.
  auto v = of_rule(run(decode(kHeader + named("BaseVoltage.nominalVoltage", "NaN"))), "all600:Float-specialValues");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], (Violation{kUuid + "a", "all600:Float-specialValues", "BaseVoltage", "BaseVoltage.nominalVoltage",
                             "INF or NaN used in an attribute defined as float.", "sh:Violation", "C:301:ALL:Float:specialValues", ""}));
}

// Lengths are counted in bytes, not characters: the accented shortName below has 7 characters,
// which would fit the limit of 12, but its 14 bytes are reported.
TEST(CommonRules, StringLengths) {
  // ok is the greatest length that passes and bad the next one up, so each row pins the limit from
  // both sides: 12 letters pass for shortName, 13 do not.
  struct Row {
    const char* prop;
    const char* rule;
    std::size_t ok, bad;
    const char* message;
  };
  for (const Row& r : std::vector<Row>{
           {"IdentifiedObject.shortName", "io:IdentifiedObject.shortName-stringLength", 12, 13, "String length is greater than 12 characters."},
           {"IdentifiedObject.name", "io:IdentifiedObject.name-stringLength", 128, 129, "String length is greater than 128 characters."},
           {"IdentifiedObject.description", "io:IdentifiedObject.description-stringLength", 256, 257,
            "String length is greater than 256 characters."},
           {"IdentifiedObject.energyIdentCodeEic", "io:IdentifiedObject.energyIdentCodeEic-stringLength", 16, 17,
            "String length is not 16 characters."},
       }) {
    SCOPED_TRACE(r.prop);
    // Looks at the row's own rule alone; findings of other rules on the same object would not
    // disturb the check.
    EXPECT_TRUE(found(run(decode(kHeader + named(r.prop, std::string(r.ok, 'x')))), r.rule).empty());
    EXPECT_EQ(found(run(decode(kHeader + named(r.prop, std::string(r.bad, 'x')))), r.rule), Expected{kUuid + "a | " + r.message});
  }
  // The energyIdentCodeEic rule asks for exactly 16, so 15 is reported as well as the 17 in the
  // table. The other three rules set only an upper limit.
  EXPECT_EQ(found(run(decode(kHeader + named("IdentifiedObject.energyIdentCodeEic", std::string(15, 'x')))),
                  "io:IdentifiedObject.energyIdentCodeEic-stringLength")
                .size(),
            1u);
  // Seven characters, fourteen bytes.
  EXPECT_EQ(found(run(decode(kHeader + named("IdentifiedObject.shortName", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"))),
                  "io:IdentifiedObject.shortName-stringLength")
                .size(),
            1u);
  auto v = of_rule(run(decode(kHeader + named("IdentifiedObject.shortName", std::string(13, 'x')))), "io:IdentifiedObject.shortName-stringLength");
  // The name is one string joined by '|', with an empty part between the second and third codes;
  // the doubled bar belongs to the expected text.
  EXPECT_EQ(v[0].name,
            "C:301:EQ:IdentifiedObject.shortName:stringLength|C:301:EQBD:IdentifiedObject.shortName:stringLength||C:301:TP:"
            "IdentifiedObject.shortName:stringLength");
}

// "Later" refers to the order of identifiers, not to the place in the document: _...b is written
// first in the case "two" and is still the one reported, since _...a sorts before it. Of n objects
// sharing an mRID, n - 1 are reported.
TEST(CommonRules, DuplicateMridReportsTheLaterIdentifier) {
  auto with_mrid = [](std::string id, std::string mrid) { return obj("BaseVoltage", id, {{"IdentifiedObject.mRID", std::move(mrid)}}); };
  const std::string msg = " | Not a unique identifier.";
  // The case "three" is written c, a, b, yet the findings are expected as b, c. The last case
  // shows that mRIDs are compared with regard to case, so "m" and "M" do not clash.
  check_cases(run, "all600:All-GENC1",
              {
                  {"two", kHeader + with_mrid(kUuid + "b", "m") + with_mrid(kUuid + "a", "m"), {kUuid + "b" + msg}},
                  {"three", kHeader + with_mrid(kUuid + "c", "m") + with_mrid(kUuid + "a", "m") + with_mrid(kUuid + "b", "m"),
                   {kUuid + "b" + msg, kUuid + "c" + msg}},
                  {"case differs", kHeader + with_mrid(kUuid + "a", "m") + with_mrid(kUuid + "b", "M"), {}},
              });
}

TEST(CommonRules, HeaderDatesAndAuthority) {
  // scenarioTime is fixed at a value with an offset, which breaks the date rule in every header
  // built here; only created and the authority set vary.
  auto model = [](std::string created, std::string authority) {
    return "<md:FullModel rdf:about=\"urn:uuid:5d1c2a10-0000-4000-8000-000000000001\"><md:Model.created>" + created +
           "</md:Model.created><md:Model.scenarioTime>2026-01-01T00:00:00+01:00</md:Model.scenarioTime>"
           "<md:Model.modelingAuthoritySet>" + authority + "</md:Model.modelingAuthoritySet></md:FullModel>";
  };
  const std::string id = "urn:uuid:5d1c2a10-0000-4000-8000-000000000001";
  // The rule wants a capital Z at the end: a small z, an offset and no zone at all are each
  // refused, even though an offset gives an exact time.
  for (const char* bad : {"2026-01-01T00:00:00z", "2026-01-01T00:00:00+01:00", "2026-01-01T00:00:00"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(found(run(decode(model(bad, "x"))), "all600:Model.created-HGEN4"),
              Expected{id + " | File header Model.created is not a valid UTC date time (missing 'Z')."});
  }
  // A good created date together with the fixed bad scenarioTime shows that the two dates are
  // judged separately. The authority set holds two blanks, which count as empty.
  Violations all = run(decode(model("2026-01-01T00:00:00Z", "  ")));
  EXPECT_TRUE(of_rule(all, "all600:Model.created-HGEN4").empty());
  EXPECT_EQ(found(all, "all600:Model.scenarioTime-HGEN4"),
            Expected{id + " | File header Model.scenarioTime is not a valid UTC date time (missing 'Z')."});
  auto a = of_rule(all, "all600:Model.modelingAuthoritySet-marp10-12");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0], (Violation{id, "all600:Model.modelingAuthoritySet-marp10-12", "FullModel", "Model.modelingAuthoritySet",
                             "The modelingAuthoritySet property is defined as empty.", "sh:Violation",
                             "C:600:ALL:Model.modelingAuthoritySet:marp10-12", ""}));
  // Pass order: dates before identifiers before the authority set.
  EXPECT_EQ(rule_runs(all), (std::vector<std::string>{"all600:Model.scenarioTime-HGEN4", "all600:Model.modelingAuthoritySet-marp10-12"}));
}

TEST(CommonRules, IdentifierSyntax) {
  // The two flags belong to two independent rules: uuid_ok to GENC4, which asks for a UUID, and
  // form_ok to GENC5, which looks at prefix and length.
  struct Row {
    std::string id;
    bool uuid_ok, form_ok;
  };
  const std::string u = "5d1c2a10-0000-4000-8000-00000000000a";
  // Capital hex digits are accepted in the UUID, but the prefix must be "_" or a lower-case
  // "urn:uuid:". The length limit counts from the underscore: "#_" with 59 letters makes 60
  // characters from there and passes, while "_" with 60 letters makes 61 and fails, though both
  // strings are 61 long. An underscore with nothing after it fails too.
  for (const Row& r : std::vector<Row>{
           {"_" + u, true, true},
           {u, true, false},
           {"5D1C2A10-0000-4000-8000-00000000000A", true, false},
           {"urn:uuid:" + u, true, true},
           {"URN:UUID:" + u, true, false},
           {"x#_" + u, true, true},
           {"x#" + u, true, false},
           {"_notauuid", false, true},
           {"_", false, false},
           {"urn:uuid:anything", false, true},
           {"#_" + std::string(59, 'a'), false, true},
           {"#_" + std::string(60, 'a'), false, false},
           {"_" + std::string(60, 'a'), false, false},
       }) {
    SCOPED_TRACE(r.id);
    CimDataset d = decode(kHeader);
    // Stored directly and not through XML, so that the row's identifier reaches the rules exactly
    // as written, prefix and '#' included.
    put_raw(d, "BaseVoltage", r.id, {});
    Violations all = run(d);
    // The count runs over the whole dataset, so a 0 also shows that the header's own urn:uuid
    // identifier breaks neither rule.
    EXPECT_EQ(of_rule(all, "all600:All-GENC4").size(), r.uuid_ok ? 0u : 1u);
    EXPECT_EQ(of_rule(all, "all600:All-GENC5").size(), r.form_ok ? 0u : 1u);
  }
  CimDataset d = decode(kHeader + obj("BaseVoltage", "_x"));
  auto v = of_rule(run(d), "all600:All-GENC4");
  ASSERT_EQ(v.size(), 1u);
  // The severity is sh:Info here, unlike the sh:Violation of the other full records in these
  // tests.
  EXPECT_EQ(v[0], (Violation{"_x", "all600:All-GENC4", "BaseVoltage", "rdf:ID",
                             "Invalid syntax of ID (rdf:ID or rdf:about). UUID expected.", "sh:Info", "C:600:ALL:NA:GENC4", ""}));
}
