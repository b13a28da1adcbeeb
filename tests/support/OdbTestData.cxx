/*
 * Holds one small ODB fixture written twice, once as XML text and once as JSON text, plus a reader
 * for the run text stored in a MIDAS file. The two constants carry matching keys, types and
 * values, including awkward cases: an empty value, escaped characters in a name and a value, a
 * link, an unknown type, a key with no type, and arrays with and without a count. Tests can parse
 * both layouts and compare the results key by key. RunText opens a file with TMidasFile and reads
 * events in order until it finds the first one with the requested id, then returns that event's
 * data as a string.
 */
#include <pulseflow/testing/OdbTestData.h>

#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midas/TMidasFile.h>

#include <cstring>

namespace odbtest {

// The entities &amp; and &quot; stay escaped here, so whatever reads this text must unescape them
// to get "K600 & test" and Say "hi". Count holds 4000000000, which is above the signed 32-bit
// range, and Word holds 65535, the top of 16 bits.
const char* const kXml = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<odb root="/">
  <dir name="Runinfo">
    <key name="Run number" type="INT">1234</key>
  </dir>
  <dir name="Det">
    <key name="Run" type="INT">1234</key>
    <key name="Empty" type="INT"></key>
    <key name="Count" type="DWORD">4000000000</key>
    <key name="Word" type="WORD">65535</key>
    <key name="Short" type="SHORT">-5</key>
    <key name="Float" type="FLOAT">1.5</key>
    <key name="Double" type="DOUBLE">2.25</key>
    <key name="Flag" type="BOOL">y</key>
    <key name="Off" type="BOOL">n</key>
    <key name="Name" type="STRING" size="32">K600 &amp; test</key>
    <key name="Letter" type="CHAR">65</key>
    <key name="Byte" type="BYTE">7</key>
    <key name="Link" type="LINK">/Det/Run</key>
    <key name="Odd" type="QUAD">1</key>
    <key name="Untyped">1</key>
    <key name="Say &quot;hi&quot;" type="INT">5</key>
    <keyarray name="Gains" type="FLOAT" num_values="3">
      <value index="0">1.5</value>
      <value index="1">2.5</value>
      <value index="2">-3.5</value>
    </keyarray>
    <keyarray name="Words" type="WORD" num_values="2"><value>65535</value><value>1</value></keyarray>
    <keyarray name="Counts" type="DWORD" num_values="2"><value>4000000000</value><value>7</value></keyarray>
    <keyarray name="Flags" type="BOOL" num_values="2"><value>y</value><value>n</value></keyarray>
    <keyarray name="Names" type="STRING" num_values="2"><value>a b</value><value>c</value></keyarray>
    <keyarray name="Doubles" type="DOUBLE" num_values="2"><value>0.5</value><value>1e+300</value></keyarray>
    <keyarray name="Ints" type="INT" num_values="3"><value>-1</value><value>0</value><value>42</value></keyarray>
    <keyarray name="Nested" type="ARRAY" num_values="1"><value>1</value></keyarray>
    <keyarray name="NoCount" type="INT"><value>1</value></keyarray>
  </dir>
</odb>
)";

// Each value has a sibling "Name/key" object with its type code and, for arrays, num_values.
// Unsigned values are written as "0x" strings, so "0xEE6B2800" is the same 4000000000 that the XML
// gives for Count. "Untyped" has no key entry, and "NoCount" has a key entry without num_values,
// matching the XML's edge cases.
const char* const kJson = R"({
  "Runinfo" : {
    "Run number/key" : { "type" : 7, "access_mode" : 7, "last_written" : 1646643285 },
    "Run number" : 1234
  },
  "Det" : {
    "Run/key" : { "type" : 7 }, "Run" : 1234,
    "Empty/key" : { "type" : 7 }, "Empty" : null,
    "Count/key" : { "type" : 6 }, "Count" : "0xEE6B2800",
    "Word/key" : { "type" : 4 }, "Word" : "0xFFFF",
    "Short/key" : { "type" : 5 }, "Short" : -5,
    "Float/key" : { "type" : 9 }, "Float" : 1.5,
    "Double/key" : { "type" : 10 }, "Double" : 2.25,
    "Flag/key" : { "type" : 8 }, "Flag" : true,
    "Off/key" : { "type" : 8 }, "Off" : false,
    "Name/key" : { "type" : 12, "item_size" : 32 }, "Name" : "K600 & test",
    "Letter/key" : { "type" : 3 }, "Letter" : "65",
    "Byte/key" : { "type" : 1 }, "Byte" : "0x07",
    "Link/key" : { "type" : 16, "link" : "/Det/Run" }, "Link" : "/Det/Run",
    "Odd/key" : { "type" : 99 }, "Odd" : 1,
    "Untyped" : 1,
    "Say \"hi\"/key" : { "type" : 7 }, "Say \"hi\"" : 5,
    "Gains/key" : { "type" : 9, "num_values" : 3 }, "Gains" : [ 1.5, 2.5, -3.5 ],
    "Words/key" : { "type" : 4, "num_values" : 2 }, "Words" : [ "0xFFFF", "0x0001" ],
    "Counts/key" : { "type" : 6, "num_values" : 2 }, "Counts" : [ "0xEE6B2800", "0x00000007" ],
    "Flags/key" : { "type" : 8, "num_values" : 2 }, "Flags" : [ true, false ],
    "Names/key" : { "type" : 12, "num_values" : 2, "item_size" : 32 }, "Names" : [ "a b", "c" ],
    "Doubles/key" : { "type" : 10, "num_values" : 2 }, "Doubles" : [ 0.5, 1e300 ],
    "Ints/key" : { "type" : 7, "num_values" : 3 }, "Ints" : [ -1, 0, 42 ],
    "Nested/key" : { "type" : 13, "num_values" : 1 }, "Nested" : [ 1 ],
    "NoCount/key" : { "type" : 7 }, "NoCount" : [ 1 ]
  }
})";

// The result is empty when the file cannot be opened, when no event has the id, or when the
// matching event has no data. Only the first matching event is used.
std::string RunText(const std::filesystem::path& file, unsigned eventId) {
    TMidasFile reader;
    if (!reader.Open(file.string())) return {};
    TMidasEvent event;
    while (reader.Read(event)) {
        // Events with other ids are read and then dropped.
        if (event.GetEventId() != eventId) continue;
        const char* data = event.GetData();
        if (!data) return {};
        // strnlen stops at the data size, so data without a NUL ends at the end of the area. A NUL
        // that comes earlier cuts the text at that point.
        return std::string(data, strnlen(data, event.GetDataSize()));
    }
    return {};
}

} // namespace odbtest
