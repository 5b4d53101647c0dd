#include "command_line.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace e00viewcore {

namespace fs = std::filesystem;

Parsed Parse(const std::vector<std::string>& args) {
    // Writable copies, as argv is: the parser is given char**.
    std::vector<std::string> storage;
    storage.push_back("e00view");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    Parsed parsed;
    parsed.ok = e00view::ParseOptions(static_cast<int>(storage.size()), argv.data(), &parsed.options, &parsed.error);
    return parsed;
}

namespace {
const char* CommandName(e00view::Command command) {
    switch (command) {
    case e00view::Command::Info: return "info";
    case e00view::Command::Render: return "render";
    case e00view::Command::Convert: return "convert";
    case e00view::Command::Help: return "help";
    case e00view::Command::Version: return "version";
    }
    return "?";
}
}  // namespace

std::string Describe(const e00view::Options& o) {
    std::ostringstream text;
    text << "command " << CommandName(o.command) << "\nfiles";
    for (const std::string& f : o.files) text << " '" << f << "'";
    text << "\noutput '" << o.output << "'\nfilter '" << o.filterPath << "'\njson " << o.json << "\nsvg " << o.svg
         << "\nwidth " << o.width << "\nheight " << o.height << "\nbpp " << o.bitsPerPixel << "\nviewMode "
         << o.viewMode << "\nnoLabels " << o.noLabels << "\nworldFile " << o.worldFile << "\njobs " << o.jobs
         << "\nlayer '" << o.layer << "'\nallLayers " << o.allLayers << "\nencoding '" << o.encoding << "'\nkeepCoordinates "
         << o.keepCoordinates << "\npartial " << o.partial << "\nramp '" << o.ramp << "'\nhillshade " << o.hillshade
         << "\ngeotiff " << o.geotiff << "\n";
    return text.str();
}

bool SameOptions(const e00view::Options& a, const e00view::Options& b) { return Describe(a) == Describe(b); }

ScratchDir::ScratchDir() {
    std::random_device random;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        fs::path candidate =
            fs::temp_directory_path() / ("e00view_core_" + std::to_string(now) + "_" + std::to_string(random()));
        std::error_code error;
        if (fs::create_directory(candidate, error)) path_ = candidate.u8string();
    }
    if (path_.empty()) throw std::runtime_error("cannot make a scratch directory");
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(fs::u8path(path_), ignored);
}

void ScratchDir::MakeDir(const std::string& relative) const {
    fs::create_directories(fs::u8path(path_ + "/" + relative));
}

void ScratchDir::MakeFile(const std::string& relative) const {
    std::ofstream(fs::u8path(path_ + "/" + relative), std::ios::binary) << "EXP  0\n";
}

std::string At(const std::string& s, const std::string& dir) {
    std::string out;
    for (char c : s) {
        if (c == '@') out += dir;
        else out += c;
    }
    return out;
}

std::vector<std::string> At(const std::vector<std::string>& v, const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& s : v) out.push_back(At(s, dir));
    return out;
}

}  // namespace e00viewcore
