#include "cli/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "write/image_format.h"

#ifdef E00VIEW_WRITES_GPKG
#define E00VIEW_GPKG_NOTE ""
#else
#define E00VIEW_GPKG_NOTE ", not in this build"
#endif

#ifdef E00VIEW_WRITES_GEOTIFF
#define E00VIEW_GEOTIFF_NOTE ""
#else
#define E00VIEW_GEOTIFF_NOTE ", not in this build"
#endif

// Where the filter module is looked for when --filter does not say.
#ifdef _WIN32
#define E00VIEW_FILTER_DEFAULT "e00flt.dll next to e00view"
#else
#define E00VIEW_FILTER_DEFAULT "libe00flt.so next to\ne00view, else ../lib/e00view/libe00flt.so from it, where\nan install puts it"
#endif

namespace e00view {

namespace {

// Large enough for any screen or print; small enough that the kernel's
// 32-bit byte counts cannot wrap at 32 bits per pixel.
const long kMaxSide = 16384;
// More threads than this only divide the 32-bit address space further.
const long kMaxJobs = 256;

enum CommandSet : unsigned { kInfo = 1, kRender = 2, kConvert = 4, kAll = kInfo | kRender | kConvert };

enum class Kind {
    Flag,      // --json: sets a bool
    Text,      // --filter PATH: keeps the value
    Word,      // --layer NAME: keeps the value, one of a list
    Number,    // --width W: a whole number in a range, or one of a list
    Help,      // -h, --help: anywhere, asks for the usage text
    Version,   // --version: only in the command's place
};

// One option, defined once.
struct OptionDef {
    const char* name;        // "--width"
    const char* shortName;   // "-o", or null
    const char* value;       // the value's name in the usage text, null for a flag
    Kind kind;
    unsigned commands;       // the commands that take it
    // Given (set to other than its default) to any other command, the
    // sentence that refuses the command line.
    const char* refusal;
    const char* help;        // for the usage text; lines after the first are indented under it
    bool Options::*flag;
    std::string Options::*text;
    int32_t Options::*number;
    long low, high;          // Number: the range
    const long* allowed;     // Number: the values allowed within it, or null for all
    size_t allowedCount;
    const char* takes;       // Number, Word: what the refusal of a bad value says it takes
    const char* const* words;   // Word: the values it takes, up to a null
};

const long kDepths[] = {1, 4, 8, 16, 24, 32};
const char* const kLayers[] = {"polygons", "arcs", "labels", "annotation", "nodes", nullptr};
// "LANDLI.TIC": a name, a dot, an extension, as INFO names its tables.
bool IsTableName(const std::string& value) {
    const size_t dot = value.find('.');
    return dot != std::string::npos && dot > 0 && dot + 1 < value.size() &&
           value.find_first_of(" \t/\\") == std::string::npos;
}

const char* const kEncodings[] = {"windows-1252", "iso-8859-1", "cp437", "cp850", nullptr};
const char* const kRamps[] = {"grey", "elevation", "bathymetry", "heat", nullptr};

#define E00VIEW_SIZES_REFUSAL "--width, --height, --bpp and --view-mode size a picture; convert makes none"

// In the order the usage text lists them, which is also the order in which
// refusals are checked.
const OptionDef kOptions[] = {
    {"--output", "-o", "OUT", Kind::Text, kRender | kConvert, "info prints to standard output and takes no -o",
     "the file, or the directory, to write", nullptr, &Options::output, nullptr, 0, 0, nullptr, 0, nullptr, nullptr},
    {"--width", nullptr, "W", Kind::Number, kInfo | kRender, E00VIEW_SIZES_REFUSAL,
     "picture width in pixels; given alone, the height follows\nthe coverage's aspect", nullptr, nullptr,
     &Options::width, 0, kMaxSide, nullptr, 0, "a whole number from 0 to 16384", nullptr},
    {"--height", nullptr, "H", Kind::Number, kInfo | kRender, E00VIEW_SIZES_REFUSAL,
     "picture height in pixels; given alone, the width follows\n"
     "(both: the largest picture inside W x H; neither: inside 400 x 400)",
     nullptr, nullptr, &Options::height, 0, kMaxSide, nullptr, 0, "a whole number from 0 to 16384", nullptr},
    {"--bpp", nullptr, "N", Kind::Number, kInfo | kRender, E00VIEW_SIZES_REFUSAL,
     "bits per pixel: 1, 4, 8, 16, 24 or 32 (default 24)", nullptr, nullptr, &Options::bitsPerPixel, 0, 32, kDepths,
     sizeof kDepths / sizeof kDepths[0], "1, 4, 8, 16, 24 or 32", nullptr},
    {"--view-mode", nullptr, "M", Kind::Number, kInfo | kRender, E00VIEW_SIZES_REFUSAL,
     "overrides how W and H are used: 0 fit inside W x H keeping\nthe aspect; 1 exactly W x H; 2 keep W; 3 keep H",
     nullptr, nullptr, &Options::viewMode, 0, 3, nullptr, 0, "0, 1, 2 or 3", nullptr},
    {"--no-labels", nullptr, nullptr, Kind::Flag, kAll, nullptr,
     "leave the label points out of the picture, or of the\nGeoJSON (info still counts them)", &Options::noLabels,
     nullptr, nullptr, 0, 0, nullptr, 0, nullptr, nullptr},
    {"--world-file", nullptr, nullptr, Kind::Flag, kRender, "--world-file belongs to render",
     "render: write a world file beside each " E00VIEW_IMAGE_FORMAT " (x" E00VIEW_WORLD_EXTENSION
     "\nfor x" E00VIEW_IMAGE_EXTENSION "), which places the picture in the\ncoverage's coordinates for a GIS",
     &Options::worldFile, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, nullptr},
    {"--partial", nullptr, nullptr, Kind::Flag, kRender | kConvert, "--partial belongs to render and convert",
     "render, convert: write a coverage with malformed records all\nthe same, without them (the shapes the filter reads), or one\n"
     "that ends before its EOS line, from its whole records",
     &Options::partial, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, nullptr},
    {"--ramp", nullptr, "NAME", Kind::Word, kRender, "--ramp belongs to render",
     "render: the colour ramp of a grid, from its minimum to its\n"
     "maximum: grey (default), elevation, bathymetry or heat",
     nullptr, &Options::ramp, nullptr, 0, 0, nullptr, 0, "grey, elevation, bathymetry or heat", kRamps},
    {"--hillshade", nullptr, nullptr, Kind::Flag, kRender, "--hillshade belongs to render",
     "render: shade a grid as a relief lit from the north-west", &Options::hillshade, nullptr, nullptr, 0, 0,
     nullptr, 0, nullptr, nullptr},
    {"--geotiff", nullptr, nullptr, Kind::Flag, kConvert, "--geotiff belongs to convert",
     "convert: the grid as GeoTIFF whatever OUT is called (for an\narchive of grids: OUT/<name>.tif in a directory)",
     &Options::geotiff, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, nullptr},
    {"--layer", nullptr, "NAME", Kind::Word, kConvert, "--layer belongs to convert",
     "convert: the layer a GeoJSON holds: polygons, arcs, labels,\n"
     "annotation, nodes, or an INFO table by its name (COVER.TIC)\n"
     "(default: polygons, else arcs, else labels)",
     nullptr, &Options::layer, nullptr, 0, 0, nullptr, 0,
     "polygons, arcs, labels, annotation, nodes or an INFO table's name (COVER.TIC)", kLayers},
    {"--all-layers", nullptr, nullptr, Kind::Flag, kConvert, "--all-layers belongs to convert",
     "convert: every layer into the directory OUT, one GeoJSON\nfile each: OUT/<name>.<layer>.geojson",
     &Options::allLayers, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, nullptr},
    {"--encoding", nullptr, "NAME", Kind::Word, kConvert, "--encoding belongs to convert",
     "convert: the code page of text that is not UTF-8:\n"
     "windows-1252 (default), iso-8859-1, cp437 or cp850",
     nullptr, &Options::encoding, nullptr, 0, 0, nullptr, 0, "windows-1252, iso-8859-1, cp437 or cp850", kEncodings},
    {"--keep-coordinates", nullptr, nullptr, Kind::Flag, kConvert, "--keep-coordinates belongs to convert",
     "convert: the coverage's own coordinates instead of longitude\nand latitude on WGS 84; the GeoJSON is then not RFC 7946",
     &Options::keepCoordinates, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, nullptr},
    {"--jobs", "-j", "N", Kind::Number, kRender | kConvert, "-j belongs to render and convert",
     "render, convert: N files at once (default: one per core)", nullptr, nullptr, &Options::jobs, 1, kMaxJobs,
     nullptr, 0, "a whole number from 1 to 256", nullptr},
    // convert writes GeoJSON whatever --svg says, and has always taken it.
    {"--svg", nullptr, nullptr, Kind::Flag, kRender | kConvert, "--svg belongs to render",
     "render: SVG, whatever OUT is called", &Options::svg, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, nullptr},
    {"--json", nullptr, nullptr, Kind::Flag, kInfo, "--json belongs to info", "info: one JSON object per file",
     &Options::json, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, nullptr},
    {"--filter", nullptr, "PATH", Kind::Text, kAll, nullptr,
     "the filter module to load (default: " E00VIEW_FILTER_DEFAULT ")", nullptr, &Options::filterPath, nullptr, 0, 0, nullptr,
     0, nullptr, nullptr},
    {"--help", "-h", nullptr, Kind::Help, kAll, nullptr, "this text", nullptr, nullptr, nullptr, 0, 0, nullptr, 0,
     nullptr, nullptr},
    {"--version", nullptr, nullptr, Kind::Version, 0, nullptr, "the version", nullptr, nullptr, nullptr, 0, 0,
     nullptr, 0, nullptr, nullptr},
};

#undef E00VIEW_SIZES_REFUSAL

struct CommandDef {
    const char* name;
    Command command;
    unsigned bit;
    // Without -o, the sentence that refuses the command line; null when it needs none.
    const char* needsOutput;
};

const CommandDef kCommands[] = {
    {"info", Command::Info, kInfo, nullptr},
    {"render", Command::Render, kRender,
     "render needs -o OUT" E00VIEW_IMAGE_EXTENSION " (or -o DIR/ for several files)"},
    {"convert", Command::Convert, kConvert,
     "convert needs -o OUT.geojson or -o OUT.gpkg (or -o DIR/ for several files, -o - for standard output)"},
};

const OptionDef* FindOption(const std::string& name) {
    for (const OptionDef& def : kOptions)
        if (name == def.name || (def.shortName && name == def.shortName)) return &def;
    return nullptr;
}

bool ParseNumber(const std::string& text, long low, long high, long* value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || n < low || n > high) return false;
    *value = n;
    return true;
}

bool Allowed(const OptionDef& def, long value) {
    if (!def.allowed) return true;
    for (size_t i = 0; i < def.allowedCount; ++i)
        if (def.allowed[i] == value) return true;
    return false;
}

// Records an option's value, spelled as name on the command line.
bool Record(const OptionDef& def, const std::string& name, const std::string& value, Options* options,
            std::string* error) {
    if (def.kind == Kind::Text) {
        if (value.empty() && def.text == &Options::output) {
            *error = "option " + name + " needs a file or directory name";
            return false;
        }
        options->*def.text = value;
        return true;
    }
    if (def.kind == Kind::Word) {
        for (const char* const* word = def.words; *word; ++word) {
            if (value == *word) {
                options->*def.text = value;
                return true;
            }
        }
        // A layer may also be one of the coverage's INFO tables, which only
        // the coverage can tell: any NAME.EXT is taken here.
        if (def.words == kLayers && IsTableName(value)) {
            options->*def.text = value;
            return true;
        }
        *error = name + " takes " + def.takes + ", not '" + value + "'";
        return false;
    }
    long n = 0;
    if (!ParseNumber(value, def.low, def.high, &n) || !Allowed(def, n)) {
        *error = name + " takes " + def.takes + ", not '" + value + "'";
        return false;
    }
    options->*def.number = static_cast<int32_t>(n);
    return true;
}

// Whether the option changed the options from their defaults.
bool IsSet(const OptionDef& def, const Options& options) {
    switch (def.kind) {
    case Kind::Flag: return options.*def.flag;
    case Kind::Text:
    case Kind::Word: return !(options.*def.text).empty();
    case Kind::Number: return options.*def.number != 0;
    default: return false;
    }
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    *options = Options{};
    if (argc < 2) {
        *error = "no command given";
        return false;
    }
    const std::string word = argv[1];
    const OptionDef* asOption = FindOption(word);
    if (word == "help" || (asOption && asOption->kind == Kind::Help)) {
        options->command = Command::Help;
        return true;
    }
    if (word == "--version") {
        options->command = Command::Version;
        return true;
    }
    const CommandDef* command = nullptr;
    for (const CommandDef& def : kCommands)
        if (word == def.name) command = &def;
    if (!command) {
        *error = "unknown command '" + word + "'";
        return false;
    }
    options->command = command->command;

    bool optionsEnded = false;
    bool viewModeGiven = false;
    for (int next = 2; next < argc;) {
        const std::string arg = argv[next++];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options->files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=VALUE" as well as "--name VALUE"; -jN as well as -j N, like make.
        std::string name = arg, value;
        bool hasInline = false;
        size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasInline = true;
        }
        if (arg.size() > 2 && arg.compare(0, 2, "-j") == 0) {
            name = "-j";
            value = arg.substr(2);
            hasInline = true;
        }
        const OptionDef* def = FindOption(name);
        // A flag takes no value, and --version stands only in the command's place.
        if (!def || def->kind == Kind::Version || (!def->value && hasInline)) {
            *error = "unknown option '" + arg + "'";
            return false;
        }
        if (def->kind == Kind::Help) {
            options->command = Command::Help;
            return true;
        }
        if (def->kind == Kind::Flag) {
            options->*def->flag = true;
            continue;
        }
        if (!hasInline) {
            if (next >= argc) {
                *error = "option " + name + " needs a value";
                return false;
            }
            value = argv[next++];
        }
        if (!Record(*def, name, value, options, error)) return false;
        if (def->number == &Options::viewMode) viewModeGiven = true;
    }

