#include "infotables.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace infotables {

namespace {

// Exports fold every record into lines of this many characters.
const size_t kLineChars = 80;

std::string Trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;
    return text.substr(begin, end - begin);
}

std::string WithoutTrailingSpaces(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    return text.substr(0, end);
}

// A whole number in text, spaces around it allowed.
bool ParseWhole(const std::string& text, long* value) {
    std::string t = Trimmed(text);
    if (t.empty()) return false;
    const char* begin = t.data();
    if (*begin == '+') ++begin;
    std::from_chars_result r = std::from_chars(begin, t.data() + t.size(), *value);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// The columns [begin, begin + width) of a fixed-width line as a whole number.
bool Column(const std::string& line, size_t begin, size_t width, long* value) {
    if (line.size() <= begin) return false;
    return ParseWhole(line.substr(begin, width), value);
}

bool FitsInt(long value) { return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max(); }

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// What the item's printed text takes in an export's record; 0 when the
// type and width make no item an export writes.
size_t PrintedWidth(int type, int width, bool doublePrecision) {
    switch (type) {
    case TYPE_DATE:
    case TYPE_CHARACTER:
    case TYPE_INTEGER:
        return width > 0 ? static_cast<size_t>(width) : 0;
    case TYPE_NUMBER:
        return doublePrecision ? 24 : 14;
    case TYPE_BINARY_INT:
        return width == 4 ? 11 : width == 2 ? 6 : 0;
    case TYPE_BINARY_REAL:
        return width == 4 ? 14 : width == 8 ? 24 : 0;
    default:
        return 0;
    }
}

std::string TypeName(int type) {
    switch (type) {
    case TYPE_DATE: return "date";
    case TYPE_CHARACTER: return "character";
    case TYPE_INTEGER: return "integer";
    case TYPE_NUMBER: return "number";
    case TYPE_BINARY_INT: return "binary integer";
    case TYPE_BINARY_REAL: return "binary real";
    default: return "type " + std::to_string(type);
    }
}

bool IsEndLine(const std::string& line) { return IsClosingLine(line, "EOI"); }

}  // namespace

bool IsClosingLine(const std::string& line, const char* word) {
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line.compare(at, std::char_traits<char>::length(word), word) != 0) return false;
    at += std::char_traits<char>::length(word);
    return line.find_first_not_of(" \t", at) == std::string::npos;
}

bool ParseHeader(const std::string& line, Table* table) {
    long items = 0, definitions = 0, length = 0, records = 0;
    if (line.size() < 47 || !Column(line, 34, 4, &items) || !Column(line, 42, 4, &length) ||
        !ParseWhole(line.substr(46), &records))
        return false;
    if (items < 0 || length < 0 || records < 0 || !FitsInt(items) || !FitsInt(length)) return false;
    // The definition lines, redefinitions included; a count that is not
    // there or is less than the items' means one line per item.
    if (!Column(line, 38, 4, &definitions) || definitions < items || !FitsInt(definitions)) definitions = items;
    std::string name = Trimmed(line.substr(0, 32));
    if (name.empty()) return false;
    *table = Table{};
    table->name = name;
    table->itemCount = static_cast<int>(items);
    table->definitionCount = static_cast<int>(definitions);
    table->recordLength = static_cast<int>(length);
    table->recordCount = records;
    return true;
}

