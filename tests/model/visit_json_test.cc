// The visit records as a wire and file format: key order, null-versus-empty forms, reading
// without regard to letter case, and round trips of whole documents.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/codec.h"
#include "model/audit_trail.h"
#include "model/fixture.h"
#include "model/json_walk.h"
#include "model/visit.h"

namespace pyra::model {
namespace {

using testing::CollectEmpty;
using testing::Find;
using testing::FirstDifference;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::MemberKeys;
using ::testing::Not;
using testing::ReadFixture;

// Sends a fixture from text to record to text twice and checks it on two levels: the records must
// be equal, and the written JSON must match the fixture. The second is needed because a key that
// no record reads would be lost before the first comparison and leave both records equal.
template <class T>
void ExpectFullRoundTrip(const std::string& fixture) {
  const std::string text = ReadFixture(fixture);
  // ReadFixture gives empty text for a file it cannot open, so this tells a missing fixture from a
  // failed parse.
  ASSERT_FALSE(text.empty()) << fixture;
  auto first = json::Read<T>(text);
  ASSERT_TRUE(first.ok()) << first.message();
  auto written = json::Write(*first);
  ASSERT_TRUE(written.ok()) << written.message();
  auto second = json::Read<T>(*written);
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_TRUE(*first == *second) << "the record changed on its way through JSON";
  auto again = json::Write(*second);
  ASSERT_TRUE(again.ok());
  // Writing must settle after one pass: the text of the record read back is the same to the byte.
  EXPECT_EQ(*written, *again);

  // The fixture is compared as parsed JSON and not as text, so its spacing and the spelling of its
  // numbers are free, while key order still counts.
  auto fixture_doc = json::Document::Parse(text);
  auto written_doc = json::Document::Parse(*written);
  ASSERT_TRUE(fixture_doc.ok() && written_doc.ok());
  // Every key of the fixture comes back in its place with its value...
  EXPECT_EQ(FirstDifference(fixture_doc->root(), written_doc->root(), "(document)"), "");
  // ...and the fixture leaves no field empty, so every field has made the trip.
  std::vector<std::string> empty;
  // A field that is 0 or \"\" in the fixture would look the same whether it was carried or lost,
  // so any empty value in the written document is reported by its path.
  CollectEmpty(written_doc->root(), "(document)", empty);
  EXPECT_THAT(empty, IsEmpty());
}

TEST(VisitJson, FullVisitInputRoundTrips) { ExpectFullRoundTrip<VisitInput>("visit_input.json"); }

TEST(VisitJson, FullVisitOutputRoundTrips) {
  ExpectFullRoundTrip<VisitOutput>("visit_output.json");
}

// Returns the top-level keys of a default record as written. A failure is returned as a
// one-element list, so it shows up as a mismatch in the caller's comparison together with its
// message.
template <class T>
std::vector<std::string> WrittenKeys() {
  auto written = json::Write(T{});
  if (!written.ok()) return {"write failed: " + written.message()};
  auto doc = json::Document::Parse(*written);
  return doc.ok() ? MemberKeys(doc->root()) : std::vector<std::string>{"parse failed"};
}

// Pins the key order of the written records, which follows each record's own table and no general
// rule: PlotR writes \"uln\" before \"lln\", PlotX the other way round. The records are default
// ones, so this also shows that unset parts keep their key; VisitInput writes \"measurement\"
// although it holds none. A key that is added, renamed or moved must be changed here as well.
TEST(VisitJson, EveryRecordWritesItsKeysInOrder) {
  using Keys = std::vector<std::string>;
  struct Case {
    const char* record;
    Keys got;
    Keys want;
  };
  // Shared by the records that consist of a unit and a value. They are still listed one by one,
  // because each is a type with a key table of its own.
  const Keys unit_value = {"unit", "value"};
  const Case cases[] = {
      {"VisitInput",
       WrittenKeys<VisitInput>(),
       {"auth", "createdAt", "customer", "id", "isIncludeInterpretation", "isReprocess",
        "measurement", "updatedAt", "verification"}},
      {"Auth", WrittenKeys<Auth>(), {"signature"}},
      {"Customer", WrittenKeys<Customer>(), {"country", "email", "isClinicalResearch", "postcode"}},
      {"Measurement",
       WrittenKeys<Measurement>(),
       {"createdAt", "vub", "moq", "environment", "id", "mode", "patient", "os", "updatedAt",
        "tev"}},
      {"Verification",
       WrittenKeys<Verification>(),
       {"createdAt", "vub", "moq", "environment", "id", "mode", "os", "updatedAt", "tev"}},
      {"VisitOutput",
       WrittenKeys<VisitOutput>(),
       {"createdAt", "customer", "documentVersion", "executions", "id", "isIncludeInterpretation",
        "isReprocess", "measurements", "results", "updatedAt", "verifications"}},
      {"MeasurementOutput",
       WrittenKeys<MeasurementOutput>(),
       {"calibratedEnvironment", "createdAt", "vub", "moq", "pyra", "environment", "id", "mode",
        "patient", "parameters", "os", "updatedAt", "tev"}},
      {"VerificationOutput",
       WrittenKeys<VerificationOutput>(),
       {"calibratedEnvironment", "createdAt", "vub", "moq", "pyra", "environment", "id", "mode",
        "parameters", "os", "updatedAt", "tev"}},
      {"Execution", WrittenKeys<Execution>(), {"endedAt", "id", "startedAt"}},
      {"Results",
       WrittenKeys<Results>(),
       {"report", "text", "interpretation", "interpretationImage", "qualityScore", "quick"}},
      {"AuditTrail", WrittenKeys<AuditTrail>(), {"id", "who", "when", "what", "why"}},
      {"Vub", WrittenKeys<Vub>(), {"ble", "medical", "serial", "technical"}},
      {"Moq", WrittenKeys<Moq>(), {"ble", "medical", "serial", "technical"}},
      {"Ble", WrittenKeys<Ble>(), {"ruxoVersion", "mac", "raw", "rssi"}},
      {"BleRaw",
       WrittenKeys<BleRaw>(),
       {"cmdId", "checksumApp", "checksumPeripheral", "createdAt", "endedAt", "data",
        "retryCounter"}},
      {"VubMedical", WrittenKeys<VubMedical>(), {"spirometryEndCriteria"}},
      {"VubTechnical",
       WrittenKeys<VubTechnical>(),
       {"battery", "chargingSocket", "firmware", "flowSensor", "mode", "pressureSensor"}},
      {"VubMode",
       WrittenKeys<VubMode>(),
       {"isCalibration", "isChargingBattery", "isFlowStarter", "isMeasurement", "isOscillometry",
        "isProgramming", "isSpirometry"}},
      {"Sensor",
       WrittenKeys<Sensor>(),
       {"productNumber", "scaleFactoreDifferentialPressure", "serial", "temperature", "type"}},
      {"Battery", WrittenKeys<Battery>(), {"isLow", "isVeryLow", "unit", "value"}},
      {"Firmware", WrittenKeys<Firmware>(), {"commitId", "version"}},
      {"MoqMedical", WrittenKeys<MoqMedical>(), {"amplitudes", "frequencies"}},
      {"MoqTechnical",
       WrittenKeys<MoqTechnical>(),
       {"absoluteStateOfCharge",
        "averageCurrent",
        "averageTimeToEmpty",
        "averageTimeToFull",
        "battery",
        "cellVoltage1",
        "cellVoltage2",
        "cellVoltage3",
        "cellVoltage4",
        "chargingSocket",
        "cycleCount",
        "designCapacity",
        "designVoltage",
        "firmware",
        "fullChargeCapacity",
        "mode",
        "relativeStateOfCharge",
        "remainingCapacity",
        "temperature",
        "voltage"}},
      {"MoqMode",
       WrittenKeys<MoqMode>(),
       {"isCalibration", "isChargingBattery", "isMeasurement", "isOscillometry", "isProgramming",
        "isVerification"}},
      {"AbsoluteStateOfCharge", WrittenKeys<AbsoluteStateOfCharge>(), unit_value},
      {"AverageCurrent", WrittenKeys<AverageCurrent>(), unit_value},
      {"ValueMinutes", WrittenKeys<ValueMinutes>(), unit_value},
      {"ValuemAh", WrittenKeys<ValuemAh>(), unit_value},
      {"ValuePercent", WrittenKeys<ValuePercent>(), unit_value},
      {"ValueVoltage", WrittenKeys<ValueVoltage>(), unit_value},
      {"ValueCentimeter", WrittenKeys<ValueCentimeter>(), unit_value},
      {"ValueKilogram", WrittenKeys<ValueKilogram>(), unit_value},
      {"TEV", WrittenKeys<TEV>(), {"commitId", "env", "settings", "version"}},
      {"PYRA", WrittenKeys<PYRA>(), {"commitId", "env", "version"}},
      {"Environment",
       WrittenKeys<Environment>(),
       {"barometricPressure", "humidity", "temperature"}},
      {"BarometricPressure", WrittenKeys<BarometricPressure>(), {"unit", "usePyra", "value"}},
      {"Humidity", WrittenKeys<Humidity>(), unit_value},
      {"Temperature", WrittenKeys<Temperature>(), unit_value},
      {"MeasurementMode",
       WrittenKeys<MeasurementMode>(),
       {"isOscillometry", "isPost", "isPre", "isPseudoRandomNoise", "isSimulation",
        "isSpirometry"}},
      {"Patient",
       WrittenKeys<Patient>(),
       {"age", "ageDisplay", "ethnicity", "gender", "smoking", "height", "weight", "id"}},
      {"Ethnicity", WrittenKeys<Ethnicity>(), {"label", "value"}},
      {"Smoking", WrittenKeys<Smoking>(), {"cigarettesPerDay", "numberOfYears"}},
      {"Parameters", WrittenKeys<Parameters>(), {"fot", "spiro"}},
      {"FotParameters", WrittenKeys<FotParameters>(), {"references", "values", "transformedData"}},
      {"SpiroParameters",
       WrittenKeys<SpiroParameters>(),
       {"references", "values", "transformedData"}},
      {"VerificationParameters", WrittenKeys<VerificationParameters>(), {"fot", "spiro"}},
      {"VerificationFotParameters",
       WrittenKeys<VerificationFotParameters>(),
       {"values", "transformedData"}},
      {"VerificationSpiroParameters",
       WrittenKeys<VerificationSpiroParameters>(),
       {"values", "transformedData"}},
      {"FotTransformedData",
       WrittenKeys<FotTransformedData>(),
       {"calibration", "sensorlimits", "flow", "frequencies", "pressure", "time"}},
      {"SpiroTransformedData",
       WrittenKeys<SpiroTransformedData>(),
       {"calibration", "sensorlimits", "flow", "pressure", "time"}},
      {"Calibration", WrittenKeys<Calibration>(), {"createdAt", "id"}},
      {"SensorLimits",
       WrittenKeys<SensorLimits>(),
       {"flowhighlimit", "flowlowlimit", "preshighlimit", "preslowlimit"}},
      {"FotValues",
       WrittenKeys<FotValues>(),
       {"ax", "blockingRate", "breathingFreq", "coughingRate", "exhaleCycles", "fres",
        "inhaleCycles", "reactances", "resistances", "CorrectionType"}},
      {"InExMean", WrittenKeys<InExMean>(), {"ex", "in", "mean"}},
      {"Fres", WrittenKeys<Fres>(), {"inflectionPoint", "value"}},
      {"SpiroValues",
       WrittenKeys<SpiroValues>(),
       {"fef25",   "fef2575",     "fef50",       "fef75",     "fev1",      "fev3",
        "fev6",    "fvc",         "fvcIndices",  "ht",        "ivca",      "ivcaIndices",
        "ivcb",    "ivcbIndices", "meanDevRes",  "p1l",       "pef",       "pef1l",
        "plateau", "rt",          "score",       "tr",        "ttpef",     "tz",
        "ve",      "volume",      "rangeexcess", "StrokesIn", "StrokesOut"}},
      {"SpiroValue", WrittenKeys<SpiroValue>(), unit_value},
      {"SpiroScore", WrittenKeys<SpiroScore>(), {"value", "max"}},
      {"SpiroTransformedDataIndices", WrittenKeys<SpiroTransformedDataIndices>(), {"end", "start"}},
      {"FotReferences", WrittenKeys<FotReferences>(), {"models", "plots", "values"}},
      {"Plots", WrittenKeys<Plots>(), {"r", "x"}},
      {"PlotR", WrittenKeys<PlotR>(), {"pred", "uln", "lln"}},
      {"PlotX", WrittenKeys<PlotX>(), {"pred", "lln", "uln"}},
      {"PlotXY", WrittenKeys<PlotXY>(), {"x", "y"}},
      {"FotReferenceValues",
       WrittenKeys<FotReferenceValues>(),
       {"r4",  "r5",  "r6",  "r8",  "r10", "r12",  "r14", "r15", "r16",    "r18",   "r20",
        "r22", "r24", "r25", "r26", "r35", "x4",   "x5",  "x6",  "x8",     "x10",   "x12",
        "x14", "x15", "x20", "x25", "x35", "fres", "ax4", "ax5", "dR5R15", "dR5R20"}},
      {"FotReferenceValue",
       WrittenKeys<FotReferenceValue>(),
       {"model", "sd", "pred", "uln", "lln"}},
      {"SpiroReferences", WrittenKeys<SpiroReferences>(), {"models", "values"}},
      {"SpiroReferenceValues",
       WrittenKeys<SpiroReferenceValues>(),
       {"fef2575", "fef75", "fev1", "fvc", "pef", "rFev1Fvc"}},
      {"SpiroReferenceValueLlnLS",
       WrittenKeys<SpiroReferenceValueLlnLS>(),
       {"l", "lln", "model", "pred", "s"}},
      {"SpiroReferenceValueLlnSd",
       WrittenKeys<SpiroReferenceValueLlnSd>(),
       {"lln", "model", "pred", "sd"}},
      {"ReferenceValuesModels",
       WrittenKeys<ReferenceValuesModels>(),
       {"doi", "id", "name", "pmid", "scope"}},
  };
  // EXPECT keeps the loop going, so one run names all the records whose keys differ.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.record;
}

// Key matching ignores case at each level of nesting, from \"ID\" at the top to \"HEIGHT\" three
// levels down, while the values keep their case.
TEST(VisitJson, ReadsKeysWhateverTheirLetterCase) {
  auto in = json::Read<VisitInput>(R"({
    "IsReprocess": true, "ID": "v1",
    "MEASUREMENT": {"VUB": {"Serial": "ZUNO-VUB-000176"},
                    "patient": {"AGE": 43.5, "HEIGHT": {"Value": 172}}}})");
  ASSERT_TRUE(in.ok()) << in.message();
  EXPECT_TRUE(in->IsReprocess);
  EXPECT_EQ(in->ID, "v1");
  // Without a record here the dereferences below would be undefined, so the test stops.
  ASSERT_TRUE(in->Measurement.has_value());
  EXPECT_EQ(in->Measurement->Vub.Serial, "ZUNO-VUB-000176");
  EXPECT_EQ(in->Measurement->Patient.Age, 43.5);
  EXPECT_EQ(in->Measurement->Patient.Height.Value, 172);
  // Written back under the keys as the tables spell them.
  auto written = json::Write(*in);
  // HasSubstr minds letter case, so the checks below tell \"vub\" from \"VUB\".
  ASSERT_TRUE(written.ok());
  EXPECT_THAT(*written, HasSubstr(R"("isReprocess":true)"));
  EXPECT_THAT(*written, HasSubstr(R"("vub":{)"));
  // The quotes are part of the pattern because the serial ZUNO-VUB-000176 legitimately contains
  // the bare letters.
  EXPECT_THAT(*written, Not(HasSubstr(R"("VUB")")));
  EXPECT_THAT(*written, Not(HasSubstr("MEASUREMENT")));
}

// This key begins with a capital, unlike its neighbours in FotValues. Reading accepts
// \"correctionType\" as well, but writing must give the capital form whatever spelling came in.
TEST(VisitJson, CorrectionTypeIsReadInAnyCaseAndWrittenWithCapitalC) {
  auto values = json::Read<FotValues>(R"({"correctionType": "Basano"})");
  ASSERT_TRUE(values.ok()) << values.message();
  EXPECT_EQ(values->CorrectionType, "Basano");
  auto written = json::Write(*values);
  ASSERT_TRUE(written.ok());
  EXPECT_THAT(*written, HasSubstr(R"("CorrectionType":"Basano")"));
  EXPECT_THAT(*written, Not(HasSubstr("correctionType")));
}

// Unknown keys are skipped without an error at three depths: in the visit, in the measurement and
// in a packet inside a list. One of them holds a nested object, which has to be skipped whole for
// the keys after it to be read.
TEST(VisitJson, DropsKeysNoRecordDefines) {
  const char* with_extras = R"({
    "id": "v1", "extraTop": {"deep": [1, 2]},
    "measurement": {"extraItem": "x", "id": "m1",
                    "vub": {"ble": {"raw": [{"cmdId": "011", "extraPacket": 7}]}}}})";
  const char* without = R"({
    "id": "v1", "measurement": {"id": "m1", "vub": {"ble": {"raw": [{"cmdId": "011"}]}}}})";
  auto a = json::Read<VisitInput>(with_extras);
  auto b = json::Read<VisitInput>(without);
  ASSERT_TRUE(a.ok() && b.ok());
  // Equal records show that the extra keys neither left a trace nor disturbed the fields around
  // them.
  EXPECT_TRUE(*a == *b);
  auto written = json::Write(*a);
  ASSERT_TRUE(written.ok());
  // The unknown names all begin with \"extra\", so one search covers the three of them.
  EXPECT_THAT(*written, Not(HasSubstr("extra")));
}

