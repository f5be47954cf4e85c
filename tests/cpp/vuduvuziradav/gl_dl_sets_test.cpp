// The generated GeographicalLocation, DiagramLayout and header constraint sets
// on small decoded files, and the driver's dispatch of them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cimdecoder/dataset.hpp"
#include "cimstructs/all_classes.hpp"
#include "vuduvuziradav/generated/p61968_13_geographicallocation_ap_con_complex.hpp"
#include "vuduvuziradav/generated/p61970_301_diagramlayout_ap_con_complex.hpp"
#include "vuduvuziradav/generated/p61970_301_diagramlayout_ap_con_complex_notsolvedmas.hpp"
#include "vuduvuziradav/generated/p61970_453_diagramlayout_ap_con_complex.hpp"
#include "vuduvuziradav/generated/p61970_552_header_ap_con_simple.hpp"
#include "vuduvuziradav/generated/p61970_600_2_diagramlayout_ap_con_simple.hpp"
#include "vuduvuziradav/generated/p61970_600_2_geographicallocation_ap_con_simple.hpp"
#include "vuduvuziradav/validate.hpp"

using cimdecoder::CimDataset;
using namespace cimstructs;
using namespace vuduvuziradav;

namespace {

// --- fixture building ---------------------------------------------------------------

std::string lit(std::string_view prop, std::string_view text) {
  // The text goes into the XML unescaped, so callers must pass characters that need no escaping.
  return "<cim:" + std::string(prop) + ">" + std::string(text) + "</cim:" + std::string(prop) + ">";
}
// Adds the '#' itself, so callers pass the bare id. References in another form, such as full IRIs,
// have to be written out or stored with edit.
std::string ref(std::string_view prop, std::string_view target) {
  return "<cim:" + std::string(prop) + " rdf:resource=\"#" + std::string(target) + "\"/>";
}
// The props argument is finished XML, normally joined from lit and ref calls. Repeating a call in
// it is how the tests produce a property that occurs twice.
std::string obj(std::string_view cls, std::string_view id, const std::string& props = "") {
  return "<cim:" + std::string(cls) + " rdf:ID=\"" + std::string(id) + "\">" + props + "</cim:" + std::string(cls) +
         ">\n";
}
// mRID and name, which most classes of both profiles require.
std::string named(std::string_view id) { return lit("IdentifiedObject.mRID", id) + lit("IdentifiedObject.name", id); }

// A header declaring the given profile IRIs; `missing` leaves one property out.
std::string header(std::string_view id, std::vector<std::string> profiles, std::string_view missing = "") {
  // Header properties live in the md namespace, so lit, which writes cim elements, cannot be used
  // for them.
  auto md = [](std::string_view p, std::string_view v) {
    return "<md:" + std::string(p) + ">" + std::string(v) + "</md:" + std::string(p) + ">";
  };
  // Only created, scenarioTime and description can be left out, and the argument must be the full
  // property name; other names have no effect.
  std::string props;
  if (missing != "Model.created") props += md("Model.created", "2024-05-01T10:00:00Z");
  if (missing != "Model.scenarioTime") props += md("Model.scenarioTime", "2024-05-01T10:00:00Z");
  if (missing != "Model.description") props += md("Model.description", "test");
  props += md("Model.modelingAuthoritySet", "http://example.com/mas");
  props += md("Model.version", "1");
  // One element for each IRI. An empty list gives a header that declares no profile at all, which
  // the driver test relies on.
  for (const auto& p : profiles) props += md("Model.profile", p);
  // A header is identified by rdf:about with its full URN, so findings carry that URN as object
  // id.
  return "<md:FullModel rdf:about=\"" + std::string(id) + "\">" + props + "</md:FullModel>\n";
}

// Adds the XML frame with the three namespaces the fixtures use, so a body holds only objects.
CimDataset decode(const std::string& body) {
  auto r = CimDataset::decode_str(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:cim=\"http://iec.ch/TC57/CIM100#\" "
      "xmlns:md=\"http://iec.ch/TC57/61970-552/ModelDescription/1#\">\n" +
      body + "</rdf:RDF>\n");
  // An ASSERT cannot be used in a function that returns a value. The failure is recorded here and
  // an empty dataset returned, so the test goes on without touching a missing result.
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : CimDataset{};
}

// Replaces an object's record by an edited copy, as an assignment from Python
// would: the way to store texts that decoding never produces ('#', blanks).
template <class R, class F>
void edit(CimDataset& d, const std::string& id, F&& change) {
  // The entry and the cast are dereferenced unchecked, so id must name a decoded object whose
  // class is R.
  R record = *d.entry(id).element->as<R>();
  change(record);
  // The dataset receives a new element that owns the edited copy; the record it held before is not
  // changed in place.
  d.set(id, std::make_unique<Element<R>>(std::move(record)));
}

// --- findings -------------------------------------------------------------------

using Row = std::tuple<std::string, std::string, std::string>;  // rule_id, object_id, class_

// Keeps the order of the findings, because the tests compare whole vectors and so check the order
// as well as the content.
std::vector<Row> rows(const Violations& found) {
  std::vector<Row> out;
  for (const auto& v : found) out.emplace_back(v.rule_id, v.object_id, v.class_);
  return out;
}
// For tests with several sets in play, where the sequence of rules is the point.
std::vector<std::string> rule_ids(const Violations& found) {
  std::vector<std::string> out;
  for (const auto& v : found) out.push_back(v.rule_id);
  return out;
}
// For tests that run a single rule, where only the objects it picks matter.
std::vector<std::string> object_ids(const Violations& found) {
  std::vector<std::string> out;
  for (const auto& v : found) out.push_back(v.object_id);
  return out;
}

// The one value the reference system rule accepts. It is compared character by character,
// including case and blanks.
const char* const kWgs84 = "urn:ogc:def:crs:EPSG::4326";
const char* const kNoDefault = "The value is different from the default value: urn:ogc:def:crs:EPSG::4326.";
// These two IRIs go into the headers of the fixtures, and the driver picks the constraint sets for
// a file by them.
const char* const kDlIri = "http://iec.ch/TC57/ns/CIM/DiagramLayout-EU/3.0";
const char* const kGlIri = "http://iec.ch/TC57/ns/CIM/GeographicalLocation-EU/3.0";

}  // namespace

// --- GeographicalLocation ---------------------------------------------------------

TEST(GlSets, EmptyDatasetGivesNothing) {
  // The only object is the header, which the two GeographicalLocation sets do not check, so both
  // must stay silent.
  CimDataset d = decode(header("urn:uuid:h", {kGlIri}));
  EXPECT_TRUE(validate_p61968_13_geographicallocation_ap_con_complex_shacl(d).empty());
  EXPECT_TRUE(validate_p61970_600_2_geographicallocation_ap_con_simple_shacl(d).empty());
}