bool ParseItem(const std::string& line, bool doublePrecision, Item* item) {
    long width = 0, position = 0, outputWidth = 0, decimals = 0, type = 0;
    // Some writers put the position one column further right, leaving these blank.
    bool positionShifted = line.size() > 25 && line.compare(21, 4, "    ") == 0;
    if (line.size() < 37 || !Column(line, 16, 3, &width) ||
        !Column(line, 21, positionShifted ? 5 : 4, &position) || !Column(line, 28, 4, &outputWidth) || !Column(line, 32, 2, &decimals) || !Column(line, 34, 3, &type))
        return false;
    *item = Item{};
    item->name = Trimmed(line.substr(0, 16));
    item->width = static_cast<int>(width);
    item->position = static_cast<int>(position);
    item->outputWidth = static_cast<int>(outputWidth);
    item->decimals = static_cast<int>(decimals);
    item->type = static_cast<int>(type / 10);
    item->printedWidth = PrintedWidth(item->type, item->width, doublePrecision);
    // The item's number ends the line, before its closing '-', past the
    // columns of the flags (a line cut short there gives none).
    std::string tail = WithoutTrailingSpaces(line);
    if (!tail.empty() && tail.back() == '-') tail.pop_back();
    const size_t numberAt = tail.find_last_of(' ') + 1;
    long number = 0;
    if (numberAt >= 49 && ParseWhole(tail.substr(numberAt), &number) && FitsInt(number))
        item->number = static_cast<int>(number);
    return !item->name.empty();
}

namespace {

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool ParseValue(const Item& item, const std::string& text, Value* value, std::string* doubt) {
    *value = Value{};
    switch (item.type) {
    case TYPE_CHARACTER:
        value->kind = Value::String;
        value->text = WithoutTrailingSpaces(text);
        return true;
    case TYPE_DATE: {
        std::string t = Trimmed(text);
        if (t.empty() || t == "0" || t == "00000000") return true;   // no date
        if (t.size() != 8 || !AllDigits(t)) return false;
        int year = std::stoi(t.substr(0, 4)), month = std::stoi(t.substr(4, 2)), day = std::stoi(t.substr(6, 2));
        if (month < 1 || month > 12 || day < 1 || day > 31) return false;
        // A date of the right form that no calendar has: null, never a day
        // that is not there ("2023-02-31").
        if (day > DaysInMonth(year, month)) {
            if (doubt) *doubt = "which is no day of the calendar";
            return true;
        }
        value->kind = Value::String;
        value->text = t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2);
        return true;
    }
    case TYPE_INTEGER:
    case TYPE_BINARY_INT: {
        std::string t = Trimmed(text);
        if (t.empty()) return true;
        bool negative = t[0] == '-';
        std::string digits = (t[0] == '-' || t[0] == '+') ? t.substr(1) : t;
        if (!AllDigits(digits)) return false;
        size_t first = digits.find_first_not_of('0');
        digits = first == std::string::npos ? "0" : digits.substr(first);
        value->kind = Value::Integer;
        value->text = (negative && digits != "0" ? "-" : "") + digits;
        return true;
    }
    case TYPE_NUMBER:
    case TYPE_BINARY_REAL: {
        std::string t = Trimmed(text);
        if (t.empty()) return true;
        const char* begin = t.data();
        const char* end = t.data() + t.size();
        if (*begin == '+') ++begin;
        double real = 0;
        // from_chars reads the C locale's way whatever the process's locale.
        std::from_chars_result r = std::from_chars(begin, end, real);
        if (r.ec != std::errc() || r.ptr != end) return false;
        if (!std::isfinite(real)) return true;   // no number JSON can carry
        value->kind = Value::Real;
        value->real = real;
        return true;
    }
    default:
        return false;
    }
}

const Table* FindTable(const std::vector<Table>& tables, const std::string& suffix) {
    for (const Table& table : tables) {
        if (table.name.size() < suffix.size()) continue;
        bool same = true;
        for (size_t i = 0; i < suffix.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(table.name[table.name.size() - suffix.size() + i])) ==
                   std::toupper(static_cast<unsigned char>(suffix[i]));
        if (same) return &table;
    }
    return nullptr;
}

SectionReader::SectionReader(const std::string& fileName, int precision)
    : fileName_(fileName), doublePrecision_(precision == 3) {}

std::string SectionReader::Sentence(const std::string& what, long lineNumber) const {
    std::string table = state_ == State::Header ? "" : "the table " + table_.name + ", ";
    return fileName_ + ": " + table + "line " + std::to_string(lineNumber) + ": " + what +
           "; its features are written without these attributes";
}

