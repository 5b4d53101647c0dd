#include "coverage/text_scan.h"

#include <stddef.h>

#include "coverage/line_facts.h"
#include "coverage/record_fields.h"
#include "write/json_text.h"

namespace e00view {

enum class TextReader { None, Ifo, Projection, Subclassed, Plain };

// A section that holds text, read to a closing line of its own; TXT, whose
// records carry text too, closes with its end-of-section record instead (a
// null closing line).
struct TextSection {
    const char* keyword;
    const char* closing;
    TextReader reader;
};

namespace {

const TextSection kTextSections[] = {
    {"IFO", "EOI", TextReader::Ifo},
    {"LOG", "EOL", TextReader::None},
    {"PRJ", "EOP", TextReader::Projection},
    {"SIN", "EOX", TextReader::None},
    {"TX6", "JABBERWOCKY", TextReader::Subclassed},
    {"TX7", "JABBERWOCKY", TextReader::Subclassed},
    {"RXP", "JABBERWOCKY", TextReader::None},
    {"RPL", "JABBERWOCKY", TextReader::None},
    {"TXT", nullptr, TextReader::Plain},
};

// A PRJ section after the first, read to its end and passed over: the
// first is the one read, as GDAL reads it.
const TextSection kSecondProjection = {"PRJ", "EOP", TextReader::None};

const TextSection* TextSectionOf(const std::string& keyword) {
    for (const TextSection& section : kTextSections)
        if (keyword == section.keyword) return &section;
    return nullptr;
}

bool IsRecordSection(const std::string& keyword) { return keyword == "ARC" || keyword == "LAB" || keyword == "PAL"; }

// Exports write a section's keyword line as the keyword (three capitals or
// digits and a space), more spaces, its precision 2 or 3, and nothing after
// it but spaces or the tabs some transfers leave. The line's keyword, "" for
// every other line: annotation text, INFO data and log lines that merely
// begin with a keyword start nothing.
std::string SectionKeyword(const std::string& line, bool* doublePrecision) {
    const size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line.size() - at < 5) return std::string();
    for (size_t i = at; i < at + 3; ++i)
        if (!((line[i] >= 'A' && line[i] <= 'Z') || (line[i] >= '0' && line[i] <= '9'))) return std::string();
    if (line[at + 3] != ' ') return std::string();
    const size_t precision = line.find_first_not_of(' ', at + 4);
    if (precision == std::string::npos || (line[precision] != '2' && line[precision] != '3')) return std::string();
    if (line.find_first_not_of(" \t", precision + 1) != std::string::npos) return std::string();
    *doublePrecision = line[precision] == '3';
    return line.substr(at, 3);
}

// An end-of-section record: -1 and then zeros only, in whatever number and
// form ("-1 0 0 0 0 0 0", "-1 0 0.0000000E+00").
bool IsEndRecordLine(const std::string& line) {
    const size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line.size() - at < 4 || line.compare(at, 3, "-1 ") != 0) return false;
    bool zero = false;
    for (size_t i = at + 2; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '0')
            zero = true;
        else if (c != ' ' && c != '.' && c != 'E' && c != '+' && c != '-')
            return false;
    }
    return zero;
}

bool Closes(const TextSection& section, const std::string& line) {
    return section.closing ? infotables::IsClosingLine(line, section.closing) : IsEndRecordLine(line);
}