TEST(GlSets, ReferenceSystemOtherThanWgs84IsNoted) {
  // "upper" differs from the default only in letter case, "other" in the code, "empty" has no
  // crsUrn, and "blank" is decoded with the right value and spoilt afterwards.
  CimDataset d = decode(
      obj("CoordinateSystem", "wgs", named("wgs") + lit("CoordinateSystem.crsUrn", kWgs84)) +
      obj("CoordinateSystem", "upper", named("upper") + lit("CoordinateSystem.crsUrn", "URN:OGC:DEF:CRS:EPSG::4326")) +
      obj("CoordinateSystem", "other", named("other") + lit("CoordinateSystem.crsUrn", "urn:ogc:def:crs:EPSG::3857")) +
      obj("CoordinateSystem", "empty", named("empty")) +
      obj("CoordinateSystem", "blank", named("blank") + lit("CoordinateSystem.crsUrn", kWgs84)));
  // Decoding trims texts; a leading blank can only come from an assignment.
  edit<CoordinateSystem>(d, "blank", [](CoordinateSystem& c) { c.crs_urn = std::string(" ") + kWgs84; });

  // "upper" and "blank" being reported shows that the comparison neither folds case nor trims.
  // "empty" is skipped, since a missing value is left to the cardinality rule of the simple set.
  Violations found = validate_p61968_13_geographicallocation_ap_con_complex_shacl(d);
  EXPECT_EQ(object_ids(found), (std::vector<std::string>{"upper", "other", "blank"}));
  ASSERT_FALSE(found.empty());
  // Compares every field once. In order they are object, rule, class, property, message, severity,
  // name and description.
  EXPECT_EQ(found[0],
            (Violation{"upper", "gl13:CoordinateSystem.crsUrn-epsg", "CoordinateSystem", "CoordinateSystem.crsUrn",
                       kNoDefault, "sh:Info", "C:13:GL:CoordinateSystem.crsUrn:epsg",
                       "CoordinateSystem.crsUrn: If not specified elsewhere, the CoordinateSystem.crsUrn uses "
                       "WGS84 (latitude, longitude), i.e. urn:ogc:def:crs:EPSG::4326."}));
  // The empty one is only a missing attribute of the simple set.
  EXPECT_EQ(rows(validate_p61970_600_2_geographicallocation_ap_con_simple_shacl(d)),
            (std::vector<Row>{{"gl:CoordinateSystem.crsUrn-cardinality", "empty", "CoordinateSystem"}}));
}

TEST(GlSets, MainAddressPaths) {
  // Fills in mRID, coordinate system and power system resource, so the only thing that can be
  // wrong with a location is its address path. PSR is not in the file, which gives no finding.
  auto location = [](std::string_view cls, std::string_view id, std::string_view address) {
    return obj(cls, id,
               lit("IdentifiedObject.mRID", id) + ref("Location.CoordinateSystem", "CS") +
                   ref("Location.PowerSystemResources", "PSR") + ref("Location.mainAddress", address));
  };
  // The chains run from a location to its StreetAddress and on to town detail, street detail or
  // status, and from the status to its dateTime. Each "_bad" address names an object of the wrong
  // class at one of these steps. ST_date holds a bare date, ST_full a complete dateTime and
  // ST_none no value.
  CimDataset d =
      decode(obj("CoordinateSystem", "CS", named("CS") + lit("CoordinateSystem.crsUrn", kWgs84)) +
             obj("TownDetail", "TD") + obj("StreetDetail", "SD") + obj("StreetAddress", "SA_plain") +
             obj("StreetAddress", "SA_town_bad", ref("StreetAddress.townDetail", "SD")) +
             obj("StreetAddress", "SA_status_bad", ref("StreetAddress.status", "TD")) +
             obj("StreetAddress", "SA_street_bad", ref("StreetAddress.streetDetail", "TD")) +
             obj("Status", "ST_date", lit("Status.dateTime", "2024-05-01")) +
             obj("Status", "ST_full", lit("Status.dateTime", "2024-05-01T10:00:00Z")) + obj("Status", "ST_none") +
             obj("Status", "ST_blank", lit("Status.dateTime", "2024-05-01T10:00:00Z")) +
             obj("StreetAddress", "SA_date", ref("StreetAddress.status", "ST_date")) +
             obj("StreetAddress", "SA_full",
                 ref("StreetAddress.status", "ST_full") + ref("StreetAddress.townDetail", "TD") +
                     ref("StreetAddress.streetDetail", "SD")) +
             obj("StreetAddress", "SA_none", ref("StreetAddress.status", "ST_none")) +
             obj("StreetAddress", "SA_blank", ref("StreetAddress.status", "ST_blank")) +
             location("Location", "L_plain", "SA_plain") + location("Location", "L_nowhere", "nowhere") +
             location("Location", "L_town", "TD") + location("Location", "L_tbad", "SA_town_bad") +
             location("Location", "L_sbad", "SA_status_bad") + location("Location", "L_stbad", "SA_street_bad") +
             location("Location", "L_date", "SA_date") + location("Location", "L_full", "SA_full") +
             location("Location", "L_none", "SA_none") + location("Location", "L_blank", "SA_blank") +
             location("ServiceLocation", "SL_town", "TD") + location("ServiceLocation", "SL_date", "SA_date") +
             location("WorkLocation", "WL", "TD"));
  // Leading '#' characters are removed before the lookup, one or many.
  edit<Location>(d, "L_plain", [](Location& l) { l.main_address = UriRef{"##SA_plain"}; });
  // Blanks alone are a present text that fails the dateTime test.
  edit<Status>(d, "ST_blank", [](Status& s) { s.date_time = "   "; });

  // A finding is on the location where the path starts, not on the address or status at fault, so
  // SA_date is reported once for L_date and once for SL_date. References to nothing (L_nowhere)
  // and a status without dateTime (L_none) pass. WL has the same wrong address as L_town but is a
  // WorkLocation, a class these checks do not visit.
  EXPECT_EQ(rows(validate_p61970_600_2_geographicallocation_ap_con_simple_shacl(d)),
            (std::vector<Row>{
                {"gl:StreetAddress.townDetail-datatype", "L_tbad", "Location"},
                {"gl:StreetAddress.status-datatype", "L_sbad", "Location"},
                {"gl:Status.dateTime-datatype", "L_date", "Location"},
                {"gl:Status.dateTime-datatype", "L_blank", "Location"},
                {"gl:Location.mainAddress-datatype", "L_town", "Location"},
                {"gl:StreetAddress.streetDetail-datatype", "L_stbad", "Location"},
                {"gl:Location.mainAddress-datatype", "SL_town", "ServiceLocation"},
                {"gl:Status.dateTime-datatype", "SL_date", "ServiceLocation"},
            }));
}

