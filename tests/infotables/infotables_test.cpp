// The reader of an export's INFO tables, fed IFO sections line by line.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "infotables.h"

using infotables::SectionReader;
using infotables::Table;
using infotables::Value;

namespace {

// definitions: the definition lines the header gives, -1 for one per item.
std::string Header(const std::string& name, int items, int length, long records, int definitions = -1) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "XX%4d%4d%4d%10ld", items, definitions < 0 ? items : definitions, length,
                  records);
    std::string line = name;
    line.resize(32, ' ');
    return line + tail;
}

// An item definition laid out as exports write it.
std::string Item(const std::string& name, int width, int position, int outputWidth, int decimals, int type,
                 int index) {
    char tail[80];
    std::snprintf(tail, sizeof tail, "%3d-1%4d4-1%4d%2d%3d-1  -1  -1-1%20d-", width, position, outputWidth,
                  decimals, type, index);
    std::string line = name;
    line.resize(16, ' ');
    return line + tail;
}

// A record's text folded into 80-character lines, each without its trailing spaces.
std::vector<std::string> Fold(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size() || at == 0; at += 80) {
        std::string line = text.substr(at, 80);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
        if (text.empty()) break;
    }
    return lines;
}

struct Read {
    std::vector<Table> tables;
    std::vector<std::string> faults;
};

Read Feed(const std::vector<std::string>& lines, bool finish = false) {
    SectionReader reader("t.e00", 2);
    long number = 1;
    for (const std::string& line : lines)
        if (!reader.Line(line, ++number)) break;
    if (finish) reader.Finish(number);
    return Read{reader.tables(), reader.faults()};
}

void Append(std::vector<std::string>* lines, const std::vector<std::string>& more) {
    lines->insert(lines->end(), more.begin(), more.end());
}

// One table of every item type: 8-digit date, 12 characters, a 5-digit
// integer as text, a decimal number (printed as a 4-byte real), 2- and
// 4-byte binary integers, 4- and 8-byte reals. 8+12+5+14+6+11+14+24 = 94 characters:
// each record takes two lines.
std::vector<std::string> EveryType(long records, long claimed) {
    std::vector<std::string> lines = {Header("C.PAT", 8, 51, claimed),
                                      Item("WHEN", 8, 1, 8, -1, 10, 1),
                                      Item("NAME", 12, 9, 12, -1, 20, 2),
                                      Item("CODE", 5, 21, 5, -1, 30, 3),
                                      Item("VALUE", 8, 26, 8, 2, 40, 4),
                                      Item("SHORT", 2, 34, 6, -1, 50, 5),
                                      Item("LONG", 4, 36, 11, -1, 50, 6),
                                      Item("AREA", 4, 40, 12, 3, 60, 7),
                                      Item("LENGTH", 8, 44, 18, 5, 60, 8)};
    for (long r = 0; r < records; ++r) {
        char text[200];
        std::snprintf(text, sizeof text, "%s%-12s%5ld%14.7E%6ld%11ld%14.7E%24.15E", r == 0 ? "19991231" : "        ",
                      r == 0 ? "  two words " : "", 7 * r - 3, 2.5 * r, -r, 100000L * r, 0.1 * r, 1.0 / 3 + r);
        Append(&lines, Fold(text));
    }
    return lines;
}

TEST(InfoTables, ReadsEveryItemTypeAsItsValue) {
    std::vector<std::string> lines = EveryType(2, 2);
    lines.push_back("EOI");
    Read read = Feed(lines);
    ASSERT_TRUE(read.faults.empty()) << read.faults[0];
    ASSERT_EQ(read.tables.size(), 1u);
    const Table& t = read.tables[0];
    EXPECT_EQ(t.name, "C.PAT");
    EXPECT_EQ(t.recordLength, 51);
    ASSERT_EQ(t.items.size(), 8u);
    EXPECT_EQ(t.items[3].decimals, 2);
    EXPECT_EQ(t.items[7].printedWidth, 24u);

    struct Want {
        Value::Kind kind;
        std::string text;
        double real;
    };
    const Want first[] = {{Value::String, "1999-12-31", 0}, {Value::String, "  two words", 0},
                          {Value::Integer, "-3", 0},        {Value::Real, "", 0},
                          {Value::Integer, "0", 0},         {Value::Integer, "0", 0},
                          {Value::Real, "", 0},             {Value::Real, "", 1.0 / 3}};
    for (size_t k = 0; k < 8; ++k) {
        const Value& v = t.At(0, k);
        EXPECT_EQ(v.kind, first[k].kind) << t.items[k].name;
        if (v.kind == Value::Real) {
            // The printed digits, not their 4-byte rounding.
            EXPECT_EQ(v.real, std::stod(k == 7 ? "3.333333333333333E-01" : "0")) << t.items[k].name;
        } else {
            EXPECT_EQ(v.text, first[k].text) << t.items[k].name;
        }
    }
    EXPECT_EQ(t.At(1, 0).kind, Value::Null);        // a blank date
    EXPECT_EQ(t.At(1, 1).text, "");                  // blank characters: an empty string
    EXPECT_EQ(t.At(1, 2).text, "4");
    EXPECT_EQ(t.At(1, 3).real, 2.5);
    EXPECT_EQ(t.At(1, 4).text, "-1");
    EXPECT_EQ(t.At(1, 5).text, "100000");
    EXPECT_EQ(t.At(1, 6).real, 0.1);                 // 1.0000000E-01 read as the double nearest 0.1
}