std::string WithoutTrailingSpaces(const std::string& text) {
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Exports write no line longer than this, in any section; the spaces and
// tabs transfers add at a line's end are not counted.
const size_t kExportLineChars = 80;

size_t TextLength(const std::string& line) {
    const size_t end = line.find_last_not_of(" \t");
    return end == std::string::npos ? 0 : end + 1;
}

// Blank lines and the DOS end bytes transfers add hold nothing.
bool HoldsText(const std::string& line) { return line.find_first_not_of(" \t\x1a") != std::string::npos; }

// The sections exports write. A keyword line of any other is a damaged
// one ("XRC  2"), and a lost line break can run one of these into the
// line before.
const char* const kExportKeywords[] = {"ARC", "CNT", "LAB", "PAL", "TOL", "TX6", "TX7", "TXT", "SIN", "LOG",
                                       "PRJ", "IFO", "RXP", "RPL", "GRD", "TIC", "BND", "LNK"};

bool IsExportKeyword(const std::string& keyword) {
    for (const char* known : kExportKeywords)
        if (keyword == known) return true;
    return false;
}

// The keyword of a keyword line that stands behind other text on the line,
// as when the line break before it was lost ("         0LAB  2"); "" when
// there is none. Only the sections exports write count, so that the digits
// of a record never read as one.
std::string JoinedKeyword(const std::string& line) {
    const size_t last = line.find_last_not_of(" \t");
    if (last == std::string::npos || (line[last] != '2' && line[last] != '3')) return std::string();
    for (size_t at = 1; at + 5 <= line.size(); ++at) {
        if (line[at] < 'A' || line[at] > 'Z' || line[at + 3] != ' ') continue;
        bool doublePrecision = false;
        const std::string keyword = SectionKeyword(line.substr(at), &doublePrecision);
        if (IsExportKeyword(keyword)) return keyword;
    }
    return std::string();
}

// A section's closing line with no section open closes nothing and holds
// nothing either, as when an empty section's keyword line was lost.
bool IsClosingWord(const std::string& line) {
    for (const TextSection& section : kTextSections)
        if (section.closing && infotables::IsClosingLine(line, section.closing)) return true;
    return infotables::IsClosingLine(line, "EOG");
}

}  // namespace

std::string DamageSentence(const std::string& name, const std::vector<MalformedRecord>& malformed) {
    if (malformed.empty()) return std::string();
    auto lines = [](long n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); };
    const MalformedRecord& first = malformed.front();
    const std::string quoted = " (\"" + Printable(first.text) + "\")";
    const std::string after = first.linesLost > 0 ? " the " + lines(first.linesLost) + " after it" : "";
    std::string sentence = name + ", line " + std::to_string(first.line) + ": ";
    switch (first.kind) {
    case Damage::Record:
        sentence += "a malformed " + first.section + " record" + quoted + ", which the filter leaves out";
        if (!after.empty()) sentence += " with" + after + " to the next section";
        break;
    case Damage::Outside:
        sentence += "a line outside any section" + quoted + ", which the filter passes over";
        if (!after.empty()) sentence += " with" + after + " to the next section";
        break;
    case Damage::Joined:
        sentence += "a line that runs the " + first.keyword + " keyword line into the one before it" + quoted +
                    ", so that no " + first.keyword + " section starts there";
        if (!after.empty()) sentence += "; the filter passes over" + after + " to the next section";
        break;
    case Damage::Long:
        sentence += "a line of " + std::to_string(first.length) + " characters" + quoted +
                    ", where exports write at most 80: two lines run together";
        break;
    case Damage::Unclosed:
        sentence += "the " + first.section + " section" + quoted + " runs to the end of the file without its " +
                    (first.keyword.empty() ? std::string("end-of-section record") : first.keyword + " line");
        if (!after.empty()) sentence += ", and takes in" + after;
        break;
    case Damage::Annotation:
        sentence += "a " + first.section + " text cut short" + quoted + ", which the annotation layer leaves out";
        if (!after.empty()) sentence += " with" + after + " to the end of its section";
        break;
    }
    if (malformed.size() > 1) {
        const DamageReport all = ReportDamage(malformed);
        sentence += "; " + std::to_string(malformed.size()) +
                    (all.recordsOnly ? " malformed records" : " damaged places") + " in all, " +
                    lines(all.linesLost) + " lost";
    }
    return sentence;
}

DamageReport ReportDamage(const std::vector<MalformedRecord>& malformed) {
    DamageReport report;
    report.records = static_cast<long>(malformed.size());
    for (const MalformedRecord& record : malformed) {
        report.linesLost += 1 + record.linesLost;
        report.recordsOnly = report.recordsOnly && record.kind == Damage::Record;
    }
    if (!malformed.empty()) {
        report.firstLine = malformed[0].line;
        report.firstSection = malformed[0].section;
        report.firstText = malformed[0].text;
    }
    return report;
}

TextScanner::TextScanner(const std::string& name, TextScan* scan) : name_(name), scan_(scan) {}