TEST(GlSets, CardinalitiesAndValueTypes) {
  // Objects ending in "_bare" lack required properties, and several objects give a single-valued
  // property twice. PP_sl and PP_wl differ only in the class of the location they name.
  CimDataset d =
      decode(obj("CoordinateSystem", "CS_bare", lit("IdentifiedObject.name", "a") + lit("IdentifiedObject.name", "b")) +
             obj("Location", "L_dup",
                 lit("IdentifiedObject.mRID", "L_dup") + lit("IdentifiedObject.name", "a") +
                     lit("IdentifiedObject.name", "b") + ref("Location.mainAddress", "X1") +
                     ref("Location.mainAddress", "X2") + ref("Location.PowerSystemResources", "P1") +
                     ref("Location.PowerSystemResources", "P2") + ref("Location.CoordinateSystem", "WL")) +
             obj("Location", "L_bare") +
             obj("PositionPoint", "PP_ok",
                 ref("PositionPoint.Location", "L_dup") + lit("PositionPoint.xPosition", "1") +
                     lit("PositionPoint.yPosition", "2") + lit("PositionPoint.sequenceNumber", "1")) +
             obj("PositionPoint", "PP_sl",
                 ref("PositionPoint.Location", "SL") + lit("PositionPoint.xPosition", "1") +
                     lit("PositionPoint.yPosition", "2")) +
             obj("PositionPoint", "PP_wl",
                 ref("PositionPoint.Location", "WL") + lit("PositionPoint.xPosition", "1") +
                     lit("PositionPoint.yPosition", "2")) +
             obj("PositionPoint", "PP_bare",
                 lit("PositionPoint.sequenceNumber", "1") + lit("PositionPoint.sequenceNumber", "2") +
                     lit("PositionPoint.zPosition", "1") + lit("PositionPoint.zPosition", "2")) +
             obj("ServiceLocation", "SL",
                 lit("IdentifiedObject.mRID", "SL") + ref("Location.CoordinateSystem", "CS_bare") +
                     ref("Location.PowerSystemResources", "P1")) +
             obj("ServiceLocation", "SL_bare", lit("IdentifiedObject.name", "a") + lit("IdentifiedObject.name", "b")) +
             obj("WorkLocation", "WL"));

  // Kept apart because these findings need the stored source blocks: a decoded record holds one
  // value and cannot show that the property was given twice. The second half of the test removes
  // exactly these rows.
  const std::vector<Row> upper_bounds = {
      {"ido:IdentifiedObject.name-cardinality", "CS_bare", "CoordinateSystem"},
      {"gl:Location.mainAddress-cardinality", "L_dup", "Location"},
      {"ido:IdentifiedObject.name-cardinality", "L_dup", "Location"},
      {"gl:PositionPoint.sequenceNumber-cardinality", "PP_bare", "PositionPoint"},
      {"gl:PositionPoint.zPosition-cardinality", "PP_bare", "PositionPoint"},
      {"ido:IdentifiedObject.name-cardinality", "SL_bare", "ServiceLocation"},
  };
  // The rows are in the order of the checks, so the upper bounds are woven in at their places by
  // index. Inserting a row into upper_bounds means adjusting the indices here.
  std::vector<Row> expected = {
      upper_bounds[0],
      {"ido:IdentifiedObject.mRID-cardinality", "CS_bare", "CoordinateSystem"},
      {"gl:CoordinateSystem.crsUrn-cardinality", "CS_bare", "CoordinateSystem"},
      {"gl:Location.CoordinateSystem-valueType", "L_dup", "Location"},
      {"ido:IdentifiedObject.mRID-cardinality", "L_bare", "Location"},
      upper_bounds[1],
      upper_bounds[2],
      // A repeated single association leaves the record without it.
      {"gl:Location.PowerSystemResources-cardinality", "L_dup", "Location"},
      {"gl:Location.PowerSystemResources-cardinality", "L_bare", "Location"},
      {"gl:Location.CoordinateSystem-cardinality", "L_bare", "Location"},
      {"gl:PositionPoint.Location-cardinality", "PP_bare", "PositionPoint"},
      upper_bounds[3],
      upper_bounds[4],
      {"gl:PositionPoint.xPosition-cardinality", "PP_bare", "PositionPoint"},
      {"gl:PositionPoint.yPosition-cardinality", "PP_bare", "PositionPoint"},
      // A ServiceLocation is an allowed target, a WorkLocation is not.
      {"gl:PositionPoint.Location-valueType", "PP_wl", "PositionPoint"},
      {"gl:Location.PowerSystemResources-cardinality", "SL_bare", "ServiceLocation"},
      upper_bounds[5],
      {"gl:Location.CoordinateSystem-cardinality", "SL_bare", "ServiceLocation"},
      {"ido:IdentifiedObject.mRID-cardinality", "SL_bare", "ServiceLocation"},
  };
  Violations found = validate_p61970_600_2_geographicallocation_ap_con_simple_shacl(d);
  EXPECT_EQ(rows(found), expected);
  // Stops the test before the indexed reads below if the number of findings is wrong.
  ASSERT_EQ(found.size(), expected.size());
  // For the simple sets the name is the rule id without its prefix.
  EXPECT_EQ(found[1].name, "IdentifiedObject.mRID-cardinality");
  EXPECT_EQ(found[3].message,
            "One of the following does not conform: 1) The value type shall be IRI; 2) The value type shall be an "
            "instance of the class: cim:CoordinateSystem");
  // Index 7 is the missing PowerSystemResources of L_dup, an association, so the description
  // speaks of the used direction.
  EXPECT_EQ(found[7].description,
            "This constraint validates the cardinality of the association at the used direction.");

  // Without the stored blocks no upper bound can be seen.
  d.drop_blocks();
  // Removes the six upper bound rows from the twenty and leaves the other fourteen in their order,
  // so the second run also checks that the remaining order is unchanged.
  for (const auto& row : upper_bounds) std::erase(expected, row);
  EXPECT_EQ(rows(validate_p61970_600_2_geographicallocation_ap_con_simple_shacl(d)), expected);
}

// --- DiagramLayout 600-2 simple ------------------------------------------------------

TEST(DlSimpleSet, EmptyOrHeaderOnlyDatasetGivesNothing) {
  // Two forms of empty are tried: a file without objects, and one whose only object is a header
  // with the right profile. The set must not demand that a diagram exists.
  EXPECT_TRUE(validate_p61970_600_2_diagramlayout_ap_con_simple_shacl(decode("")).empty());
  EXPECT_TRUE(validate_p61970_600_2_diagramlayout_ap_con_simple_shacl(decode(header("urn:uuid:h", {kDlIri}))).empty());
}