void SectionReader::Fail(const std::string& what, long lineNumber) {
    faults_.push_back(Sentence(what, lineNumber));
    table_ = Table{};
    state_ = State::Skip;
}

bool SectionReader::StartTable(const std::string& line, long lineNumber) {
    headerLine_ = lineNumber;
    if (!ParseHeader(line, &table_)) {
        state_ = State::Header;
        Fail("neither a table header nor the end of the INFO tables", lineNumber);
        return true;
    }
    recordsRead_ = 0;
    definitionsRead_ = 0;
    state_ = State::Items;
    if (table_.definitionCount == 0) return EndItems(lineNumber);
    return true;
}

bool SectionReader::AddItem(const std::string& line, long lineNumber) {
    Item item;
    if (!ParseItem(line, doublePrecision_, &item)) {
        Fail("not an item definition", lineNumber);
        return true;
    }
    ++definitionsRead_;
    // A redefinition names bytes other items hold (a code and its parts);
    // records print nothing for it, so its width and place are not checked.
    if (item.number == -1 || table_.items.size() == static_cast<size_t>(table_.itemCount)) {
        table_.redefined.push_back(item);
    } else if (item.printedWidth == 0) {
        Fail("the item " + item.name + " is a " + TypeName(item.type) + " of width " + std::to_string(item.width) +
                 ", which no export prints",
             lineNumber);
        return true;
    } else if (item.position < 1 || item.width < 1 ||
               static_cast<long>(item.position) + item.width - 1 > static_cast<long>(table_.recordLength)) {
        Fail("the item " + item.name + " lies outside the record of " + std::to_string(table_.recordLength) +
                 " bytes",
             lineNumber);
        return true;
    } else {
        table_.items.push_back(item);
    }
    if (definitionsRead_ < table_.definitionCount) return true;
    if (table_.items.size() < static_cast<size_t>(table_.itemCount)) {
        Fail("the header promises " + std::to_string(table_.itemCount) + " items, but " +
                 std::to_string(table_.items.size()) + " of its " + std::to_string(table_.definitionCount) +
                 " definitions are items of their own",
             lineNumber);
        return true;
    }
    return EndItems(lineNumber);
}

bool SectionReader::EndItems(long) {
    recordChars_ = 0;
    for (const Item& item : table_.items) recordChars_ += item.printedWidth;
    recordLines_ = recordChars_ == 0 ? 1 : (recordChars_ + kLineChars - 1) / kLineChars;
    record_.clear();
    pending_.clear();
    if (table_.recordCount == 0) {
        tables_.push_back(std::move(table_));
        table_ = Table{};
        state_ = State::Header;
        return true;
    }
    state_ = State::Records;
    return true;
}