TextScanner::~TextScanner() = default;

void TextScanner::Line(const std::string& line, uint64_t start) {
    std::string section;
    switch (state_) {
    case State::Arc: section = "ARC"; break;
    case State::Lab: section = "LAB"; break;
    case State::Pal: section = "PAL"; break;
    case State::Text: section = text_->keyword; break;
    case State::Other: section = passing_; break;
    default: break;
    }
    const bool grid = state_ == State::Grid;
    Read(line, start);
    // Longer than exports write, and not already what ends a record: two
    // lines run together. The header's path is the export's to choose, and
    // a grid's lines are its reader's to judge.
    const std::vector<MalformedRecord>& damaged = scan_->malformed;
    if (lineNumber_ > 1 && !grid && TextLength(line) > kExportLineChars &&
        (damaged.empty() || damaged.back().line != lineNumber_))
        Damaged(Damage::Long, section, line).length = TextLength(line);
    MarkWhole(line, start);
}

namespace {

const char kEndRecord[] = "        -1         0         0         0         0         0         0";
const char kLabEnd[] = "        -1         0 0.0000000E+00 0.0000000E+00";
const char kLabEndDouble[] = "        -1         0 0.00000000000000E+00 0.00000000000000E+00";

}  // namespace

// Whether the text read so far could end here with every record whole, and
// how its open section would then close. Of the sections that hold text
// only the INFO tables are taken in part, a whole table at a time; the
// others are whole only to their closing line.
void TextScanner::MarkWhole(const std::string& line, uint64_t start) {
    WholeText here;
    here.end = start + line.size();
    here.line = lineNumber_;
    switch (state_) {
    case State::Between:
    case State::Other:
    case State::Grid:   // the filter passes over a grid's lines: each ends a whole text
        break;
    case State::Arc:
        if (!arc_->BetweenRecords()) return;
        here.closing = kEndRecord;
        here.section = "ARC";
        break;
    case State::Lab:
        if (continuation_ > 0) return;
        here.closing = labDouble_ ? kLabEndDouble : kLabEnd;
        here.section = "LAB";
        break;
    case State::Pal:
        if (palTripleLines_ > 0 || palBoxLine_) return;
        here.closing = kEndRecord;
        here.section = "PAL";
        break;
    case State::Text:
        if (text_->reader != TextReader::Ifo || ifo_->tables().size() == wholeTables_) return;
        wholeTables_ = ifo_->tables().size();
        here.closing = "EOI";
        here.section = "IFO";
        break;
    }
    scan_->wholeBefore = scan_->whole;
    scan_->whole = here;
}

void TextScanner::Read(const std::string& line, uint64_t start) {
    ++lineNumber_;
    // A line longer than the filter's line buffer is a malformed record to
    // its record readers (anywhere else the filter refuses the file).
    if (line.size() > static_cast<size_t>(kMaxLineBytes) && (state_ == State::Arc || state_ == State::Lab ||
                                                              state_ == State::Pal)) {
        if (state_ == State::Arc) arc_->Finish();
        Malformed(line, false);
        return;
    }
    switch (state_) {
    case State::Arc: {
        const bool recordStart = arc_->BetweenRecords();
        if (arc_->Line(line)) return;
        if (arc_->Malformed())
            Malformed(line, recordStart);
        else
            state_ = State::Between;
        return;
    }
    case State::Lab:
        LabLine(line);
        return;
    case State::Pal:
        PalLine(line);
        return;
    case State::Text:
        TextLine(line, start);
        return;
    case State::Grid:
        if (GridLine(line)) return;
        break;
    case State::Between:
    case State::Other:
        break;
    }
    if (lineNumber_ == 1) {
        // The header line starts nothing. "EXP  0 /PATH/NAME.E00": the third
        // field, which may hold a minus.
        if (line.compare(0, 4, "EXP ") == 0) {
            size_t begin = line.find_first_not_of(' ', line.find_first_of(' ', line.find_first_not_of(' ', 3)));
            if (begin != std::string::npos) scan_->exportName = line.substr(begin, line.find(' ', begin) - begin);
        }
        return;
    }
    bool doublePrecision = false;
    const std::string keyword = SectionKeyword(line, &doublePrecision);
    const TextSection* section = TextSectionOf(keyword);
    // The keyword line of a section no export writes starts none: the
    // filter passes it over with the lines after it.
    const bool known = IsExportKeyword(keyword);
    PassedOver(line, known);
    if (!known) {
        if (!keyword.empty()) state_ = State::Between;
        Stray(line);
        return;
    }
    Met(keyword);
    if (IsRecordSection(keyword)) {
        StartSection(keyword, doublePrecision);
    } else if (section) {
        OpenText(*section, doublePrecision, line);
    } else if (keyword == "GRD") {
        grid_.reset(new e00grid::GridReader(name_, doublePrecision, lineNumber_));
        state_ = State::Grid;
    } else {
        state_ = State::Other;
        passing_ = keyword;
    }
}