// A character item of 150 characters folds a record into three lines, one
// item starting on the first line and ending on the third.
TEST(InfoTables, ItemsWiderThanALineSpanLines) {
    std::vector<std::string> lines = {Header("WIDE.AAT", 2, 154, 1), Item("ID", 4, 1, 5, -1, 50, 1),
                                      Item("NOTE", 150, 5, 150, -1, 20, 2)};
    std::string note(150, 'x');
    note[0] = 'a';
    note[149] = 'z';
    note[79] = ' ';   // a space where the first line ends stays in the value
    Append(&lines, Fold("         42" + note));
    ASSERT_EQ(lines.size(), 6u);
    lines.push_back("EOI");
    Read read = Feed(lines);
    ASSERT_TRUE(read.faults.empty()) << read.faults[0];
    ASSERT_EQ(read.tables.size(), 1u);
    EXPECT_EQ(read.tables[0].At(0, 0).text, "42");
    EXPECT_EQ(read.tables[0].At(0, 1).text, note);
}

// Four-byte numbers print a record line that reads as a header (1 item,
// record length 1, 0 records: the ID 10000 lands in the header's columns);
// while the count lasts it is a record.
const std::vector<std::string> kMuni = {Header("MUNI.PAT", 4, 16, 3),
                                        Item("AREA", 4, 1, 12, 3, 60, 1),
                                        Item("PERIMETER", 4, 5, 12, 3, 60, 2),
                                        Item("MUNI#", 4, 9, 5, -1, 50, 3),
                                        Item("MUNI-ID", 4, 13, 5, -1, 50, 4),
                                        "-1.6005000E+05 0.0000000E+00          1          0",
                                        " 8.0025000E+04 1.6990741E+03         10      10000",
                                        " 8.0025000E+04 1.6990741E+03          3          2"};

TEST(InfoTables, ALineThatReadsAsAHeaderIsARecordWhileTheCountLasts) {
    Table looks;
    ASSERT_TRUE(infotables::ParseHeader(kMuni[6], &looks));
    std::vector<std::string> lines = kMuni;
    lines.push_back("EOI");
    Read read = Feed(lines);
    ASSERT_TRUE(read.faults.empty()) << read.faults[0];
    ASSERT_EQ(read.tables.size(), 1u);
    const Table& t = read.tables[0];
    ASSERT_EQ(t.values.size(), 12u);
    EXPECT_EQ(t.At(1, 0).real, 80025.0);
    EXPECT_EQ(t.At(1, 2).text, "10");
    EXPECT_EQ(t.At(1, 3).text, "10000");
    EXPECT_EQ(t.At(2, 3).text, "2");
}

// The header promises 3 items in 5 definitions: the last two redefine the
// bytes of STATE and COUNTY, and records print nothing for them. NAME takes
// the record into a second line of 5 characters.
TEST(InfoTables, RedefinedItemsAreReadButAreNoColumns) {
    std::vector<std::string> lines = {Header("CNTY.PAT", 3, 85, 2, 5),
                                      Item("NAME", 80, 1, 80, -1, 20, 1),
                                      Item("STATE", 2, 81, 2, -1, 20, 2),
                                      Item("COUNTY", 3, 83, 3, -1, 20, 3),
                                      Item("FULLCODE", 5, 81, 5, -1, 20, -1),
                                      Item("FULLSTCO", 5, 81, 5, -1, 30, -1)};
    Append(&lines, Fold("Alamance" + std::string(72, ' ') + "37001"));
    Append(&lines, Fold("Alexander" + std::string(71, ' ') + "37003"));
    lines.push_back("EOI");
    Read read = Feed(lines);
    ASSERT_TRUE(read.faults.empty()) << read.faults[0];
    ASSERT_EQ(read.tables.size(), 1u);
    const Table& t = read.tables[0];
    std::vector<std::string> items, redefined;
    for (const infotables::Item& item : t.items) items.push_back(item.name);
    for (const infotables::Item& item : t.redefined) redefined.push_back(item.name);
    EXPECT_EQ(items, (std::vector<std::string>{"NAME", "STATE", "COUNTY"}));
    EXPECT_EQ(redefined, (std::vector<std::string>{"FULLCODE", "FULLSTCO"}));
    ASSERT_EQ(t.values.size(), 6u);
    EXPECT_EQ(t.At(1, 0).text, "Alexander");
    EXPECT_EQ(t.At(1, 2).text, "003");
}

