// What an export holds beside the shapes the filter builds: its INFO tables,
// its projection lines, and the polygon each label point names. The filter
// keeps none of these, so e00view reads them from the plain text itself.
#ifndef E00VIEW_COVERAGE_TEXT_SCAN_H
#define E00VIEW_COVERAGE_TEXT_SCAN_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "coverage/annotation.h"
#include "coverage/arc_records.h"
#include "e00grid.h"
#include "infotables.h"
#include "write/info_writer.h"

namespace e00view {

struct LabelRecord {
    int32_t userId;
    int32_t polygon;   // the PAL record the label lies in, 1 for the universe
    double x;
    double y;
};

// What is wrong at a damaged place. Exports write every line inside a
// section, none longer than 80 characters, and close every section that
// holds text; a line break lost or a keyword line damaged breaks one of
// these, and the filter then passes over, silently, what it would have
// drawn.
enum class Damage {
    Record,       // a record the filter drops as malformed; it ends its section
    Outside,      // a line outside any section, passed over to the next one
    Joined,       // a keyword line run into the line before it, which starts nothing
    Long,         // a line longer than exports write: two lines run together
    Unclosed,     // a section that holds text and runs to the end of the file
    Annotation,   // a TX6, TX7 or TXT text cut short, which the annotation layer leaves out
};

// One damaged place: the lines after it, up to the next section (the end
// of its own, for a text), are passed over and lost with it.
struct MalformedRecord {
    Damage kind = Damage::Record;
    std::string section;   // the section it stands in ("ARC", "CNT", "TX6"), "" between sections
    long line = 0;         // the line that does not read (the keyword line of one that never closes)
    std::string text;      // that line, its first 80 bytes
    long linesLost = 0;    // lines with text passed over after it
    std::string keyword;   // Joined: the keyword run in; Unclosed: the closing line it lacks ("" for TXT)
    size_t length = 0;     // Long: the line's characters
};

// A place the text could end with no record cut in two: after the line
// that ends there, and before what closes the section open there.
struct WholeText {
    uint64_t end = 0;                // where that line's text ends (before its line end)
    long line = 0;                   // its number
    const char* closing = nullptr;   // the open section's last line, null between sections
    const char* section = "";        // "ARC", "LAB", "PAL", "IFO", or "" between sections
};

struct TextScan {
    std::vector<infotables::Table> tables;
    bool hasProjection = false;
    std::vector<std::string> projection;   // the PRJ section's lines, without the ~ separators
    std::vector<long> projectionLines;     // where each of them is in the file
    long projectionLine = 0;               // the PRJ line that opens the section
    // The labels of the last LAB section, in file order, as far as they read
    // as the filter reads them.
    std::vector<LabelRecord> labels;
    // The arcs of the last ARC section, and the texts of every annotation section.
    std::vector<ArcRecord> arcs;
    std::vector<AnnotationRecord> annotation;
    std::string exportName;   // the path on the EXP line
    // The keywords of the sections the text holds ("TIC", "BND", "GRD"),
    // each once, in the order they first come.
    std::vector<std::string> sections;
    // Sentences about tables that did not parse, and sections passed over,
    // each naming the file and line.
    std::vector<std::string> faults;
    // In file order: the malformed records of the ARC, LAB and PAL sections
    // the filter keeps (at most one in each, as each ends its section), and
    // every other damaged place.
    std::vector<MalformedRecord> malformed;
    // For a file that ends before its EOS line: the last place its records
    // are whole, and the one before it, should the last line be cut; the
    // number of the last line, and the text section it lies in ("" if none).
    WholeText whole, wholeBefore;
    long lastLine = 0;
    std::string lastTextSection;
    // Set before the scan: false walks the ARC records without keeping
    // them, for a caller that only asks whether they read (render).
    bool keepArcs = true;
    // The last GRD section's grid, its cells converted; null when the
    // export holds none. Shared, so that a copy of the scan copies no cells.
    std::shared_ptr<e00grid::Grid> grid;
};

// "NAME, line 57: a malformed ARC record ("..."), which the filter leaves
// out with the 12 lines after it to the next section": the first damaged
// place, and when there are more, how many and how many lines in all. ""
// when there is none.
std::string DamageSentence(const std::string& name, const std::vector<MalformedRecord>& malformed);
// The same for info's report.
DamageReport ReportDamage(const std::vector<MalformedRecord>& malformed);

struct TextSection;

// Follows the export line by line and hands each line to the section it
// belongs to, by the filter's rules, so that the two never disagree about
// where a section starts: a keyword line is the keyword after leading
// spaces, spaces, the precision 2 or 3 and nothing but spaces or tabs; the
// lines of ARC, LAB and PAL records are their readers'; a GRD section's
// lines are its grid's, to its EOG or a keyword line that starts a section
// for the filter (numbers only are no keyword); and inside a section
// that holds text (IFO, LOG, PRJ, SIN, TX6, TX7, RXP, RPL to their closing
// lines, TXT to its end-of-section record) no line starts a section. A
// section the scan does not read (CNT, TOL) runs to its end-of-section
// record or the next keyword line; a line after that, before the next
// keyword line, stands outside any section. name is what messages call the
// file.
class TextScanner {
public:
    TextScanner(const std::string& name, TextScan* scan);
    ~TextScanner();
    TextScanner(const TextScanner&) = delete;
    TextScanner& operator=(const TextScanner&) = delete;