// A line that starts no section where the scan reads none: in a section it
// passes over, the line of its own up to its end-of-section record; after
// that, a line exports never write. Either may hold a keyword line whose
// line break was lost, which then starts nothing.
void TextScanner::Stray(const std::string& line) {
    if (lineNumber_ == 1) return;
    const bool endRecord = IsEndRecordLine(line);
    if (state_ == State::Other) {
        if (endRecord) {
            state_ = State::Between;
        } else if (losing_ == SIZE_MAX) {
            const std::string joined = JoinedKeyword(line);
            if (!joined.empty()) {
                Damaged(Damage::Joined, passing_, line).keyword = joined;
                losing_ = scan_->malformed.size() - 1;
            }
        }
        return;
    }
    // Lines lost after a damaged place are counted with it.
    if (endRecord || losing_ != SIZE_MAX || !HoldsText(line) || line.compare(0, 3, "EOS") == 0 || IsClosingWord(line))
        return;
    const std::string joined = JoinedKeyword(line);
    Damaged(joined.empty() ? Damage::Outside : Damage::Joined, std::string(), line).keyword = joined;
    losing_ = scan_->malformed.size() - 1;
}

MalformedRecord& TextScanner::Damaged(Damage kind, const std::string& section, const std::string& line) {
    MalformedRecord record;
    record.kind = kind;
    record.section = section;
    record.line = lineNumber_;
    record.text = line.substr(0, 80);
    scan_->malformed.push_back(record);
    return scan_->malformed.back();
}

// A line of the GRD section; false when the line is not the grid's but
// starts what the filter starts there (a grid cut short), and is to be read
// as any line between sections.
bool TextScanner::GridLine(const std::string& line) {
    // Cell lines hold numbers only; a keyword begins with a capital, and
    // only such a line is looked at further (millions of them come).
    const size_t at = line.find_first_not_of(' ');
    if (at != std::string::npos && line[at] >= 'A' && line[at] <= 'Z') {
        bool doublePrecision = false;
        const std::string keyword = SectionKeyword(line, &doublePrecision);
        if (IsRecordSection(keyword) || TextSectionOf(keyword) || keyword == "GRD" || line.compare(0, 3, "EOS") == 0) {
            EndGrid(lineNumber_);
            return false;
        }
    }
    if (!grid_->Line(line.data(), line.size(), lineNumber_)) EndGrid(lineNumber_);
    return true;
}

// The cells are converted here, on every core, once their rows are known.
void TextScanner::EndGrid(long lineNumber) {
    std::shared_ptr<e00grid::Grid> grid(new e00grid::Grid);
    grid_->Finish(lineNumber, 0, grid.get());
    grid_.reset();
    scan_->grid = std::move(grid);
    // What follows a grid up to the next keyword line is the grid's to judge.
    state_ = State::Other;
    passing_ = "GRD";
}

// The record is no shape to the filter, and its section ends here.
void TextScanner::Malformed(const std::string& line, bool recordStart) {
    const char* section = state_ == State::Arc ? "ARC" : state_ == State::Lab ? "LAB" : "PAL";
    // The rest of the section is passed over, to its end record.
    state_ = State::Other;
    passing_ = section;
    // EOS where a record was due: the section lacks its end record, but no
    // shape is lost.
    if (recordStart && line.compare(0, 3, "EOS") == 0) return;
    Damaged(Damage::Record, section, line);
    losing_ = scan_->malformed.size() - 1;
}

