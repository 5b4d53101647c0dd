/*
 * Turns the command line into an Options record, or into one sentence saying what is wrong with
 * it. ParseOptions settles the command first, then walks the remaining words, with the index in
 * Parser shared between the loop and TakeValue. Checks that depend on the command or on several
 * options wait until the loop is done, so the order of options does not matter to them. Help and
 * version requests return early and skip those checks. On a false return the record may be partly
 * filled and should not be used.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "image_format.h"

namespace e00view {

namespace {

// Large enough for any screen or print; small enough that the kernel's
// 32-bit byte counts cannot wrap at 32 bits per pixel.
const long kMaxSide = 16384;
// More threads than this only divide the 32-bit address space further.
const long kMaxJobs = 256;

bool ParseNumber(const std::string& text, long low, long high, long* value) {
    // strtol would turn an empty string into 0 and leave end on the terminating zero, which would
    // pass as a valid number.
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not reset it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(text.c_str(), &end, 10);
    // Text left over after the digits is refused, so "12px" fails at the p. The result is stored
    // on success alone.
    if (errno != 0 || *end != '\0' || n < low || n > high) return false;
    *value = n;
    return true;
}

bool IsOneOf(long value, std::initializer_list<long> allowed) {
    for (long a : allowed)
        if (a == value) return true;
    return false;
}

// The field next is the index of the first word of argv not yet used. TakeValue moves it past a
// separate value, so the main loop does not see that value as a file or an option.
struct Parser {
    int argc;
    char** argv;
    int next;
    std::string* error;

    // The value of an option, given as "--name VALUE" or "--name=VALUE".
    bool TakeValue(const std::string& name, const std::string& inlineValue, bool hasInline,
                   std::string* value) {
        if (hasInline) {
            *value = inlineValue;
            return true;
        }
        // The following word is taken whatever it looks like, which is what makes "-o -" work. In
        // "--width --height" the second word becomes the value and is then refused as a number.
        if (next >= argc) {
            *error = "option " + name + " needs a value";
            return false;
        }
        *value = argv[next++];
        return true;
    }
};

}  // namespace

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    *options = Options{};
    if (argc < 2) {
        *error = "no command given";
        return false;
    }
    std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        options->command = Command::Help;
        return true;
    }
    if (command == "--version") {
        options->command = Command::Version;
        return true;
    }
    if (command == "info") {
        options->command = Command::Info;
    } else if (command == "render") {
        options->command = Command::Render;
    } else if (command == "convert") {
        options->command = Command::Convert;
    } else {
        *error = "unknown command '" + command + "'";
        return false;
    }

    Parser parser{argc, argv, 2, error};
    bool optionsEnded = false;
    // Needed because 0 is itself a valid mode. With "--width 800" alone the mode becomes 2 after
    // the loop, and with a height alone 3; an explicit "--view-mode 0" must survive that step.
    bool viewModeGiven = false;
    while (parser.next < argc) {
        std::string arg = argv[parser.next++];
        // A lone "-" and an empty word count as file names, as does everything after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options->files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Help wins over the checks after the loop, so it works without a file or -o; an error in
        // an earlier word is still reported first.
        if (arg == "--help" || arg == "-h") {
            options->command = Command::Help;
            return true;
        }
        std::string name = arg, inlineValue;
        bool hasInline = false;
        // The split is at the first equals sign, so "--output=a=b.svg" gives the value "a=b.svg".
        // It applies to names with two dashes; "-o=x" stays whole and ends as an unknown option.
        size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
            hasInline = true;
        }
        // -jN as well as -j N, like make.
        if (arg.size() > 2 && arg.compare(0, 2, "-j") == 0) {
            // "-j8" becomes the name -j with the value 8. "--jobs" is not caught, since its second
            // character is a dash.
            name = "-j";
            inlineValue = arg.substr(2);
            hasInline = true;
        }
        // A switch takes no value: "--json=1" matches none of these four tests and falls through
        // to the unknown option message.
        if (name == "--json" && !hasInline) {
            options->json = true;
            continue;
        }
        if (name == "--svg" && !hasInline) {
            options->svg = true;
            continue;
        }
        if (name == "--no-labels" && !hasInline) {
            options->noLabels = true;
            continue;
        }
        if (name == "--world-file" && !hasInline) {
            options->worldFile = true;
            continue;
        }
        std::string value;
        long n = 0;
        if (name == "-o" || name == "--output") {
            if (!parser.TakeValue(name, inlineValue, hasInline, &value)) return false;
            // Possible with "--output=" or an empty quoted word. The checks after the loop read an
            // empty output as none given.
            if (value.empty()) {
                *error = "option " + name + " needs a file or directory name";
                return false;
            }
            options->output = value;
        } else if (name == "--filter") {
            if (!parser.TakeValue(name, inlineValue, hasInline, &value)) return false;
            options->filterPath = value;
        } else if (name == "--width" || name == "--height") {
            if (!parser.TakeValue(name, inlineValue, hasInline, &value)) return false;
            // At the upper limit a picture of 16384 x 16384 at 4 bytes per pixel takes
            // 1,073,741,824 bytes, which fits in a signed 32-bit count. A 0 is accepted and acts
            // like a side not given.
            if (!ParseNumber(value, 0, kMaxSide, &n)) {
                *error = name + " takes a whole number from 0 to " + std::to_string(kMaxSide) +
                         ", not '" + value + "'";
                return false;
            }
            (name == "--width" ? options->width : options->height) = static_cast<int32_t>(n);
        } else if (name == "--bpp") {
            if (!parser.TakeValue(name, inlineValue, hasInline, &value)) return false;
            // The range lets 0 through, but the list of depths does not, so a bitsPerPixel of 0
            // can serve as "not given" in the convert check below.
            if (!ParseNumber(value, 0, 32, &n) || !IsOneOf(n, {1, 4, 8, 16, 24, 32})) {
                *error = "--bpp takes 1, 4, 8, 16, 24 or 32, not '" + value + "'";
                return false;
            }
            options->bitsPerPixel = static_cast<int32_t>(n);
        } else if (name == "-j" || name == "--jobs") {
            if (!parser.TakeValue(name, inlineValue, hasInline, &value)) return false;
            // The lower limit of 1 keeps 0 free to mean that -j was not given, which the check for
            // info relies on.
            if (!ParseNumber(value, 1, kMaxJobs, &n)) {
                *error = name + " takes a whole number from 1 to " + std::to_string(kMaxJobs) +
                         ", not '" + value + "'";
                return false;
            }
            options->jobs = static_cast<int32_t>(n);
        } else if (name == "--view-mode") {
            if (!parser.TakeValue(name, inlineValue, hasInline, &value)) return false;
            if (!ParseNumber(value, 0, 3, &n)) {
                *error = "--view-mode takes 0, 1, 2 or 3, not '" + value + "'";
                return false;
            }
            options->viewMode = static_cast<int32_t>(n);
            viewModeGiven = true;
        } else {
            *error = "unknown option '" + arg + "'";
            return false;
        }
    }

    // One side asked for is the side people mean to get.
    if (!viewModeGiven && (options->width > 0) != (options->height > 0))
        options->viewMode = options->width > 0 ? 2 : 3;

    // From here on the first check that fails supplies the message, so the order of the tests
    // decides which of several mistakes is named.
    if (options->files.empty()) {
        *error = "no input file given";
        return false;
    }
    if (options->command == Command::Render && options->output.empty()) {
        *error = "render needs -o OUT" E00VIEW_IMAGE_EXTENSION " (or -o DIR/ for several files)";
        return false;
    }
    if (options->command == Command::Info && !options->output.empty()) {
        *error = "info prints to standard output and takes no -o";
        return false;
    }
    if (options->command == Command::Info && options->jobs != 0) {
        *error = "-j belongs to render and convert";
        return false;
    }
    if (options->command != Command::Info && options->json) {
        *error = "--json belongs to info";
        return false;
    }
    if (options->command == Command::Info && options->svg) {
        *error = "--svg belongs to render";
        return false;
    }
    if (options->command == Command::Info && options->worldFile) {
        *error = "--world-file belongs to render";
        return false;
    }
    // These tests look at stored values, not at which words were typed, so "--width 0" or
    // "--view-mode 0" passes with convert. A single side also sets the view mode after the loop,
    // but its own nonzero value is enough to be refused here.
    if (options->command == Command::Convert) {
        if (options->output.empty()) {
            *error = "convert needs -o OUT.geojson (or -o DIR/ for several files, -o - for standard output)";
            return false;
        }
        // GeoJSON keeps the coordinates as they are: no picture to size or place.
        if (options->width != 0 || options->height != 0 || options->bitsPerPixel != 0 || options->viewMode != 0) {
            *error = "--width, --height, --bpp and --view-mode size a picture; convert makes none";
            return false;
        }
        if (options->worldFile) {
            *error = "--world-file belongs to render";
            return false;
        }
    }
    return true;
}

const char* UsageText() {
    // One string literal joined at compile time, so the E00VIEW_ macros inside it must themselves
    // be string literals. It has static storage and must not be freed. The bit depths and view
    // modes are typed out by hand and have to be kept in step with the checks in ParseOptions.
    return "Usage: e00view info FILE... [--json] [OPTIONS]\n"
           "       e00view render FILE... -o OUT [OPTIONS]\n"
           "       e00view convert FILE... -o OUT.geojson [OPTIONS]\n"
           "\n"
           "Reads E00 (ArcInfo export) coverages through the E00 filter module; compressed\n"
           "exports (EXP 1) are decompressed first.\n"
           "\n"
           "  info     prints the widened extent, the raster size the filter would make,\n"
           "           the number of polylines, paths and points, the INFO tables and\n"
           "           the projection\n"
           "  render   writes the coverage as a " E00VIEW_IMAGE_FORMAT "; with several files, or when OUT ends\n"
           "           in / or is a directory, writes OUT/<name>" E00VIEW_IMAGE_EXTENSION " for each;\n"
           "           an OUT ending in .svg gets the shapes as SVG vector graphics\n"
           "  convert  writes the coverage as GeoJSON (RFC 7946): polygons, or arcs when\n"
           "           there are none, and label points, with the attributes of the\n"
           "           PAT and AAT tables; OUT is a .geojson or .json file, a directory\n"
           "           (OUT/<name>.geojson for each file), or - for standard output\n"
           "  render and convert: -o - writes the one file's output to standard output\n"
           "\n"
           "Options:\n"
           "  -o, --output OUT  the file, or the directory, to write\n"
           "  --width W         picture width in pixels; given alone, the height follows\n"
           "                    the coverage's aspect\n"
           "  --height H        picture height in pixels; given alone, the width follows\n"
           "                    (both: the largest picture inside W x H; neither: inside 400 x 400)\n"
           "  --bpp N           bits per pixel: 1, 4, 8, 16, 24 or 32 (default 24)\n"
           "  --view-mode M     overrides how W and H are used: 0 fit inside W x H keeping\n"
           "                    the aspect; 1 exactly W x H; 2 keep W; 3 keep H\n"
           "  --no-labels       leave the label points out of the picture, or of the\n"
           "                    GeoJSON (info still counts them)\n"
           "  --world-file      render: write a world file beside each " E00VIEW_IMAGE_FORMAT " (x" E00VIEW_WORLD_EXTENSION "\n"
           "                    for x" E00VIEW_IMAGE_EXTENSION "), which places the picture in the\n"
           "                    coverage's coordinates for a GIS\n"
           "  -j, --jobs N      render, convert: N files at once (default: one per core)\n"
           "  --svg             render: SVG, whatever OUT is called\n"
           "  --json            info: one JSON object per file\n"
           "  --filter PATH     the filter module to load (default: next to e00view)\n"
           "  -h, --help        this text\n"
           "  --version         the version\n"
           "\n"
           "Outputs replace their final names only when complete; an output that is one\n"
           "of the inputs is refused.\n"
           "\n"
           "Exit status: 0 when every file succeeded, 1 when a file failed, 2 for bad usage.\n";
}

}  // namespace e00view