// Gives the error text of a read that should fail. On success it returns a marker that contains
// none of the expected key names, so the caller's search fails and prints what happened.
template <class T>
std::string ReadError(const char* text) {
  auto r = json::Read<T>(text);
  return r.ok() ? "(read succeeded)" : r.message();
}

// A value that does not fit its field fails the whole read; it is not rounded, converted or
// skipped. The message must carry the path of the field so that the sender can find it.
TEST(VisitJson, ValueOfTheWrongKindFailsTheReadNamingItsKey) {
  struct Case {
    const char* what;
    std::string error;
    const char* names;
  };
  // Record fields and map keys are both joined with dots, so the cycle count under \"5\" is
  // exhaleCycles.5. For \"5Hz\", which is no integer, the map itself is the name to expect. The
  // date fails because RFC 3339 timestamps also need a time of day and an offset.
  const Case cases[] = {
      {"pressure with a fraction",
       ReadError<VisitInput>(
           R"({"measurement": {"environment": {"barometricPressure": {"value": 1013.5}}}})"),
       "measurement.environment.barometricPressure.value"},
      {"age as text", ReadError<VisitInput>(R"({"measurement": {"patient": {"age": "43"}}})"),
       "measurement.patient.age"},
      {"time that is not RFC 3339", ReadError<VisitInput>(R"({"createdAt": "2024-03-05"})"),
       "createdAt"},
      {"map key that is not an integer",
       ReadError<FotValues>(R"({"resistances": {"5": {"mean": 0.3}, "5Hz": {"mean": 0.2}}})"),
       "resistances"},
      {"cycle count with a fraction", ReadError<FotValues>(R"({"exhaleCycles": {"5": 2.5}})"),
       "exhaleCycles.5"},
      {"list where a record belongs", ReadError<VisitOutput>(R"({"results": []})"), "results"},
  };
  // A search for the path leaves the wording of the message free to change.
  for (const Case& c : cases) EXPECT_THAT(c.error, HasSubstr(c.names)) << c.what;
}