// A line between sections: after a malformed record, one of the lines the
// filter passes over with it, unless it is the next section's keyword line
// (TOL, CNT and the others are passed over, but are no record's lines).
void TextScanner::PassedOver(const std::string& line, bool startsSection) {
    if (losing_ == SIZE_MAX) return;
    if (startsSection) {
        losing_ = SIZE_MAX;
        return;
    }
    // Blank lines, the section's end record and the closing EOS hold
    // nothing that was lost.
    if (line.find_first_not_of(" \t\x1a") != std::string::npos && line.compare(0, 3, "EOS") != 0 &&
        !IsEndRecordLine(line))
        ++scan_->malformed[losing_].linesLost;
}

void TextScanner::Met(const std::string& keyword) {
    for (const std::string& known : scan_->sections)
        if (known == keyword) return;
    scan_->sections.push_back(keyword);
}

// The last section of a keyword is the one the filter keeps.
void TextScanner::StartSection(const std::string& keyword, bool doublePrecision) {
    // This section's records replace the last one's, a malformed one among them.
    for (size_t i = scan_->malformed.size(); i-- > 0;)
        if (scan_->malformed[i].kind == Damage::Record && scan_->malformed[i].section == keyword)
            scan_->malformed.erase(scan_->malformed.begin() + ptrdiff_t(i));
    losing_ = SIZE_MAX;
    if (keyword == "ARC") {
        scan_->arcs.clear();
        arc_.reset(new ArcReader(doublePrecision, scan_->keepArcs ? &scan_->arcs : nullptr));
        state_ = State::Arc;
    } else if (keyword == "LAB") {
        scan_->labels.clear();
        labDouble_ = doublePrecision;
        continuation_ = 0;
        state_ = State::Lab;
    } else {
        palDouble_ = doublePrecision;
        palBoxLine_ = false;
        palTripleLines_ = 0;
        state_ = State::Pal;
    }
}

void TextScanner::OpenText(const TextSection& section, bool doublePrecision, const std::string& line) {
    text_ = &section;
    if (section.reader == TextReader::Projection && scan_->hasProjection) {
        text_ = &kSecondProjection;
        scan_->faults.push_back(name_ + ", line " + std::to_string(lineNumber_) +
                                ": a second PRJ section, passed over: the first is the one read");
    }
    textLine_ = lineNumber_;
    textKeywordLine_ = line.substr(0, 80);
    textLines_ = 0;
    textLosing_ = SIZE_MAX;
    mark_ = Mark();
    state_ = State::Text;
    switch (text_->reader) {
    case TextReader::Ifo:
        ifo_.reset(new infotables::SectionReader(name_, doublePrecision ? 3 : 2));
        wholeTables_ = SIZE_MAX;   // the keyword line is a whole place of its own
        break;
    case TextReader::Projection:
        scan_->hasProjection = true;
        scan_->projection.clear();
        scan_->projectionLines.clear();
        scan_->projectionLine = lineNumber_;
        break;
    case TextReader::Subclassed:
    case TextReader::Plain:
        annotation_.reset(new AnnotationReader(section.reader == TextReader::Plain ? AnnotationReader::Kind::Plain
                                                                                    : AnnotationReader::Kind::Subclassed,
                                               doublePrecision, &scan_->annotation));
        annotationReads_ = true;
        break;
    case TextReader::None:
        break;
    }
}

