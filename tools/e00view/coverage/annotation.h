// The map's text: the annotation of TX6 and TX7 sections (in subclasses)
// and of the older TXT section, each text with its anchor point.
#ifndef E00VIEW_COVERAGE_ANNOTATION_H
#define E00VIEW_COVERAGE_ANNOTATION_H

#include <stdint.h>

#include <string>
#include <vector>

namespace e00view {

struct AnnotationRecord {
    std::string subclass;   // "" for a TXT section
    int32_t userId = 0;     // TX6 and TX7 only
    int32_t level = 0;
    double height = 0;
    bool anchored = false;  // false when the text has no vertex
    double x = 0;           // the first vertex of the text's line
    double y = 0;
    std::string text;       // the bytes as the export has them
};

// Fed the lines between "TX6  n", "TX7  n" or "TXT  n" and the section's
// closing line (JABBERWOCKY, or TXT's end-of-section record), which the
// scan finds. A TX6 or TX7 section is subclasses, each a name line and
// records up to -1 0 0 0 0 0 0; a TXT section is records. A TX6 record:
// user ID, level, line vertices, arrow vertices, symbol, a flag and the
// character count (%10d each); six lines of justification; -1.0E+02; the
// height and two more reals; one vertex a line; the text, 80 characters a
// line (one line when empty). A TXT record: level, line vertices, arrow
// vertices, symbol, character count; four lines of reals, at most five to a
// line (six lines of at most three in double precision), of which the first
// four are the line's x, the next four its y and the fifteenth the height;
// the text. A vertex or reals line with more numbers than that does not read.
class AnnotationReader {
public:
    enum class Kind { Subclassed, Plain };
    AnnotationReader(Kind kind, bool doublePrecision, std::vector<AnnotationRecord>* records);
    // False once a line does not read: the texts before it stay, the rest
    // of the section is passed over.
    bool Line(const std::string& line);
    // Whether a text is part way read; it is no text if the section ends here.
    bool InRecord() const { return step_ != Step::Subclass && step_ != Step::Header && step_ != Step::Stopped; }
    // The section has ended.
    void End();
    // Whether the texts stopped reading part way through the section: a
    // record cut short, or a line that does not read after texts that did,
    // as when a line break was lost. A first record in a layout the reader
    // does not know is no such damage: its texts are passed over as before.
    bool CutShort() const { return cutShort_; }

private:
    enum class Step { Subclass, Header, Justification, Minus100, Height, Vertices, Reals, Text, Stopped };
    bool Header(const std::string& line);
    bool Stop();

    Kind kind_;
    bool double_;
    std::vector<AnnotationRecord>* records_;
    Step step_;
    std::string subclass_;
    int32_t vertices_ = 0;     // still to read
    int32_t chars_ = 0;
    size_t linesLeft_ = 0;     // of the current step
    std::vector<double> reals_;
    size_t read_ = 0;          // whole texts of this section
    bool cutShort_ = false;
};

}  // namespace e00view

#endif
