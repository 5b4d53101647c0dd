// e00view's own read of an export's text, as it reads a decompressed export
// held in memory: the facts of its lines and the sentence that judges a
// file the filter refused; the INFO tables, projection, labels, arcs,
// annotation and the malformed records, which render's walk of the arcs
// must find alike. Then what the scan alone makes of them, without the filter's
// shapes: the layers (the arcs with their AAT, the labels with their PAT),
// their GeoJSON, and info's report of the tables.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "coverage/layers.h"
#include "coverage/line_facts.h"
#include "coverage/text_pass.h"
#include "fuzz_host.h"
#include "view_checks.h"
#include "write/info_writer.h"

namespace {

const char kName[] = "fuzz.e00";

// Lines end at LF, CR LF or a lone CR; a last line without an end counts.
uint64_t CountLines(const uint8_t* data, size_t size) {
    uint64_t lines = 0;
    bool open = false;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '\n' && data[i] != '\r') {
            open = true;
            continue;
        }
        ++lines;
        open = false;
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') ++i;
    }
    return lines + (open ? 1 : 0);
}

void CheckFacts(const e00view::LineFacts& facts, const uint8_t* data, size_t size) {
    if (facts.bytes != size) fuzzhost::Fail("the facts' byte count", static_cast<long long>(facts.bytes));
    if (facts.lines != CountLines(data, size)) fuzzhost::Fail("the facts' line count", static_cast<long long>(facts.lines));
    // The header is the start of the first line.
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.compare(0, facts.header.size(), facts.header) != 0 ||
        facts.header.find_first_of("\r\n") != std::string::npos)
        fuzzhost::Fail("the facts' header is not the first line's start", static_cast<long long>(facts.header.size()));
    if (e00view::JudgeFormat(facts).empty()) fuzzhost::Fail("JudgeFormat said nothing", 0);
}

void CheckScan(const e00view::TextScan& scan, const e00view::LineFacts& facts) {
    for (const infotables::Table& table : scan.tables)
        if (table.values.size() != static_cast<size_t>(table.recordCount) * table.items.size())
            fuzzhost::Fail("a table without a value per item and record", table.recordCount);
    // A record cut short is no arc; only the end of the text may leave one,
    // in a file the filter refuses for want of its EOS line.
    const bool ended = facts.lastText.compare(0, 3, "EOS") == 0;
    for (const e00view::ArcRecord& arc : scan.arcs)
        if (ended && arc.xy.size() % 2 != 0) fuzzhost::Fail("an arc with half a point", static_cast<long long>(arc.xy.size()));
    for (const std::string& fault : scan.faults)
        if (fault.compare(0, sizeof kName - 1, kName) != 0) fuzzhost::Fail("a fault that does not name the file", 0);
    // At most one malformed record a section; each damaged place, and the
    // lines lost with it, on lines of the text after the header.
    size_t records = 0;
    for (const e00view::MalformedRecord& record : scan.malformed) {
        if (record.kind == e00view::Damage::Record) ++records;
        if (record.line < 2 || static_cast<uint64_t>(record.line + record.linesLost) > facts.lines)
            fuzzhost::Fail("a damaged place outside the text", record.line);
    }
    if (records > 3) fuzzhost::Fail("more malformed records than sections", static_cast<long long>(records));
    if (!scan.malformed.empty() && e00view::DamageSentence(kName, scan.malformed).compare(0, sizeof kName - 1, kName) != 0)
        fuzzhost::Fail("a damage sentence that does not name the file", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t bits = fuzzhost::Digest(data, size);
    e00view::LayerRequest wanted;
    wanted.codePage = static_cast<e00view::CodePage>(bits % 4);
    wanted.labels = (bits / 4) % 2 == 0;
    {
        e00view::Coverage coverage;
        e00view::LineFacts facts;
        e00view::ReadText(std::string(reinterpret_cast<const char*>(data), size), kName, &coverage.scan, &facts);
        CheckFacts(facts, data, size);
        const e00view::TextScan& scan = coverage.scan;
        CheckScan(scan, facts);
        // Render's scan walks the arcs without keeping them: the same damage.
        e00view::TextScan walked;
        walked.keepArcs = false;
        e00view::LineFacts walkedFacts;
        e00view::ReadText(std::string(reinterpret_cast<const char*>(data), size), kName, &walked, &walkedFacts);
        if (!walked.arcs.empty()) fuzzhost::Fail("arcs kept by a scan that keeps none", 0);
        if (walked.malformed.size() != scan.malformed.size())
            fuzzhost::Fail("render's scan finds other damage", static_cast<long long>(walked.malformed.size()));
        for (size_t i = 0; i < scan.malformed.size(); ++i)
            if (walked.malformed[i].line != scan.malformed[i].line ||
                walked.malformed[i].linesLost != scan.malformed[i].linesLost)
                fuzzhost::Fail("render's scan finds damage elsewhere", walked.malformed[i].line);

        const std::vector<std::string>* projection = scan.hasProjection ? &scan.projection : nullptr;
        e00view::CrsReport report;
        const e00view::CrsReport* crs = fuzzview::ReadPrj(scan, kName, &report);
        const e00view::DamageReport damage = e00view::ReportDamage(scan.malformed);
        const e00view::DamageReport* damaged = damage.records > 0 ? &damage : nullptr;
        fuzzview::CheckJson(e00view::InfoJson(kName, coverage.figures, scan.tables, projection, crs, damaged),
                            "info's JSON");
        e00view::InfoText(kName, coverage.figures, scan.tables, projection, crs, damaged);

        // An empty drawing: a coverage whose only features are the ones the scan reads.
        coverage.drawing.reset(new e00view::OwnedDrawing);
        if (coverage.drawing->result() != RESULT_OK) fuzzhost::Fail("InitDrawing", coverage.drawing->result());
        e00view::LayerSet layers;
        std::vector<std::string> notes;
        const int32_t result = e00view::BuildLayers(coverage, wanted, kName, &layers, &notes);
        if (result != RESULT_OK) fuzzhost::Fail("BuildLayers", result);
        fuzzview::CheckLayers(coverage, wanted, layers);
    }
    fuzzhost::CheckNothingLeft();
    return 0;
}