// The accepted side of the previous test: a whole 1013 fits the pressure that refuses 1013.5,
// while age keeps its fraction as 43.5.
TEST(VisitJson, IntegersAndNumbersAsTheTablesDeclareThem) {
  auto in = json::Read<VisitInput>(R"({"measurement": {
      "environment": {"barometricPressure": {"value": 1013}},
      "patient": {"age": 43.5, "ageDisplay": 43}}})");
  ASSERT_TRUE(in.ok()) << in.message();
  EXPECT_EQ(in->Measurement->Environment.BarometricPressure.Value, 1013);
  EXPECT_EQ(in->Measurement->Patient.Age, 43.5);
  EXPECT_EQ(in->Measurement->Patient.AgeDisplay, 43);
}

// Humidity can be unknown, and 0 percent is a real reading, so the two must not merge. A null and
// a missing value both read as absent and are both written as null; 0 reads as 0.0 and is written
// as 0.
TEST(VisitJson, HumidityNullStaysAbsentAndZeroIsAValue) {
  struct Case {
    const char* text;
    std::optional<double> want;
    const char* written;
  };
  const Case cases[] = {
      {R"({"unit": "PERCENT", "value": null})", std::nullopt, R"({"unit":"PERCENT","value":null})"},
      {R"({"unit": "PERCENT"})", std::nullopt, R"({"unit":"PERCENT","value":null})"},
      {R"({"unit": "PERCENT", "value": 0})", 0.0, R"({"unit":"PERCENT","value":0})"},
      {R"({"unit": "PERCENT", "value": 45.5})", 45.5, R"({"unit":"PERCENT","value":45.5})"},
  };
  for (const Case& c : cases) {
    auto h = json::Read<Humidity>(c.text);
    ASSERT_TRUE(h.ok()) << h.message();
    // An absent optional does not equal one that holds 0.0, so this comparison fails if the two
    // are confused in either direction.
    EXPECT_EQ(h->Value, c.want) << c.text;
    auto written = json::Write(*h);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, c.written);
  }
}