void TextScanner::TextLine(const std::string& line, uint64_t start) {
    if (Closes(*text_, line)) {
        // The INFO reader sees its EOI, to say what it cut.
        if (text_->reader == TextReader::Ifo) ifo_->Line(line, lineNumber_);
        // A text the closing line cuts short is lost with it.
        if (annotation_ && annotationReads_) {
            annotation_->End();
            annotationReads_ = false;
            TextDamage(line);
        }
        EndText();
        return;
    }
    if (HoldsText(line)) {
        ++textLines_;
        if (textLosing_ != SIZE_MAX) ++scan_->malformed[textLosing_].linesLost;
    }
    bool doublePrecision = false;
    const std::string keyword = SectionKeyword(line, &doublePrecision);
    if (IsRecordSection(keyword)) {
        if (again_) {
            // Read again after a section that was cut short, as the filter
            // reads it: no section holds text, so this one ends here.
            EndText();
            Met(keyword);
            StartSection(keyword, doublePrecision);
            return;
        }
        if (!mark_.set) {
            mark_.set = true;
            mark_.start = start;
            mark_.line = lineNumber_;
            mark_.projection = scan_->projection.size();
            mark_.annotation = scan_->annotation.size() - (annotation_ && annotation_->InRecord() ? 1 : 0);
            if (ifo_) {
                mark_.tables = ifo_->tables().size();
                mark_.faults = ifo_->faults().size();
                mark_.fault = ifo_->FinishFault(lineNumber_);
            }
        }
    }
    switch (text_->reader) {
    case TextReader::Ifo:
        ifo_->Line(line, lineNumber_);
        break;
    case TextReader::Projection:
        if (line != "~") {
            scan_->projection.push_back(WithoutTrailingSpaces(line));
            scan_->projectionLines.push_back(lineNumber_);
        }
        break;
    case TextReader::Subclassed:
    case TextReader::Plain:
        if (annotationReads_) {
            annotationReads_ = annotation_->Line(line);
            if (!annotationReads_) TextDamage(line);
        }
        break;
    case TextReader::None:
        break;
    }
}

// The annotation stopped reading at line: damage when it cut texts short,
// the rest of the section lost with it.
void TextScanner::TextDamage(const std::string& line) {
    if (!annotation_->CutShort()) return;
    Damaged(Damage::Annotation, text_->keyword, line);
    textLosing_ = scan_->malformed.size() - 1;
}

void TextScanner::EndText() {
    switch (text_->reader) {
    case TextReader::Ifo:
        ifo_->Finish(lineNumber_);
        EndIfo(SIZE_MAX, SIZE_MAX);
        break;
    case TextReader::Subclassed:
    case TextReader::Plain:
        annotation_->End();
        annotation_.reset();
        break;
    default:
        break;
    }
    text_ = nullptr;
    textLosing_ = SIZE_MAX;
    mark_ = Mark();
    state_ = State::Between;
}

// The section was cut short at the mark: what its reader took from there on
// is read again as sections.
void TextScanner::CutAtMark() {
    switch (text_->reader) {
    case TextReader::Ifo:
        EndIfo(mark_.tables, mark_.faults);
        if (!mark_.fault.empty()) scan_->faults.push_back(mark_.fault);
        break;
    case TextReader::Projection:
        scan_->projection.resize(mark_.projection);
        scan_->projectionLines.resize(mark_.projection);
        break;
    case TextReader::Subclassed:
    case TextReader::Plain:
        scan_->annotation.erase(scan_->annotation.begin() + static_cast<ptrdiff_t>(mark_.annotation),
                                scan_->annotation.end());
        annotation_.reset();
        break;
    case TextReader::None:
        break;
    }
    // What was found from the mark on is found again, as sections.
    for (size_t i = scan_->malformed.size(); i-- > 0;)
        if (scan_->malformed[i].line >= mark_.line) scan_->malformed.erase(scan_->malformed.begin() + ptrdiff_t(i));
    losing_ = SIZE_MAX;
    textLosing_ = SIZE_MAX;
    text_ = nullptr;
    state_ = State::Between;
    again_ = true;
    lineNumber_ = mark_.line - 1;
}

void TextScanner::EndIfo(size_t tables, size_t faults) {
    std::vector<infotables::Table>& read = ifo_->tables();
    for (size_t i = 0; i < read.size() && i < tables; ++i) scan_->tables.push_back(std::move(read[i]));
    const std::vector<std::string>& said = ifo_->faults();
    for (size_t i = 0; i < said.size() && i < faults; ++i) scan_->faults.push_back(said[i]);
    ifo_.reset();
}