TEST(DlSimpleSet, DiagramChecks) {
  const std::string positive =
      "<cim:Diagram.orientation rdf:resource=\"http://iec.ch/TC57/CIM100#OrientationKind.positive\"/>";
  // Differs from the valid value only in its capital P, to show that enumeration values are
  // compared with case.
  const std::string upper_p =
      "<cim:Diagram.orientation rdf:resource=\"http://iec.ch/TC57/CIM100#OrientationKind.Positive\"/>";
  // Each diagram has one defect, so every expected row can be traced to one object. The two
  // "noname" diagrams share a defect to show that findings of one rule stay together, in file
  // order.
  CimDataset d =
      decode(obj("Diagram", "D1", named("D1") + positive) +
             obj("Diagram", "D_noname1", lit("IdentifiedObject.mRID", "x") + positive) +
             obj("Diagram", "D_noname2", lit("IdentifiedObject.mRID", "x") + positive) +
             obj("Diagram", "D_case", named("D_case") + upper_p) +
             // An enumeration given as text is no value of the record.
             obj("Diagram", "D_text", named("D_text") + lit("Diagram.orientation", "OrientationKind.positive")) +
             obj("Diagram", "D_nomrid", lit("IdentifiedObject.name", "x") + positive) +
             obj("Diagram", "D_desc",
                 named("D_desc") + positive + lit("IdentifiedObject.description", "a") +
                     lit("IdentifiedObject.description", "b")) +
             obj("Diagram", "D_x1",
                 named("D_x1") + positive + lit("Diagram.x1InitialView", "1") + lit("Diagram.x1InitialView", "2")) +
             obj("Diagram", "D_style", named("D_style") + positive + ref("Diagram.DiagramStyle", "DOS")) +
             obj("Diagram", "D_style_hash", named("D_style_hash") + positive + ref("Diagram.DiagramStyle", "DS")) +
             obj("Diagram", "D_style_blank", named("D_style_blank") + positive + ref("Diagram.DiagramStyle", "DS")) +
             obj("DiagramStyle", "DS", named("DS")) + obj("DiagramObjectStyle", "DOS", named("DOS")));
  // "##DOS" resolves like "DOS"; " DOS" is looked up with its blank and names nothing.
  edit<Diagram>(d, "D_style_hash", [](Diagram& x) { x.diagram_style = UriRef{"##DOS"}; });
  // Both edited diagrams are decoded with a reference to DS, a correct target. The finding on
  // D_style_hash can therefore only come from the text stored here, which leads to a
  // DiagramObjectStyle.
  edit<Diagram>(d, "D_style_blank", [](Diagram& x) { x.diagram_style = UriRef{" DOS"}; });

  // D_text is reported as lacking an orientation and not as having a wrong one, because its text
  // never became a value. D_style_blank gives nothing, as a reference that names no object is not
  // judged by class.
  Violations found = validate_p61970_600_2_diagramlayout_ap_con_simple_shacl(d);
  EXPECT_EQ(rows(found), (std::vector<Row>{
                             {"ido:IdentifiedObject.name-cardinality", "D_noname1", "Diagram"},
                             {"ido:IdentifiedObject.name-cardinality", "D_noname2", "Diagram"},
                             {"dl:Diagram.orientation-datatype", "D_case", "Diagram"},
                             {"dl:Diagram.x1InitialView-cardinality", "D_x1", "Diagram"},
                             {"ido:IdentifiedObject.mRID-cardinality", "D_nomrid", "Diagram"},
                             {"dl:Diagram.DiagramStyle-valueType", "D_style", "Diagram"},
                             {"dl:Diagram.DiagramStyle-valueType", "D_style_hash", "Diagram"},
                             {"ido:IdentifiedObject.description-cardinality", "D_desc", "Diagram"},
                             {"dl:Diagram.orientation-cardinality", "D_text", "Diagram"},
                         }));
  // The checks below read up to index 8, so a wrong count must end the test here.
  ASSERT_EQ(found.size(), 9u);
  EXPECT_EQ(found[0].name, "IdentifiedObject.name-cardinality");
  EXPECT_EQ(found[2].message,
            "The datatype is not IRI (Internationalized Resource Identifier) or it is enumerated value not part of "
            "the profile.");
  EXPECT_EQ(found[2].description, "This constraint validates the datatype of the property (attribute).");
  // The value type message names the class that was expected, here DiagramStyle, and not the class
  // that was found.
  EXPECT_EQ(found[5].message,
            "One of the following does not conform: 1) The value type shall be IRI; 2) The value type shall be an "
            "instance of the class: cim:DiagramStyle");
  EXPECT_EQ(found[8].severity, "sh:Violation");
}