    // One line without its line end; start is where it begins in the text.
    void Line(const std::string& line, uint64_t start);
    // The text has ended. When it ended inside a section that holds text
    // and an ARC, LAB or PAL keyword line stood in it, the section was cut
    // short, and as the filter does the scan reads on from the first such
    // line as if no section held text: then this gives true and *again,
    // where that line begins; the caller feeds the lines from there and
    // calls Finish once more, which then gives false.
    bool Finish(uint64_t* again);

private:
    // Other is a section the scan passes over, Between the lines after a
    // section's end, where exports write none but the next keyword line.
    enum class State { Between, Other, Arc, Lab, Pal, Text, Grid };

    void Met(const std::string& keyword);
    void Read(const std::string& line, uint64_t start);
    void MarkWhole(const std::string& line, uint64_t start);
    void StartSection(const std::string& keyword, bool doublePrecision);
    void OpenText(const TextSection& section, bool doublePrecision, const std::string& line);
    void TextLine(const std::string& line, uint64_t start);
    void EndText();
    void CutAtMark();
    void EndIfo(size_t tables, size_t faults);
    void LabLine(const std::string& line);
    void PalLine(const std::string& line);
    void Malformed(const std::string& line, bool recordStart);
    void PassedOver(const std::string& line, bool startsSection);
    void Stray(const std::string& line);
    MalformedRecord& Damaged(Damage kind, const std::string& section, const std::string& line);
    void TextDamage(const std::string& line);
    bool GridLine(const std::string& line);
    void EndGrid(long lineNumber);

    std::string name_;
    TextScan* scan_;
    State state_ = State::Between;
    std::string passing_;   // the keyword of the section passed over (Other)
    long lineNumber_ = 0;
    // Once a text section was cut short: text sections then end at the
    // next ARC, LAB or PAL keyword line too, as the filter keeps none.
    bool again_ = false;
    // The malformed record whose lost lines are being counted, or SIZE_MAX.
    size_t losing_ = SIZE_MAX;

    const TextSection* text_ = nullptr;
    long textLine_ = 0;          // its keyword line
    std::string textKeywordLine_;
    long textLines_ = 0;         // lines with text in it after that
    size_t textLosing_ = SIZE_MAX;   // the annotation damage whose lost lines are being counted
    std::unique_ptr<infotables::SectionReader> ifo_;
    size_t wholeTables_ = 0;   // the IFO reader's tables at the last whole place
    std::unique_ptr<AnnotationReader> annotation_;
    bool annotationReads_ = false;
    // The first ARC, LAB or PAL keyword line in the open text section, and
    // what its reader had read before it.
    struct Mark {
        bool set = false;
        uint64_t start = 0;
        long line = 0;
        size_t projection = 0, annotation = 0, tables = 0, faults = 0;
        std::string fault;   // the IFO reader's, had the section ended there
    } mark_;

    std::unique_ptr<ArcReader> arc_;
    std::unique_ptr<e00grid::GridReader> grid_;

    bool labDouble_ = false;
    int continuation_ = 0;   // box lines of the pending label still to come
    LabelRecord pending_{};

    bool palDouble_ = false;
    bool palBoxLine_ = false;     // the second line of a double-precision record's box is next
    bool palCrowded_ = false;     // its first line held more than it has room for
    int32_t palArcs_ = 0;
    int64_t palTripleLines_ = 0;  // of the current record, still to come
};

}  // namespace e00view

#endif