    // One side asked for is the side people mean to get.
    if (!viewModeGiven && (options->width > 0) != (options->height > 0))
        options->viewMode = options->width > 0 ? 2 : 3;

    if (options->files.empty()) {
        *error = "no input file given";
        return false;
    }
    if (!options->layer.empty() && options->allLayers) {
        *error = "--layer picks one layer and --all-layers writes them all; give one of them";
        return false;
    }
    if (command->needsOutput && options->output.empty()) {
        *error = command->needsOutput;
        return false;
    }
    for (const OptionDef& def : kOptions) {
        if (def.refusal && !(def.commands & command->bit) && IsSet(def, *options)) {
            *error = def.refusal;
            return false;
        }
    }
    return true;
}

std::string UsageText() {
    std::string text =
        "Usage: e00view info FILE... [--json] [OPTIONS]\n"
        "       e00view render FILE... -o OUT [OPTIONS]\n"
        "       e00view convert FILE... -o OUT.geojson|OUT.gpkg|OUT.tif [OPTIONS]\n"
        "\n"
        "Reads E00 (ArcInfo export) coverages through the E00 filter module; compressed\n"
        "exports (EXP 1) are decompressed first.\n"
        "\n"
        "  info     prints the widened extent, the raster size the filter would make,\n"
        "           the number of polylines, paths and points, the grid, the INFO\n"
        "           tables, the projection and the coordinate system it names\n"
        "  render   writes the coverage as a " E00VIEW_IMAGE_FORMAT "; with several files, or when OUT ends\n"
        "           in / or is a directory, writes OUT/<name>" E00VIEW_IMAGE_EXTENSION " for each;\n"
        "           an OUT ending in .svg gets the shapes as SVG vector graphics,\n"
        "           one ending in .bmp the picture as a BMP; a grid is painted\n"
        "           on a colour ramp, a pixel a cell unless --width or --height\n"
        "           resample it\n"
        "  convert  writes the coverage's layers (polygons, arcs, labels, annotation,\n"
        "           nodes) with the attributes of its INFO tables: every layer and\n"
        "           every other table into one GeoPackage (OUT.gpkg" E00VIEW_GPKG_NOTE ")\n"
        "           in the coverage's coordinates,\n"
        "           or one layer as GeoJSON (RFC 7946) in longitude and latitude on\n"
        "           WGS 84 from the coordinate system of the PRJ section, into\n"
        "           OUT.geojson or .json, a directory (OUT/<name>.geojson for each\n"
        "           file), or - for standard output; a grid (GRD section) goes\n"
        "           into a GeoTIFF (OUT.tif" E00VIEW_GEOTIFF_NOTE ") with its statistics and VAT\n"
        "  render and convert: -o - writes the one file's output to standard output\n"
        "\n"
        "Options:\n";
    // "  -o, --output OUT  help", the help in one column, its further lines under it.
    const size_t kHelpColumn = 20;
    for (const OptionDef& def : kOptions) {
        std::string spelled = "  ";
        if (def.shortName) spelled += std::string(def.shortName) + ", ";
        spelled += def.name;
        if (def.value) spelled += std::string(" ") + def.value;
        spelled.resize(spelled.size() + 2 > kHelpColumn ? spelled.size() + 2 : kHelpColumn, ' ');
        text += spelled;
        for (const char* line = def.help; *line;) {
            const char* end = std::strchr(line, '\n');
            if (!end) end = line + std::strlen(line);
            if (line != def.help) text += std::string(kHelpColumn, ' ');
            text.append(line, end);
            text += '\n';
            line = *end ? end + 1 : end;
        }
    }
    text +=
        "\n"
        "Outputs replace their final names only when complete; an output that is one\n"
        "of the inputs is refused.\n"
        "\n"
        "Exit status: 0 when every file succeeded, 1 when a file failed, 2 for bad usage.\n";
    return text;
}

}  // namespace e00view