TEST(DlSimpleSet, DiagramObjectAndPointChecks) {
  // Supplies mRID and name, so that only the references and values passed in more can give
  // findings.
  auto diagram_object = [](std::string_view id, const std::string& more) {
    return obj("DiagramObject", id, named(id) + more);
  };
  // Already writes one xPosition. A case that passes another, as DOP_two does, therefore has the
  // property twice.
  auto point = [](std::string_view id, const std::string& more) {
    return obj("DiagramObjectPoint", id, lit("DiagramObjectPoint.xPosition", "1") + more);
  };
  // Passed by each case rather than written by the point lambda, so that DOP_noy can leave it out.
  const std::string y = lit("DiagramObjectPoint.yPosition", "1");
  // DO_missing and DO_out name objects that are not in the file, while DO_wrong, DO_eq and
  // DO_style name objects of a class that is not allowed. Only the second kind is to be reported.
  CimDataset d = decode(
      obj("Diagram", "D1", named("D1") + "<cim:Diagram.orientation rdf:resource=\"#OrientationKind.negative\"/>") +
      obj("DiagramStyle", "DS", named("DS")) + obj("DiagramObjectStyle", "DOS", named("DOS")) +
      obj("ACLineSegment", "ACL", named("ACL")) +
      diagram_object("DO_ok", ref("DiagramObject.Diagram", "D1") + ref("DiagramObject.DiagramObjectStyle", "DOS") +
                                  ref("DiagramObject.IdentifiedObject", "DS")) +
      diagram_object("DO_twice", ref("DiagramObject.Diagram", "D1") + ref("DiagramObject.Diagram", "DS")) +
      diagram_object("DO_wrong", ref("DiagramObject.Diagram", "DS")) +
      diagram_object("DO_missing", ref("DiagramObject.Diagram", "elsewhere")) +
      diagram_object("DO_eq", ref("DiagramObject.Diagram", "D1") + ref("DiagramObject.IdentifiedObject", "ACL")) +
      diagram_object("DO_out", ref("DiagramObject.Diagram", "D1") + ref("DiagramObject.IdentifiedObject", "outside")) +
      diagram_object("DO_style", ref("DiagramObject.Diagram", "D1") + ref("DiagramObject.DiagramObjectStyle", "D1")) +
      diagram_object("DO_rep", ref("DiagramObject.Diagram", "D1") + lit("DiagramObject.offsetX", "1") +
                                   lit("DiagramObject.offsetX", "2") + lit("DiagramObject.rotation", "1") +
                                   lit("DiagramObject.rotation", "2")) +
      // Visited by the TextDiagramObject checks only.
      obj("TextDiagramObject", "TDO",
          named("TDO") + lit("TextDiagramObject.text", "t") + ref("DiagramObject.Diagram", "D1") +
              lit("DiagramObject.offsetX", "1") + lit("DiagramObject.offsetX", "2") +
              ref("DiagramObject.IdentifiedObject", "ACL")) +
      point("DOP_tdo", y + ref("DiagramObjectPoint.DiagramObject", "TDO")) +
      point("DOP_d", y + ref("DiagramObjectPoint.DiagramObject", "D1")) +
      obj("DiagramObjectPoint", "DOP_comma",
          lit("DiagramObjectPoint.xPosition", "1,5") + y + ref("DiagramObjectPoint.DiagramObject", "DO_ok")) +
      point("DOP_two",
            lit("DiagramObjectPoint.xPosition", "2") + y + ref("DiagramObjectPoint.DiagramObject", "DO_ok")) +
      point("DOP_z", y + lit("DiagramObjectPoint.zPosition", "1") + lit("DiagramObjectPoint.zPosition", "2") +
                         ref("DiagramObjectPoint.DiagramObject", "DO_ok")) +
      point("DOP_glue", y + ref("DiagramObjectPoint.DiagramObjectGluePoint", "D1") +
                            ref("DiagramObjectPoint.DiagramObject", "DO_ok")) +
      point("DOP_noy", ref("DiagramObjectPoint.DiagramObject", "DO_ok")) + point("DOP_nodo", y));

  // "1,5" is no number, so DOP_comma counts as having no xPosition. DOP_two, with two readable
  // values, gives no finding, whereas the repeated zPosition of DOP_z does: the required position
  // is checked for being present, the optional one for being single.
  Violations found = validate_p61970_600_2_diagramlayout_ap_con_simple_shacl(d);
  // The text object's IdentifiedObject row stands before that of the plain object, although TDO
  // comes later in the file, while its repeated offsetX comes last. The order thus follows the
  // checks and their classes, not the file. DO_ok may point at a DiagramStyle, but DO_eq may not
  // point at an ACLineSegment.
  EXPECT_EQ(rows(found),
            (std::vector<Row>{
                {"dl:DiagramObject.offsetX-cardinality", "DO_rep", "DiagramObject"},
                {"dl:DiagramObject.rotation-cardinality", "DO_rep", "DiagramObject"},
                {"dl:DiagramObject.Diagram-valueType", "DO_wrong", "DiagramObject"},
                // Named twice: a list, no single value, and no upper-bound check.
                {"dl:DiagramObject.Diagram-cardinality", "DO_twice", "DiagramObject"},
                {"dl:DiagramObject.DiagramObjectStyle-valueType", "DO_style", "DiagramObject"},
                {"dl:DiagramObject.IdentifiedObject-valueType", "TDO", "TextDiagramObject"},
                {"dl:DiagramObject.IdentifiedObject-valueType", "DO_eq", "DiagramObject"},
                {"dl:DiagramObjectPoint.yPosition-cardinality", "DOP_noy", "DiagramObjectPoint"},
                {"dl:DiagramObjectPoint.DiagramObjectGluePoint-valueType", "DOP_glue", "DiagramObjectPoint"},
                {"dl:DiagramObjectPoint.DiagramObject-cardinality", "DOP_nodo", "DiagramObjectPoint"},
                {"dl:DiagramObjectPoint.zPosition-cardinality", "DOP_z", "DiagramObjectPoint"},
                {"dl:DiagramObjectPoint.xPosition-cardinality", "DOP_comma", "DiagramObjectPoint"},
                {"dl:DiagramObjectPoint.DiagramObject-valueType", "DOP_d", "DiagramObjectPoint"},
                {"dl:DiagramObject.offsetX-cardinality", "TDO", "TextDiagramObject"},
            }));
  // Index 8 is read below, so the count has to be right first.
  ASSERT_EQ(found.size(), 14u);
  EXPECT_EQ(found[3].message, "Missing required association.");
  EXPECT_EQ(found[4].message,
            "One of the following does not conform: 1) The value type shall be IRI; 2) The value type shall be an "
            "instance of the class: cim:DiagramObjectStyle");
  EXPECT_EQ(found[8].message,
            "One of the following does not conform: 1) The value type shall be IRI; 2) The value type shall be an "
            "instance of the class: cim:DiagramObjectGluePoint");
  // The IdentifiedObject check has its own wording and does not name an expected class, unlike the
  // style and glue point checks.
  EXPECT_EQ(found[6].message,
            "One of the following occurs: 1) The value type is not IRI; 2) The value type is not the right class.");
}

TEST(DlSimpleSet, UpperBoundDescriptionsFollowPropertyOrAssociation) {
  // The diagram reference "x" leads nowhere but is present, so it satisfies the lower bound and is
  // not judged by class. That leaves just the two repeated properties as findings.
  CimDataset d = decode(obj("DiagramObject", "DO",
                            named("DO") + ref("DiagramObject.Diagram", "x") + lit("DiagramObject.drawingOrder", "1") +
                                lit("DiagramObject.drawingOrder", "2") + ref("DiagramObject.DiagramObjectStyle", "a") +
                                ref("DiagramObject.DiagramObjectStyle", "b")));
  Violations found = validate_p61970_600_2_diagramlayout_ap_con_simple_shacl(d);
  // The association is reported first although drawingOrder is written first in the file. An
  // ASSERT is used because the two findings are indexed afterwards.
  ASSERT_EQ(rule_ids(found), (std::vector<std::string>{"dl:DiagramObject.DiagramObjectStyle-cardinality",
                                                       "dl:DiagramObject.drawingOrder-cardinality"}));
  EXPECT_EQ(found[0].description,
            "This constraint validates the cardinality of the association at the used direction.");
  // drawingOrder holds a value and not a reference, so the description takes the attribute
  // wording, while the style above takes the association wording.
  EXPECT_EQ(found[1].description, "This constraint validates the cardinality of the property (attribute).");
  EXPECT_EQ(found[1].message, "Cardinality violation. Upper bound shall be 1");
}