// An execution that has not ended keeps its endedAt key and writes year 1 as the time, neither
// null nor a missing key. Readers must test for that zero time to see that it is unfinished.
TEST(VisitJson, UnfinishedExecutionWritesTheZeroTime) {
  Execution e;
  e.ID = "2f7e0c1a-9b8d-4e6f-a5c4-3b2a1f0e9d8c";
  // The fraction and the offset are chosen to show that the writer keeps both: the expected text
  // still has .25 and +01:00, not a time converted to UTC.
  auto started = ParseRfc3339("2024-03-05T09:15:30.25+01:00");
  ASSERT_TRUE(started.ok());
  e.StartedAt = *started;
  auto written = json::Write(e);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written,
            R"({"endedAt":"0001-01-01T00:00:00Z","id":"2f7e0c1a-9b8d-4e6f-a5c4-3b2a1f0e9d8c",)"
            R"("startedAt":"2024-03-05T09:15:30.25+01:00"})");
  auto back = json::Read<Execution>(*written);
  ASSERT_TRUE(back.ok());
  // The year 1 text must read back as the zero time, or a stored unfinished execution would look
  // finished.
  EXPECT_TRUE(back->EndedAt.IsZero());
  EXPECT_TRUE(*back == e);
}

// Covers maps keyed by whole frequencies, whose keys are integers in the record but texts in JSON,
// and entries where just some of the three numbers have been computed.
TEST(VisitJson, FrequencyMapsAndPartlyComputedInExMean) {
  FotValues v;
  // Indexing creates the entry for 5, and Ex and In stay absent, which is written as null and not
  // as 0.
  v.Resistances[5].Mean = 0.25;
  // The three numbers are ex, in and mean in that order. The small one also fixes the exponent
  // form: 2e-7 is written as 2e-07.
  v.Resistances[10] = InExMean{0.5, -0.125, 2e-7};
  auto written = json::Write(v);
  ASSERT_TRUE(written.ok()) << written.message();
  // Keys in the order of their texts, so "10" before "5".
  EXPECT_THAT(*written, HasSubstr(R"("resistances":{"10":{"ex":0.5,"in":-0.125,"mean":2e-07},)"
                                  R"("5":{"ex":null,"in":null,"mean":0.25}})"));
  // Reactances was not touched, and a map that was never made is written as null.
  EXPECT_THAT(*written, HasSubstr(R"("reactances":null)"));
  auto back = json::Read<FotValues>(*written);
  ASSERT_TRUE(back.ok()) << back.message();
  // Equality after the read shows that the nulls came back as absent numbers and the tiny mean
  // lost no precision.
  EXPECT_TRUE(*back == v);
  EXPECT_EQ(back->Resistances.count(5), 1u);
  EXPECT_EQ(back->Resistances.count(10), 1u);

  // A map made empty stays apart from one never made.
  FotValues empty;
  // A default map is null, so an empty one has to be asked for explicitly. Resistances stays at
  // its default in the same record to show both forms side by side, {} and null.
  empty.Reactances = json::Map<InExMean>::Empty();
  auto empty_written = json::Write(empty);
  ASSERT_TRUE(empty_written.ok());
  EXPECT_THAT(*empty_written, HasSubstr(R"("reactances":{})"));
  EXPECT_THAT(*empty_written, HasSubstr(R"("resistances":null)"));
}