struct FaultCase {
    const char* name;
    std::vector<std::string> lines;
    bool finish;                     // the file ends without EOI
    std::vector<std::string> kept;   // the names of the tables that parse
    std::string fault;               // what the one sentence says, "" for none
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
    Append(&a, b);
    return a;
}

const std::vector<std::string> kTic = {Header("C.TIC", 1, 4, 2), Item("IDTIC", 4, 1, 5, -1, 50, 1), "          1",
                                       "          2"};

class InfoTableFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InfoTableFaults, LeaveOutOnlyTheTableThatDoesNotParse) {
    const FaultCase& c = GetParam();
    Read read = Feed(c.lines, c.finish);
    std::vector<std::string> kept;
    for (const Table& t : read.tables) kept.push_back(t.name);
    EXPECT_EQ(kept, c.kept);
    if (c.fault.empty()) {
        EXPECT_TRUE(read.faults.empty()) << read.faults[0];
        return;
    }
    ASSERT_EQ(read.faults.size(), 1u);
    EXPECT_NE(read.faults[0].find(c.fault), std::string::npos) << read.faults[0];
    EXPECT_EQ(read.faults[0].compare(0, 7, "t.e00: "), 0) << read.faults[0];
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InfoTableFaults,
    ::testing::Values(
        FaultCase{"EmptyTable", Then({Header("C.AAT", 1, 4, 0), Item("ID", 4, 1, 5, -1, 50, 1)}, Then(kTic, {"EOI"})),
                  false, {"C.AAT", "C.TIC"}, ""},
        FaultCase{"CountPromisesMoreThanFollowBeforeTheNextTable",
                  Then({Header("C.AAT", 1, 4, 3), Item("ID", 4, 1, 5, -1, 50, 1), "          1"},
                       Then(kTic, {"EOI"})),
                  false, {"C.TIC"}, "line 5: the header promises 3 records, but 1 follow"},
        FaultCase{"CountPromisesMoreThanFollowBeforeEoi",
                  Then(EveryType(2, 5), {"EOI"}), false, {}, "the header promises 5 records, but 2 follow"},
        // The header's line fits the first line of a record; the definition after it cannot be the second.
        FaultCase{"CountPromisesMoreThanFollowBeforeAHeaderThatFitsALine", Then(EveryType(2, 5), Then(kTic, {"EOI"})),
                  false, {"C.TIC"}, "line 15: the header promises 5 records, but 2 follow"},
        // A lookup table's header with spaces where XX stands.
        FaultCase{"CountPromisesMoreThanFollowBeforeAHeaderWithoutXX",
                  Then({Header("C.AAT", 1, 4, 3), Item("ID", 4, 1, 5, -1, 50, 1), "          1",
                        "C.PCODE                              1   1   4         1", Item("ID", 4, 1, 5, -1, 50, 1),
                        "          7"},
                       {"EOI"}),
                  false, {"C.PCODE"}, "line 5: the header promises 3 records, but 1 follow"},
        // A table cut in the middle of a record: the next one is found in the record's lines.
        FaultCase{"RecordCutShortByTheNextTable",
                  Then([] { auto l = EveryType(1, 1); l.pop_back(); return l; }(), Then(kTic, {"EOI"})), false,
                  {"C.TIC"}, "line 12: the line holds 56 characters where the record has room for 14"},
        FaultCase{"RedefinitionsPastTheItemCount",
                  Then({Header("C.AAT", 1, 4, 1, 2), Item("ID", 4, 1, 5, -1, 50, 1), Item("HIGH", 2, 1, 2, -1, 20, 2),
                        "          1"},
                       Then(kTic, {"EOI"})),
                  false, {"C.AAT", "C.TIC"}, ""},
        FaultCase{"RedefinitionAmongTheItems",
                  Then({Header("C.AAT", 2, 8, 1, 3), Item("ID", 4, 1, 5, -1, 50, 1), Item("HIGH", 2, 1, 2, -1, 20, -1),
                        Item("CODE", 4, 5, 5, -1, 50, 2), "          1          2"},
                       Then(kTic, {"EOI"})),
                  false, {"C.AAT", "C.TIC"}, ""},
        FaultCase{"FewerItemsThanTheHeaderPromises",
                  Then({Header("C.AAT", 2, 8, 1), Item("ID", 4, 1, 5, -1, 50, 1), Item("HIGH", 2, 1, 2, -1, 20, -1),
                        "          1"},
                       Then(kTic, {"EOI"})),
                  false, {"C.TIC"}, "line 4: the header promises 2 items, but 1 of its 2 definitions are items"},
        // A definition cut short before its number is no redefinition.
        FaultCase{"DefinitionWithoutItsNumber",
                  Then({Header("C.AAT", 1, 4, 1), Item("ID", 4, 1, 5, -1, 50, 1).substr(0, 43), "          1"},
                       Then(kTic, {"EOI"})),
                  false, {"C.AAT", "C.TIC"}, ""},
        FaultCase{"CountPromisesFewerThanFollow",
                  Then({Header("C.AAT", 1, 4, 1), Item("ID", 4, 1, 5, -1, 50, 1), "          1", "          2"},
                       Then(kTic, {"EOI"})),
                  false, {"C.AAT", "C.TIC"}, "line 5: neither a table header"},
        FaultCase{"TruncatedInTheItems", {Header("C.AAT", 2, 8, 1), Item("ID", 4, 1, 5, -1, 50, 1)}, true, {},
                  "the INFO tables end before this table does"},
        FaultCase{"TruncatedBetweenRecords", EveryType(2, 3), true, {}, "end before this table does"},
        FaultCase{"TruncatedHalfWayThroughARecord",
                  [] { auto l = EveryType(2, 2); l.pop_back(); return l; }(), true, {},
                  "end before this table does"},
        FaultCase{"ItemBeyondTheRecordLength",
                  Then({Header("C.AAT", 1, 4, 1), Item("ID", 8, 1, 8, -1, 20, 1), "       1"},
                       Then(kTic, {"EOI"})),
                  false, {"C.TIC"}, "the item ID lies outside the record of 4 bytes"},
        FaultCase{"LineLongerThanTheRecordLeaves",
                  Then({Header("C.AAT", 1, 4, 1), Item("ID", 4, 1, 5, -1, 50, 1), "          1   2"},
                       Then(kTic, {"EOI"})),
                  false, {"C.TIC"}, "the line holds 15 characters where the record has room for 11"},
        FaultCase{"ValueThatIsNotItsType",
                  Then({Header("C.AAT", 1, 4, 1), Item("ID", 4, 1, 5, -1, 50, 1), "        1x2"},
                       Then(kTic, {"EOI"})),
                  false, {"C.TIC"}, "record 1 gives the binary integer item ID the value '1x2'"},
        FaultCase{"WidthNoExportPrints",
                  Then({Header("C.AAT", 1, 3, 1), Item("ID", 3, 1, 5, -1, 50, 1), "          1"},
                       Then(kTic, {"EOI"})),
                  false, {"C.TIC"}, "a binary integer of width 3"},
        FaultCase{"NotAHeader", Then({"this is no table"}, Then(kTic, {"EOI"})), false, {"C.TIC"},
                  "line 2: neither a table header"},
        // The table stays; only the value goes.
        FaultCase{"DateNoCalendarHas",
                  Then({Header("C.AAT", 1, 8, 1), Item("WHEN", 8, 1, 8, -1, 10, 1), "20230231"},
                       Then(kTic, {"EOI"})),
                  false, {"C.AAT", "C.TIC"},
                  "t.e00: the table C.AAT, line 4: record 1 gives the date item WHEN the value '20230231', which is "
                  "no day of the calendar; written as null"}));

// Dates of the right form are checked against the calendar, leap years included.
TEST(InfoTables, DatesNoCalendarHasAreNull) {
    infotables::Item when;
    when.type = infotables::TYPE_DATE;
    when.width = 8;
    const struct {
        const char* text;
        const char* iso;   // null: the value is Null, with a doubt
    } cases[] = {{"20240229", "2024-02-29"}, {"20000229", "2000-02-29"}, {"20231231", "2023-12-31"},
                 {"20230229", nullptr},      {"19000229", nullptr},      {"20230431", nullptr},
                 {"20230231", nullptr}};
    for (const auto& c : cases) {
        Value value;
        std::string doubt;
        ASSERT_TRUE(infotables::ParseValue(when, c.text, &value, &doubt)) << c.text;
        if (c.iso) {
            EXPECT_EQ(value.kind, Value::String) << c.text;
            EXPECT_EQ(value.text, c.iso);
            EXPECT_EQ(doubt, "") << c.text;
        } else {
            EXPECT_EQ(value.kind, Value::Null) << c.text;
            EXPECT_EQ(doubt, "which is no day of the calendar") << c.text;
        }
    }
}

}  // namespace