bool TextScanner::Finish(uint64_t* again) {
    scan_->lastLine = lineNumber_;
    scan_->lastTextSection = state_ == State::Text ? text_->keyword : "";
    if (state_ == State::Text && mark_.set && !again_) {
        *again = mark_.start;
        CutAtMark();
        mark_ = Mark();
        return true;
    }
    if (state_ == State::Text) {
        // It took in every line after it, EOS among them: exports close
        // each section. Named before what was found inside it; a text cut
        // short in it is lost with it, and not counted again.
        std::vector<MalformedRecord>& damaged = scan_->malformed;
        for (size_t i = damaged.size(); i-- > 0;)
            if (damaged[i].kind == Damage::Annotation && damaged[i].line > textLine_)
                damaged.erase(damaged.begin() + ptrdiff_t(i));
        MalformedRecord record;
        record.kind = Damage::Unclosed;
        record.section = text_->keyword;
        record.line = textLine_;
        record.text = textKeywordLine_;
        record.linesLost = textLines_;
        record.keyword = text_->closing ? text_->closing : "";
        size_t at = damaged.size();
        while (at > 0 && damaged[at - 1].line > textLine_) --at;
        damaged.insert(damaged.begin() + ptrdiff_t(at), record);
        EndText();
    }
    if (state_ == State::Arc) arc_->Finish();
    if (state_ == State::Grid) EndGrid(lineNumber_ + 1);
    // A label whose box lines did not all come is no label.
    state_ = State::Other;
    return false;
}

// A LAB record: label, polygon, x, y, then one box line (two in double
// precision). A malformed record ends the section, the labels before it
// kept; the end-of-section record ends it whatever follows on its line.
void TextScanner::LabLine(const std::string& line) {
    RecordLine fields(line);
    if (continuation_ > 0) {
        // The box is not kept; its lines only have to hold no more numbers
        // than a box line does.
        const size_t room = labDouble_ ? 2 : 4;
        if (fields.Tokens(room) > room) {
            Malformed(line, false);
            return;
        }
        if (--continuation_ == 0) scan_->labels.push_back(pending_);
        return;
    }
    LabelRecord label{};
    int32_t ids[2];
    if (!fields.Ints(ids, 2) || fields.Ended() || !fields.Real(&label.x)) {
        Malformed(line, true);
        return;
    }
    fields.Real(&label.y);
    label.userId = ids[0];
    label.polygon = ids[1];
    if (label.userId == -1 && label.polygon == 0 && label.x == 0.0 && label.y == 0.0) {
        state_ = State::Between;
        return;
    }
    if (fields.More()) {
        Malformed(line, true);
        return;
    }
    pending_ = label;
    continuation_ = labDouble_ ? 2 : 1;
}

// Where the filter's PAL records end, so that the lines it takes for theirs
// start nothing here either; the polygons themselves are the filter's. A
// record: the arc count and the box (its second half on a line of its own in
// double precision), then the arc triples, two to a line.
void TextScanner::PalLine(const std::string& line) {
    RecordLine fields(line);
    if (palTripleLines_ > 0) {
        int32_t triples[6];
        const size_t count = palTripleLines_ == 1 && palArcs_ % 2 != 0 ? 3 : 6;
        if (!fields.Ints(triples, count) || fields.More()) {
            Malformed(line, false);
            return;
        }
        --palTripleLines_;
        return;
    }
    double box[4] = {};
    size_t values = 0;
    bool goesOn = true;
    const bool recordStart = !palBoxLine_;
    if (palBoxLine_) {
        palBoxLine_ = false;
        values = 2;
    } else {
        fields.Ints(&palArcs_, 1);
        goesOn = !fields.Ended();
        palCrowded_ = false;
    }
    while (values < 4 && goesOn) {
        goesOn = fields.Real(&box[values++]);
        // The end record keeps all of its values on one line.
        if (palDouble_ && values == 2 && palArcs_ != -1) {
            palCrowded_ = fields.More();
            palBoxLine_ = true;
            return;
        }
    }
    const bool end = values == 4 && palArcs_ == -1 && box[0] == 0.0 && box[1] == 0.0 && box[2] == 0.0 && box[3] == 0.0;
    if (end) {
        state_ = State::Between;
        return;
    }
    if (values < 4 || palCrowded_ || fields.More() || palArcs_ < 0) {
        Malformed(line, recordStart);
        return;
    }
    palTripleLines_ = (int64_t(palArcs_) + 1) / 2;
}

}  // namespace e00view