// Fixes how an item looks when most of its results are still missing. The form depends on the kind
// of field: nested records are written out with their defaults, lists, maps and optional numbers
// become null, and plain numbers and texts become 0 and \"\".
TEST(VisitJson, NewFotItemWritesEveryEmptyPartInItsForm) {
  auto in = json::Read<VisitInput>(ReadFixture("visit_input.json"));
  ASSERT_TRUE(in.ok()) << in.message();
  MeasurementOutput item = FromMeasurement(*in->Measurement);
  // A FOT measurement after its analysis: only the FOT values are filled.
  item.Parameters.Fot.Values.Resistances[5].Mean = 0.31;
  auto written = json::Write(item);
  ASSERT_TRUE(written.ok()) << written.message();
  auto doc = json::Document::Parse(*written);
  ASSERT_TRUE(doc.ok());
  const json::Value root = doc->root();

  // A record without content is still written with its keys, not as null.
  EXPECT_THAT(*written, HasSubstr(R"("pyra":{"commitId":"","env":"","version":""})"));
  // Inside one record the two forms meet: humidity can be absent and gives null, while pressure
  // and temperature give 0.
  EXPECT_THAT(*written, HasSubstr(R"("calibratedEnvironment":{"barometricPressure":)"
                                  R"({"unit":"","usePyra":false,"value":0},)"
                                  R"("humidity":{"unit":"","value":null},)"
                                  R"("temperature":{"unit":"","value":0}})"));

  // Paths for Find to lists, maps and optional numbers that nothing has filled. In
  // resistances.5.ex the 5 is the key of the entry made above and not a list index; its mean is
  // set, so ex shows that the numbers of one entry are null independently of each other.
  const char* null_paths[] = {
      "parameters.fot.references.models",
      "parameters.fot.references.plots.r.pred.x",
      "parameters.fot.references.plots.x.uln.y",
      "parameters.fot.values.ax.mean",
      "parameters.fot.values.blockingRate",
      "parameters.fot.values.breathingFreq",
      "parameters.fot.values.coughingRate",
      "parameters.fot.values.exhaleCycles",
      "parameters.fot.values.inhaleCycles",
      "parameters.fot.values.reactances",
      "parameters.fot.values.resistances.5.ex",
      "parameters.fot.transformedData.flow",
      "parameters.fot.transformedData.frequencies",
      "parameters.fot.transformedData.pressure",
      "parameters.fot.transformedData.time",
      "parameters.spiro.references.models",
      "parameters.spiro.values.volume",
      "parameters.spiro.transformedData.flow",
      "parameters.spiro.transformedData.pressure",
      "parameters.spiro.transformedData.time",
  };
  for (const char* path : null_paths) {
    auto v = Find(root, path);
    // A path that does not exist is a different failure from a value that is not null, so it is
    // caught first; the dereference below needs it too.
    ASSERT_TRUE(v.has_value()) << path;
    EXPECT_TRUE(v->IsNull()) << path;
  }
  // The calibration shows the same rule for times: an unset createdAt is written as the zero time,
  // beside an empty id.
  EXPECT_THAT(*written, HasSubstr(R"("transformedData":{"calibration":)"
                                  R"({"createdAt":"0001-01-01T00:00:00Z","id":""},)"));

  // Absent reference records are null, never empty records.
  for (const char* refs :
       {"parameters.fot.references.values", "parameters.spiro.references.values"}) {
    auto values = Find(root, refs);
    ASSERT_TRUE(values.has_value()) << refs;
    // Going over the keys found in the document, instead of a list kept here, means that a
    // reference value added later is checked without changing this test.
    for (const std::string& key : MemberKeys(*values)) {
      EXPECT_TRUE(values->Member(key).IsNull()) << refs << "." << key;
    }
  }

  // The spirometry values that nothing computed are unit "" and value 0.
  auto spiro = Find(root, "parameters.spiro.values");
  ASSERT_TRUE(spiro.has_value());
  int spiro_values = 0;
  for (const std::string& key : MemberKeys(*spiro)) {
    json::Value v = spiro->Member(key);
    // Picks out the members that have a unit. Others in this record take different forms, such as
    // volume, which is null here, and are passed over. The kind is tested first so that HasMember
    // is asked of objects alone.
    if (v.kind() != json::Kind::kObject || !v.HasMember("unit")) continue;
    ++spiro_values;
    EXPECT_EQ(v.Member("unit").GetString(), "") << key;
    EXPECT_EQ(v.Member("value").GetDouble(), 0) << key;
    EXPECT_EQ(MemberKeys(v), (std::vector<std::string>{"unit", "value"})) << key;
  }
  // The loop above would also pass if it skipped everything, so the number of values it checked is
  // fixed: 20 of the 29 keys. It has to change when a value with a unit is added or removed.
  EXPECT_EQ(spiro_values, 20);
}

