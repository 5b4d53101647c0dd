#include "coverage/annotation.h"

#include "coverage/record_fields.h"

namespace e00view {

namespace {

const size_t kTextLineChars = 80;

size_t TextLines(int32_t chars) { return chars <= 0 ? 1 : (static_cast<size_t>(chars) + kTextLineChars - 1) / kTextLineChars; }

std::string WithoutTrailingSpaces(const std::string& text) {
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// The numbers of a line, at most most of them, in place of reals; false
// when one is no number.
bool ReadReals(const std::string& line, size_t most, std::vector<double>* reals) {
    RecordLine fields(line);
    reals->clear();
    fields.Reals(most, reals);
    return fields.Numeric();
}

}  // namespace

AnnotationReader::AnnotationReader(Kind kind, bool doublePrecision, std::vector<AnnotationRecord>* records)
    : kind_(kind), double_(doublePrecision), records_(records),
      step_(kind == Kind::Subclassed ? Step::Subclass : Step::Header) {}

// A record cut short is no text. Before the first text is whole, a stop
// in the header or the justification lines is a layout the reader does not
// know; anywhere after them, or once a text read, the text was cut short.
bool AnnotationReader::Stop() {
    const bool laidOut = step_ == Step::Minus100 || step_ == Step::Height || step_ == Step::Vertices ||
                         step_ == Step::Text;
    cutShort_ = cutShort_ || read_ > 0 || laidOut;
    if (InRecord()) records_->pop_back();
    step_ = Step::Stopped;
    return false;
}

void AnnotationReader::End() {
    if (InRecord()) Stop();
    step_ = Step::Stopped;
}

bool AnnotationReader::Header(const std::string& line) {
    RecordLine fields(line);
    int32_t f[7];
    if (!fields.Ints(f, kind_ == Kind::Subclassed ? 7 : 5) || !fields.Numeric()) return false;
    if (kind_ == Kind::Subclassed && f[0] == -1 && f[1] == 0 && f[2] == 0 && f[3] == 0 && f[4] == 0 && f[5] == 0 &&
        f[6] == 0) {
        step_ = Step::Subclass;
        return true;
    }
    AnnotationRecord record;
    record.subclass = subclass_;
    if (kind_ == Kind::Subclassed) {
        // Two counts of vertices; their sum past what a count holds is no record.
        if (f[2] < 0 || f[3] < 0 || f[6] < 0 || f[2] > INT32_MAX - f[3]) return false;
        record.userId = f[0];
        record.level = f[1];
        vertices_ = f[2] + f[3];
        chars_ = f[6];
        step_ = Step::Justification;
        linesLeft_ = 6;
    } else {
        if (f[1] < 0 || f[2] < 0 || f[4] < 0) return false;
        record.level = f[0];
        vertices_ = f[1];
        chars_ = f[4];
        step_ = Step::Reals;
        linesLeft_ = double_ ? 6 : 4;
        reals_.clear();
    }
    records_->push_back(std::move(record));
    return true;
}

bool AnnotationReader::Line(const std::string& line) {
    switch (step_) {
    case Step::Stopped:
        return false;
    case Step::Subclass: {
        subclass_ = WithoutTrailingSpaces(line);
        // A name is one word; a record's header after it ran into it when
        // the line break between them was lost.
        const size_t space = subclass_.find(' ');
        if (space != std::string::npos) {
            const std::string rest = subclass_.substr(space);   // the fields point into it
            RecordLine fields(rest);
            int32_t header[7];
            if (fields.Ints(header, 7) && fields.Numeric()) {
                cutShort_ = true;
                return Stop();
            }
        }
        step_ = Step::Header;
        return true;
    }
    case Step::Header:
        return Header(line) || Stop();
    case Step::Justification: {
        int32_t first = 0;
        RecordLine fields(line);
        fields.Int(&first);
        if (!fields.Numeric()) return Stop();
        if (--linesLeft_ == 0) step_ = Step::Minus100;
        return true;
    }
    case Step::Minus100:
        if (!ReadReals(line, 1, &reals_) || reals_.empty()) return Stop();
        step_ = Step::Height;
        return true;
    case Step::Height:
        if (!ReadReals(line, 3, &reals_) || reals_.empty()) return Stop();
        records_->back().height = reals_[0];
        step_ = vertices_ > 0 ? Step::Vertices : Step::Text;
        linesLeft_ = TextLines(chars_);
        return true;
    case Step::Vertices: {
        RecordLine fields(line);
        reals_.clear();
        fields.Reals(2, &reals_);
        if (!fields.Numeric() || reals_.size() != 2 || fields.More()) return Stop();
        AnnotationRecord& record = records_->back();
        if (!record.anchored) {
            record.anchored = true;
            record.x = reals_[0];
            record.y = reals_[1];
        }
        if (--vertices_ == 0) step_ = Step::Text;
        linesLeft_ = TextLines(chars_);
        return true;
    }
    case Step::Reals: {
        RecordLine fields(line);
        const size_t before = reals_.size();
        fields.Reals(double_ ? 3 : 5, &reals_);
        if (!fields.Numeric() || reals_.size() == before || fields.More()) return Stop();
        if (--linesLeft_ > 0) return true;
        AnnotationRecord& record = records_->back();
        if (reals_.size() >= 15) record.height = reals_[14];
        if (vertices_ > 0 && reals_.size() >= 8) {
            record.anchored = true;
            record.x = reals_[0];
            record.y = reals_[4];
        }
        step_ = Step::Text;
        linesLeft_ = TextLines(chars_);
        return true;
    }
    case Step::Text: {
        AnnotationRecord& record = records_->back();
        record.text += line;
        if (--linesLeft_ > 0) {
            // A full line whose last characters are spaces may have lost them.
            if (record.text.size() % kTextLineChars != 0)
                record.text.append(kTextLineChars - record.text.size() % kTextLineChars, ' ');
            return true;
        }
        // Exports pad the last line; the count says where the text ends.
        if (record.text.size() > static_cast<size_t>(chars_)) record.text.resize(static_cast<size_t>(chars_));
        record.text = WithoutTrailingSpaces(record.text);
        step_ = Step::Header;
        ++read_;
        return true;
    }
    }
    return false;
}

}  // namespace e00view