TEST(DlSimpleSet, StyleTextObjectAndLayerChecks) {
  // By default the object gets a valid diagram. Cases about the diagram reference pass false and
  // supply their own, or none, since a second reference would itself count as a defect.
  auto text_object = [](std::string_view id, const std::string& more, bool with_diagram = true) {
    return obj("TextDiagramObject", id,
               named(id) + lit("TextDiagramObject.text", "t") +
                   (with_diagram ? ref("DiagramObject.Diagram", "D1") : "") + more);
  };
  // Named like the other objects, so that only the list of visible objects is under test.
  auto layer = [](std::string_view id, const std::string& more) {
    return obj("VisibilityLayer", id, named(id) + more);
  };
  // The short "#OrientationKind" form is accepted just as the full IRI used in the diagram test.
  const std::string positive = "<cim:Diagram.orientation rdf:resource=\"#OrientationKind.positive\"/>";
  // T_twice names a wrong and a right diagram. Because the association is given twice it has no
  // single value, so it is expected to be reported as missing and not by class.
  CimDataset d = decode(
      obj("Diagram", "D1", named("D1") + positive) + obj("Diagram", "D2", named("D2") + positive) +
      obj("DiagramStyle", "DS", named("DS")) + obj("SynchronousMachine", "SM", named("SM")) +
      obj("DiagramObject", "DO", named("DO") + ref("DiagramObject.Diagram", "D1")) +
      obj("DiagramObjectStyle", "DOS_bare") +
      obj("DiagramStyle", "DS_desc",
          named("DS_desc") + lit("IdentifiedObject.description", "a") + lit("IdentifiedObject.description", "b")) +
      obj("TextDiagramObject", "T_bare", ref("DiagramObject.Diagram", "D1")) +
      text_object("T_offx", lit("DiagramObject.offsetX", "1") + lit("DiagramObject.offsetX", "2")) +
      // The same property once as text and once as reference is no repeat.
      text_object("T_mixed", lit("DiagramObject.offsetX", "1") + ref("DiagramObject.offsetX", "z")) +
      text_object("T_nodiag", "", false) + text_object("T_wrongdiag", ref("DiagramObject.Diagram", "DS"), false) +
      text_object("T_outdiag", ref("DiagramObject.Diagram", "elsewhere"), false) +
      text_object("T_twice", ref("DiagramObject.Diagram", "DS") + ref("DiagramObject.Diagram", "D1"), false) +
      text_object("T_style2",
                  ref("DiagramObject.DiagramObjectStyle", "D1") + ref("DiagramObject.DiagramObjectStyle", "D2")) +
      text_object("T_io_ok", ref("DiagramObject.IdentifiedObject", "DO")) +
      text_object("T_io_bad", ref("DiagramObject.IdentifiedObject", "SM")) +
      text_object("T_io_out", ref("DiagramObject.IdentifiedObject", "outside")) + layer("VL_none", "") +
      layer("VL_three", ref("VisibilityLayer.VisibleObjects", "D1") + ref("VisibilityLayer.VisibleObjects", "T_io_ok") +
                            ref("VisibilityLayer.VisibleObjects", "D2") +
                            ref("VisibilityLayer.VisibleObjects", "outside")) +
      layer("VL_hash", ref("VisibilityLayer.VisibleObjects", "DO")));
  // "##D1" resolves; an empty element and one with a leading blank name nothing.
  edit<VisibilityLayer>(d, "VL_hash", [](VisibilityLayer& l) {
    // Replaces the decoded list, so the valid DO is gone. Of the three entries only "##D1" reaches
    // an object, a Diagram, and so the layer gives exactly one finding.
    l.visible_objects = {MridRef{"##D1"}, MridRef{""}, MridRef{" D1"}};
  });

  // VL_three lists two diagrams, one valid text object and one unknown id, and gives two findings,
  // one for each wrong target. T_outdiag and T_io_out show again that unknown targets pass.
  Violations found = validate_p61970_600_2_diagramlayout_ap_con_simple_shacl(d);
  EXPECT_EQ(rows(found), (std::vector<Row>{
                             {"dl:DiagramObject.IdentifiedObject-valueType", "T_io_bad", "TextDiagramObject"},
                             {"ido:IdentifiedObject.name-cardinality", "DOS_bare", "DiagramObjectStyle"},
                             {"ido:IdentifiedObject.mRID-cardinality", "DOS_bare", "DiagramObjectStyle"},
                             {"ido:IdentifiedObject.description-cardinality", "DS_desc", "DiagramStyle"},
                             {"dl:TextDiagramObject.text-cardinality", "T_bare", "TextDiagramObject"},
                             {"dl:DiagramObject.Diagram-cardinality", "T_nodiag", "TextDiagramObject"},
                             {"dl:DiagramObject.Diagram-cardinality", "T_twice", "TextDiagramObject"},
                             {"dl:DiagramObject.offsetX-cardinality", "T_offx", "TextDiagramObject"},
                             {"dl:DiagramObject.Diagram-valueType", "T_wrongdiag", "TextDiagramObject"},
                             {"ido:IdentifiedObject.mRID-cardinality", "T_bare", "TextDiagramObject"},
                             {"ido:IdentifiedObject.name-cardinality", "T_bare", "TextDiagramObject"},
                             {"dl:DiagramObject.DiagramObjectStyle-cardinality", "T_style2", "TextDiagramObject"},
                             {"dl:VisibilityLayer.VisibleObjects-cardinality", "VL_none", "VisibilityLayer"},
                             {"dl:VisibilityLayer.VisibleObjects-valueType", "VL_three", "VisibilityLayer"},
                             {"dl:VisibilityLayer.VisibleObjects-valueType", "VL_three", "VisibilityLayer"},
                             {"dl:VisibilityLayer.VisibleObjects-valueType", "VL_hash", "VisibilityLayer"},
                         }));
  // Guards the reads up to index 14 that follow.
  ASSERT_EQ(found.size(), 16u);
  // The two findings for D1 and D2 are equal in every field, since a finding does not say which
  // target was wrong. They must both be kept and not merged as duplicates.
  EXPECT_EQ(found[13], found[14]);
  EXPECT_EQ(found[11].description,
            "This constraint validates the cardinality of the association at the used direction.");
  // A layer without visible objects is reported with the lower bound text, whereas a missing
  // single association such as the diagram has the text "Missing required association."
  EXPECT_EQ(found[12].message, "Cardinality violation. Lower bound shall be 1");
  EXPECT_EQ(found[12].name, "VisibilityLayer.VisibleObjects-cardinality");
}

// --- DiagramLayout complex ------------------------------------------------------------