// JSON has no notation for NaN or infinity, so the write must fail instead of producing text that
// other parsers refuse. The message names the exact place, which matters in a document with
// thousands of possible numbers.
TEST(VisitJson, NonFiniteNumberFailsTheWrite) {
  auto visit = json::Read<VisitOutput>(ReadFixture("visit_output.json"));
  ASSERT_TRUE(visit.ok()) << visit.message();
  struct Case {
    const char* names;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*spoil)(VisitOutput&);
  };
  // The three cases put the bad number in a map entry, in a plain field and in a nested list, and
  // use NaN, infinity and a negated NaN. In these messages list positions stand in brackets and
  // count from 0, while map keys follow a dot, so flow[1][2] is the third number of the second
  // row.
  const Case cases[] = {
      {"measurements[0].parameters.fot.values.resistances.5.mean",
       [](VisitOutput& v) {
         v.Measurements[0].Parameters.Fot.Values.Resistances[5].Mean =
             std::numeric_limits<double>::quiet_NaN();
       }},
      {"verifications[0].parameters.spiro.values.fev1.value",
       [](VisitOutput& v) {
         v.Verifications[0].Parameters.Spiro.Values.FEV1.Value =
             std::numeric_limits<double>::infinity();
       }},
      {"measurements[0].parameters.spiro.transformedData.flow[1][2]",
       [](VisitOutput& v) {
         // Plain indexing, so the fixture must have at least two rows of flow and three numbers in
         // the second.
         v.Measurements[0].Parameters.Spiro.TransformedData.Flow[1][2] = -std::nan("");
       }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps its bad number the only one; otherwise the message could
    // name a place spoilt by an earlier case.
    VisitOutput spoilt = *visit;
    c.spoil(spoilt);
    auto written = json::Write(spoilt);
    // The message checked next has meaning just for a failed write, so the test stops here if the
    // write went through.
    ASSERT_FALSE(written.ok()) << c.names;
    EXPECT_THAT(written.message(), HasSubstr(c.names));
  }
}

}  // namespace
}  // namespace pyra::model
