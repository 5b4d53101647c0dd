// The INFO tables of an export's IFO section: for each table a header line
// (name, item count, definition count, record length, record count), one
// line per item definition, then the records, each the items' printed text
// run together and folded into lines of 80 characters. Definitions past the
// item count, or numbered -1, redefine bytes of other items: they print
// nothing in the records.
#ifndef INFOTABLES_H
#define INFOTABLES_H

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

namespace infotables {

// The item types INFO stores, as the tens of the type code in the definition.
enum ItemType {
    TYPE_DATE = 1,        // printed YYYYMMDD
    TYPE_CHARACTER = 2,
    TYPE_INTEGER = 3,     // an integer printed as text at the item's width
    TYPE_NUMBER = 4,      // a decimal number stored as text; printed as a real
    TYPE_BINARY_INT = 5,  // 2 or 4 bytes
    TYPE_BINARY_REAL = 6, // 4 or 8 bytes
};

struct Item {
    std::string name;
    int width = 0;          // bytes in the INFO record
    int position = 0;       // 1-based byte of the INFO record
    int outputWidth = 0;
    int decimals = -1;
    int type = 0;           // an ItemType
    size_t printedWidth = 0;  // characters the item takes in the export's record text
    int number = 0;         // in its table; -1 for a redefinition, 0 when the line does not say
};

struct Value {
    enum Kind { Null, String, Integer, Real };
    Kind kind = Null;
    std::string text;   // String: the characters; Integer: sign and digits, no leading zeros
    double real = 0;    // Real
};

struct Table {
    std::string name;
    int itemCount = 0;
    int definitionCount = 0;   // definition lines, redefinitions included; at least itemCount
    int recordLength = 0;
    long recordCount = 0;
    std::vector<Item> items;       // itemCount of them, in record order
    std::vector<Item> redefined;   // read, but no columns of their own
    // recordCount * items.size() values, record by record.
    std::vector<Value> values;
    const Value& At(size_t record, size_t item) const { return values[record * items.size() + item]; }
};

// Fed the lines of an IFO section one by one, from the line after "IFO  n"
// on. Tables that parse are kept; each one that does not is left out and
// told in one sentence naming the file, the table and the line.
class SectionReader {
public:
    // precision: the number on the IFO line (3 for double precision).
    SectionReader(const std::string& fileName, int precision);
    // False once the section's EOI line has been read.
    bool Line(const std::string& line, long lineNumber);
    // The file ended (or the next section began) without EOI.
    void Finish(long lineNumber);
    // The sentence Finish(lineNumber) would add to the faults now, empty
    // when none: for a section that may turn out to have ended at that line.
    std::string FinishFault(long lineNumber) const;

    std::vector<Table>& tables() { return tables_; }
    const std::vector<std::string>& faults() const { return faults_; }

private:
    enum class State { Header, Items, Records, Skip, Done };
    void Fail(const std::string& what, long lineNumber);
    std::string Sentence(const std::string& what, long lineNumber) const;
    bool StartTable(const std::string& line, long lineNumber);
    bool AddItem(const std::string& line, long lineNumber);
    bool EndItems(long lineNumber);
    bool AddRecordLine(const std::string& line, long lineNumber);
    bool NotARecord(const std::string& what, long lineNumber);

    std::string fileName_;
    bool doublePrecision_;
    State state_ = State::Header;
    Table table_;
    size_t recordChars_ = 0;    // printed characters of one record
    size_t recordLines_ = 0;    // lines one record is folded into
    std::string record_;        // the current record's text so far
    // The lines of the current record as they came, read again if they
    // turn out to be no record of this table.
    std::vector<std::pair<std::string, long>> pending_;
    int definitionsRead_ = 0;
    long recordsRead_ = 0;
    long headerLine_ = 0;
    std::vector<Table> tables_;
    std::vector<std::string> faults_;
};

// Whether line closes a section of the export: its word (EOI for the IFO
// section) after leading spaces, nothing but spaces or tabs after it.
bool IsClosingLine(const std::string& line, const char* word);

// Header and item definition lines, also for tests and diagnostics.
bool ParseHeader(const std::string& line, Table* table);
bool ParseItem(const std::string& line, bool doublePrecision, Item* item);
// The typed value of one item's printed text; false when it does not read
// as its type. Text of the right form that names no value of its type (the
// date 20230231) gives Null, and the reason in *doubt when it is given.
bool ParseValue(const Item& item, const std::string& text, Value* value, std::string* doubt = nullptr);

// The first table whose name ends in suffix (".PAT", ".AAT"), ignoring case; null when none.
const Table* FindTable(const std::vector<Table>& tables, const std::string& suffix);

}  // namespace infotables

#endif
