#include "cli/program.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/job.h"
#include "batch/worker.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output_plan.h"
#include "cli/version.h"
#include "e00view_version.h"
#include "files/output_file.h"
#include "platform/orvessa/orvessa_ext.h"
#include "platform/zandrel/zandrel_ext.h"
#include "tools/filterload/filterload.h"

namespace {

// With E00VIEW_CHECK_ACCOUNTING=1 a run fails when anything the kernels
// account for is left over, so end-to-end tests see leaks across the
// module boundary that no unit test can: the lines that say so, "" when
// nothing is (or the check is off).
std::string AccountingLeftOver() {
    const char* flag = std::getenv("E00VIEW_CHECK_ACCOUNTING");
    if (!flag || std::string(flag) != "1") return std::string();
    struct Count {
        const char* what;
        long long value;
    } counts[] = {
        {"memory blocks", zdLiveBlocks()}, {"tracked objects", zdLiveObjects()},
        {"tracking errors", zdTrackErrors()}, {"memory errors", zdMemErrors()},
        {"open files", zdOpenFiles()}, {"bitmaps", zdLiveBitmaps()},
        {"surfaces", zdLiveSurfaces()}, {"drawings", ovLiveDrawings()},
    };
    std::string lines;
    for (const Count& c : counts)
        if (c.value != 0) lines += "e00view: accounting: " + std::to_string(c.value) + " " + c.what + " left over\n";
    return lines;
}

int UsageError(const std::string& sentence) {
    std::fprintf(stderr, "%sTry 'e00view --help' for more information.\n", e00view::SaidLine(sentence).c_str());
    return e00view::EXIT_USAGE;
}

// Text for standard output, and the exit status: 1, with a sentence, when
// it does not get there.
int PrintOrFail(const std::string& text) {
    int why = 0;
    if (e00view::WriteStandardOutput(text, &why)) return e00view::EXIT_ALL_OK;
    std::fputs(e00view::SaidLine(e00view::WriteFailure(e00view::kStandardOutputName, why)).c_str(), stderr);
    return e00view::EXIT_FILE_FAILED;
}

// The command, with the filter module loaded for it and unloaded after.
int Run(const e00view::Options& options, const std::vector<std::string>& outputs) {
    const filterload::LoadedFilter filter(options.filterPath.empty() ? filterload::DefaultFilterPath()
                                                                     : options.filterPath);
    if (!filter.ok()) {
        std::fputs(e00view::SaidLine(filter.error()).c_str(), stderr);
        return e00view::EXIT_FILE_FAILED;
    }
    if (options.command == e00view::Command::Info) return e00view::RunInfo(filter.module(), options);
    const e00view::BatchJob job = e00view::FileJob(filter.module(), options, outputs);
    // A batch of several files at once starts this program again
    // (batch/worker.h): such a worker does the files it is handed, each
    // checked for leaks on its own.
    unsigned long batch = 0;
    if (e00view::IsBatchWorker(&batch))
        return e00view::RunAsWorker(job, options.files.size(), batch, AccountingLeftOver) ? e00view::EXIT_ALL_OK
                                                                                        : e00view::EXIT_FILE_FAILED;
    return e00view::RunFiles(options, outputs, job);
}

int Program(int argc, char** argv) {
    e00view::Options options;
    std::string error;
    if (!e00view::ParseOptions(argc, argv, &options, &error)) return UsageError(error);
    if (options.command == e00view::Command::Help) return PrintOrFail(e00view::UsageText());
    if (options.command == e00view::Command::Version)
        return PrintOrFail(e00view::VersionText(E00VIEW_VERSION));

    std::vector<std::string> outputs;
    const bool info = options.command == e00view::Command::Info;
    const bool render = options.command == e00view::Command::Render;
    if (!info && (!e00view::PlanOutputs(options, &outputs, &error) ||
                  (render && !e00view::PlanWorldFiles(options, outputs, &error))))
        return UsageError(error);

    int status = Run(options, outputs);
    const std::string leftOver = AccountingLeftOver();
    if (!leftOver.empty()) {
        std::fputs(leftOver.c_str(), stderr);
        status = e00view::EXIT_FILE_FAILED;
    }
    return status;
}

}  // namespace

namespace e00view {

int RunProgram(int argc, char** argv) {
    try {
        return Program(argc, argv);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
        // A size past what a container can hold is as much out of memory.
    }
    // Said without allocating: there may be no more to be had. What the
    // run held is released by now, its temporary files removed.
    std::fputs("e00view: out of memory\n", stderr);
    return EXIT_FILE_FAILED;
}

}  // namespace e00view