// A table has the records its header promises, and a line that can be one
// of them is one, however much it looks like a table header: a record line
// of four-byte numbers (" 3.4552072E+07 2.5904603E+04         10      46095")
// reads as one, and a header may hold spaces where others write XX. So the
// records end at their count, and before it only where the record a line
// starts cannot be read: one of its lines is longer than the room the record
// leaves there, one of its items does not read as its type, or the section
// ends inside it. If that record's first line reads as a header, the count
// promised more records than there are and the next table starts there;
// else the record is broken. Either way its lines are read again as what
// follows a table that was left out, so that a header among them is found.
bool SectionReader::AddRecordLine(const std::string& line, long lineNumber) {
    if (IsEndLine(line)) {
        if (pending_.empty()) {
            Fail("the header promises " + std::to_string(table_.recordCount) + " records, but " +
                     std::to_string(recordsRead_) + " follow",
                 lineNumber);
            state_ = State::Done;
            return false;
        }
        pending_.emplace_back(line, lineNumber);
        return NotARecord("the INFO tables end in the middle of record " + std::to_string(recordsRead_ + 1),
                          lineNumber);
    }
    const size_t taken = pending_.size();
    pending_.emplace_back(line, lineNumber);
    size_t lineChars = taken + 1 < recordLines_ ? kLineChars : recordChars_ - taken * kLineChars;
    if (recordChars_ == 0) lineChars = 0;
    // Exports drop the spaces that end a line; they are the items' padding.
    std::string text = WithoutTrailingSpaces(line);
    if (text.size() > lineChars)
        return NotARecord("the line holds " + std::to_string(text.size()) +
                              " characters where the record has room for " + std::to_string(lineChars),
                          lineNumber);
    record_ += text;
    record_.append(lineChars - text.size(), ' ');
    if (pending_.size() < recordLines_) return true;

    size_t at = 0;
    std::vector<Value> values;
    std::vector<std::string> doubts;
    for (const Item& item : table_.items) {
        Value value;
        std::string doubt;
        std::string field = record_.substr(at, item.printedWidth);
        if (!ParseValue(item, field, &value, &doubt))
            return NotARecord("record " + std::to_string(recordsRead_ + 1) + " gives the " + TypeName(item.type) +
                                  " item " + item.name + " the value '" + Trimmed(field) + "'",
                              lineNumber);
        if (!doubt.empty())
            doubts.push_back(fileName_ + ": the table " + table_.name + ", line " + std::to_string(lineNumber) +
                             ": record " + std::to_string(recordsRead_ + 1) + " gives the " + TypeName(item.type) +
                             " item " + item.name + " the value '" + Trimmed(field) + "', " + doubt +
                             "; written as null");
        values.push_back(std::move(value));
        at += item.printedWidth;
    }
    for (Value& value : values) table_.values.push_back(std::move(value));
    faults_.insert(faults_.end(), doubts.begin(), doubts.end());
    record_.clear();
    pending_.clear();
    if (++recordsRead_ == table_.recordCount) {
        tables_.push_back(std::move(table_));
        table_ = Table{};
        state_ = State::Header;
    }
    return true;
}

bool SectionReader::NotARecord(const std::string& what, long lineNumber) {
    std::vector<std::pair<std::string, long>> lines;
    lines.swap(pending_);
    record_.clear();
    Table next;
    if (ParseHeader(lines[0].first, &next))
        Fail("the header promises " + std::to_string(table_.recordCount) + " records, but " +
                 std::to_string(recordsRead_) + " follow",
             lines[0].second);
    else
        Fail(what, lineNumber);
    bool open = true;
    for (size_t i = 0; i < lines.size() && open; ++i) open = Line(lines[i].first, lines[i].second);
    return open;
}

bool SectionReader::Line(const std::string& line, long lineNumber) {
    switch (state_) {
    case State::Done:
        return false;
    case State::Header:
        if (IsEndLine(line)) {
            state_ = State::Done;
            return false;
        }
        return StartTable(line, lineNumber);
    case State::Items:
        if (IsEndLine(line)) {
            Finish(lineNumber);
            return false;
        }
        return AddItem(line, lineNumber);
    case State::Records:
        return AddRecordLine(line, lineNumber);
    case State::Skip: {
        // After a fault, the next table starts at the next line that reads as a header.
        if (IsEndLine(line)) {
            state_ = State::Done;
            return false;
        }
        Table next;
        if (ParseHeader(line, &next)) return StartTable(line, lineNumber);
        return true;
    }
    }
    return true;
}

const char kCutShort[] = "the INFO tables end before this table does";

std::string SectionReader::FinishFault(long lineNumber) const {
    if (state_ != State::Items && state_ != State::Records) return std::string();
    return Sentence(kCutShort, lineNumber);
}

void SectionReader::Finish(long lineNumber) {
    if (state_ == State::Items || state_ == State::Records) Fail(kCutShort, lineNumber);
    state_ = State::Done;
}

}  // namespace infotables