TEST(DlComplexSets, SequenceNumberIsPositive) {
  // The flag says whether the row must give a finding, so input and expected result stay side by
  // side and the expected list is built from the table.
  struct Case {
    const char* id;
    const char* number;  // nullptr: no sequenceNumber
    bool finding;
  };
  // Zero and negative numbers are findings, 1 is the smallest whole number that passes, and an
  // absent number is not judged. The second zero shows that the rule goes on after its first
  // finding.
  const Case cases[] = {
      {"zero", "0", true},        {"negative", "-3", true},   {"one", "1", false},
      {"absent", nullptr, false}, {"fraction", "1.5", false}, {"zero_again", "0", true},
  };
  std::string body;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    body += obj("DiagramObjectPoint", c.id, c.number ? lit("DiagramObjectPoint.sequenceNumber", c.number) : "");
    // Pushed in the order of the table, which is also the file order, so the comparison covers the
    // order of the findings: zero, negative, zero_again.
    if (c.finding) expected.push_back(c.id);
  }
  // Calls the single check instead of a whole set, because these points have no positions or
  // diagram object and would break other rules.
  Violations found =
      check_p61970_301_diagramlayout_ap_con_complex_shacl_diagram_object_point_diagram_object_point_seq_etc(
          decode(body));
  EXPECT_EQ(object_ids(found), expected);
  // found[0] is read next, which needs at least one finding.
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0], (Violation{"zero", "dlu:DiagramObjectPoint.sequenceNumber-valueRange", "DiagramObjectPoint",
                                 "DiagramObjectPoint.sequenceNumber", "The value is negative or zero.", "sh:Violation",
                                 "C:301:DL:DiagramObjectPoint.sequenceNumber:valueRange",
                                 "The property (attribute) shall be a positive value."}));
}

TEST(DlComplexSets, DiagramObjectOfGeneratingUnit) {
  // ThermalGeneratingUnit is included as a more specific class, SynchronousMachine as the
  // permitted target, and GU_elsewhere as an id that is not in the file.
  CimDataset d = decode(
      obj("GeneratingUnit", "GU") + obj("ThermalGeneratingUnit", "TGU") + obj("SynchronousMachine", "SM") +
      obj("DiagramObject", "DO_gu", ref("DiagramObject.IdentifiedObject", "GU")) +
      obj("DiagramObject", "DO_tgu", ref("DiagramObject.IdentifiedObject", "TGU")) +
      obj("DiagramObject", "DO_sm", ref("DiagramObject.IdentifiedObject", "SM")) +
      obj("DiagramObject", "DO_out", ref("DiagramObject.IdentifiedObject", "GU_elsewhere")) +
      obj("DiagramObject", "DO_none") + obj("DiagramObject", "DO_hash", ref("DiagramObject.IdentifiedObject", "GU")) +
      obj("TextDiagramObject", "TDO_gu", ref("DiagramObject.IdentifiedObject", "GU")));
  // Looked up as stored: "#GU" names no object here.
  edit<DiagramObject>(d, "DO_hash", [](DiagramObject& o) { o.identified_object_ = UriRef{"#GU"}; });

  const std::string rule = "dln301:DiagramObject.IdentifiedObject-GeneratingUnitvalueType";
  // Only references to an object of class GeneratingUnit itself are reported; DO_tgu gives
  // nothing. The text object comes first although it is last in the file. DO_hash stays silent
  // because this rule looks "#GU" up unchanged.
  Violations found = validate_p61970_301_diagramlayout_ap_con_complex_notsolvedmas_shacl(d);
  EXPECT_EQ(rows(found), (std::vector<Row>{{rule, "TDO_gu", "TextDiagramObject"}, {rule, "DO_gu", "DiagramObject"}}));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1], (Violation{"DO_gu", rule, "DiagramObject", "DiagramObject.IdentifiedObject",
                                 "The association DiagramObject.IdentifiedObject points to a GeneratingUnit and not "
                                 "SynchronousMachine.",
                                 "sh:Violation", "C:453:DL:DiagramObject:SynchronousMachine",
                                 "The DiagramObject should link to SynchronousMachine and not GeneratingUnit."}));
  // The value-type family removes the '#', so there the same reference resolves.
  EXPECT_EQ(
      object_ids(
          check_p61970_600_2_diagramlayout_ap_con_simple_shacl_diagram_object_diagram_object_identified_obj_etc_2(d)),
      (std::vector<std::string>{"DO_gu", "DO_tgu", "DO_sm", "DO_hash"}));
}

// The rule takes the name as a whole and exactly as stored. "hybrid" is only the beginning of an
// allowed name and "Node-breaker" differs in one capital, so both are findings, while a style
// without a name is not judged.
TEST(DlComplexSets, DiagramStyleNames) {
  struct Case {
    const char* id;
    const char* name;  // nullptr: no name
    bool finding;
  };
  const Case cases[] = {
      {"nb", "node-breaker", false},
      {"bb", "bus-branch", false},
      {"hy", "hybrid (node-breaker and bus-branch)", false},
      {"geo", "geoschematic", false},
      {"none", nullptr, false},
      {"case", "Node-breaker", true},
      {"part", "hybrid", true},
      {"blank", "node-breaker", true},  // given a trailing blank below
  };
  std::string body;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    // A null name leaves the property out, which is not the same as an empty name.
    body += obj("DiagramStyle", c.id, c.name ? lit("IdentifiedObject.name", c.name) : "");
    if (c.finding) expected.push_back(c.id);
  }
  CimDataset d = decode(body);
  edit<DiagramStyle>(d, "blank", [](DiagramStyle& s) { s.name = "node-breaker "; });
  // Runs this one check alone, since the styles carry no mRID and would also be reported by the
  // simple set.
  Violations found = check_p61970_453_diagramlayout_ap_con_complex_shacl_diagram_style_identified_object_name_in(d);
  EXPECT_EQ(object_ids(found), expected);
  ASSERT_FALSE(found.empty());
  // The first row of the table marked as a finding is "case", so that is the object in found[0].
  EXPECT_EQ(found[0],
            (Violation{"case", "dl453:DiagramStyle-allowedNameValues", "DiagramStyle", "IdentifiedObject.name",
                       "Not allowed value.", "sh:Violation", "C:453:DL:DiagramStyle:name",
                       "The inherited IdentifiedObject.name shall have one of the following names: "
                       "node-breaker, bus-branch, hybrid (node-breaker and bus-branch) or geoschematic."}));
}

// --- header ---------------------------------------------------------------------

TEST(HeaderSet, MissingCreatedBareDateAndWrongDependency) {
  // Written out by hand because the header helper can neither write a bare date as scenarioTime
  // nor add a DependentOn. Model.created is simply left out. One dependency names a Diagram in the
  // same file, the other a model that is not in it.
  CimDataset d = decode(
      "<md:FullModel rdf:about=\"urn:uuid:fm\">"
      "<md:Model.scenarioTime>2024-05-01</md:Model.scenarioTime>"
      "<md:Model.description>d</md:Model.description>"
      "<md:Model.modelingAuthoritySet>http://example.com/mas</md:Model.modelingAuthoritySet>"
      "<md:Model.version>1</md:Model.version>"
      "<md:Model.profile>" +
      std::string(kDlIri) +
      "</md:Model.profile>"
      "<md:Model.DependentOn rdf:resource=\"#D\"/>"
      "<md:Model.DependentOn rdf:resource=\"urn:uuid:other-file\"/>"
      "</md:FullModel>\n" +
      obj("Diagram", "D"));
  Violations found = validate_p61970_552_header_ap_con_simple_shacl(d);
  // The bare date is no dateTime, so it fails by datatype. Only the dependency on the Diagram is
  // of the wrong class; the one on another file cannot be resolved here and passes, so there is
  // one DependentOn row and not two.
  EXPECT_EQ(rows(found), (std::vector<Row>{
                             {"fh:Model.scenarioTime-datatype", "urn:uuid:fm", "FullModel"},
                             {"fh:Model.created-cardinality", "urn:uuid:fm", "FullModel"},
                             {"fh:Model.DependentOn-valueType", "urn:uuid:fm", "FullModel"},
                         }));
  // The messages are read by index below, up to 2.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[1].name, "Model.created-cardinality");
  EXPECT_EQ(found[2].message,
            "One of the following occurs: 1) The value type is not IRI; 2) The value type is not the right class.");
}

// --- driver ---------------------------------------------------------------------

namespace {

// A DL file with one finding of each DL complex set and one of the simple set,
// and a GL file whose header lacks its description.
std::vector<CimDataset> two_files() {
  // The DL file goes in first, and the expected lists put its findings before those of the GL
  // file.
  std::vector<CimDataset> files;
  // "Bus-branch" with a capital breaks the style name rule. The single link from DO to the
  // generating unit breaks two rules at once, the not-solved one and the value type one of the
  // simple set.
  files.push_back(decode(
      header("urn:uuid:dl", {kDlIri}) +
      obj("Diagram", "D", named("D") + "<cim:Diagram.orientation rdf:resource=\"#OrientationKind.positive\"/>") +
      obj("DiagramStyle", "DS", lit("IdentifiedObject.mRID", "DS") + lit("IdentifiedObject.name", "Bus-branch")) +
      obj("GeneratingUnit", "GU", named("GU")) +
      obj("DiagramObject", "DO",
          named("DO") + ref("DiagramObject.Diagram", "D") + ref("DiagramObject.IdentifiedObject", "GU"))));
  // Only the description is missing from this header and only the reference system differs from
  // the default, so the file gives one header finding and one GL finding.
  files.push_back(decode(
      header("urn:uuid:gl", {kGlIri}, "Model.description") +
      obj("CoordinateSystem", "CS", named("CS") + lit("CoordinateSystem.crsUrn", "urn:ogc:def:crs:EPSG::3857"))));
  return files;
}

// Short names for the five findings of two_files, declared in the order in which the driver
// returns them.
const char* const kNsm = "dln301:DiagramObject.IdentifiedObject-GeneratingUnitvalueType";
const char* const kStyle = "dl453:DiagramStyle-allowedNameValues";
const char* const kValueType = "dl:DiagramObject.IdentifiedObject-valueType";
const char* const kNoDescription = "fh:Model.description-cardinality";
const char* const kEpsg = "gl13:CoordinateSystem.crsUrn-epsg";

}  // namespace

TEST(Driver, DispatchesDlAndGlSets) {
  struct Case {
    const char* what;
    Config config;
    std::vector<std::string> expected;
  };
  // Sets the two MAS flags as opposites, so each case runs in exactly one of the two modes.
  auto config = [](std::vector<std::string> profiles, bool not_solved, std::vector<std::string> silence) {
    Config c;
    c.profiles = std::move(profiles);
    c.not_solved_mas = not_solved;
    c.solved_mas = !not_solved;
    c.silence = std::move(silence);
    return c;
  };
  // An empty profile list selects all profiles. The header set runs whatever is selected, so "dl"
  // and "GL ", which match no profile, still leave the header finding. A silenced id must be
  // complete: the prefix "dl453:DiagramStyle" suppresses nothing, and naming an id twice does no
  // harm.
  const Case cases[] = {
      {"every profile, not solved", config({}, true, {}), {kNsm, kStyle, kValueType, kNoDescription, kEpsg}},
      {"solved: no not-solved set", config({}, false, {}), {kStyle, kValueType, kNoDescription, kEpsg}},
      {"GL only: header set still runs", config({"GL"}, true, {}), {kNoDescription, kEpsg}},
      {"DL only", config({"DL"}, true, {}), {kNsm, kStyle, kValueType, kNoDescription}},
      {"profile names match exactly", config({"dl", "GL "}, true, {}), {kNoDescription}},
      {"silence needs the whole id",
       config({}, true, {"dl453:DiagramStyle"}),
       {kNsm, kStyle, kValueType, kNoDescription, kEpsg}},
      {"silence whole id", config({}, true, {kStyle, kEpsg, kStyle}), {kNsm, kValueType, kNoDescription}},
  };
  // The two files are built anew for every configuration, so no case can see a dataset that an
  // earlier run has used. The label is printed when a comparison fails.
  for (const auto& c : cases) {
    EXPECT_EQ(rule_ids(validate_files(two_files(), c.config)), c.expected) << c.what;
  }
}

TEST(Driver, FindingsKeepFileAndObjectIdentity) {
  // A default Config must select every profile and also include the not-solved set, as the first
  // expected row shows.
  Violations found = validate_files(two_files(), Config{});
  EXPECT_EQ(rows(found), (std::vector<Row>{
                             {kNsm, "DO", "DiagramObject"},
                             {kStyle, "DS", "DiagramStyle"},
                             {kValueType, "DO", "DiagramObject"},
                             {kNoDescription, "urn:uuid:gl", "FullModel"},
                             {kEpsg, "CS", "CoordinateSystem"},
                         }));
  // A file declaring no profile gets only the header set.
  std::vector<CimDataset> plain;
  // The style has a name that is not allowed and no mRID, which the DL sets would report. Without
  // a declared profile they are not run, so the defects stay unreported.
  plain.push_back(decode(header("urn:uuid:none", {}, "Model.description") +
                         obj("DiagramStyle", "DS", lit("IdentifiedObject.name", "x"))));
  // Besides the missing description, the header set reports the missing profile itself, and
  // nothing about the style appears.
  EXPECT_EQ(rule_ids(validate_files(std::move(plain), Config{})),
            (std::vector<std::string>{kNoDescription, "fh:Model.profile-cardinality"}));
}
