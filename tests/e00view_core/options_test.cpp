// The option table: each command line either fills Options field by field
// or is refused with the one sentence the user sees; and the usage text
// lists exactly the options the parser takes.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "command_line.h"
#include "write/image_format.h"

using e00view::Command;
using e00view::Options;
using e00viewcore::Describe;
using e00viewcore::Parse;
using e00viewcore::Parsed;
using e00viewcore::SameOptions;

namespace {

// Options as a case expects them, said in a line.
struct Want {
    Options o;
    explicit Want(Command command, std::vector<std::string> files = {"a.e00"}) {
        o.command = command;
        o.files = std::move(files);
    }
    Want& Out(const std::string& v) { o.output = v; return *this; }
    Want& Filter(const std::string& v) { o.filterPath = v; return *this; }
    Want& Json() { o.json = true; return *this; }
    Want& Svg() { o.svg = true; return *this; }
    Want& Width(int32_t v) { o.width = v; return *this; }
    Want& Height(int32_t v) { o.height = v; return *this; }
    Want& Bpp(int32_t v) { o.bitsPerPixel = v; return *this; }
    Want& ViewMode(int32_t v) { o.viewMode = v; return *this; }
    Want& NoLabels() { o.noLabels = true; return *this; }
    Want& WorldFile() { o.worldFile = true; return *this; }
    Want& Jobs(int32_t v) { o.jobs = v; return *this; }
};
Want Info(std::vector<std::string> files = {"a.e00"}) { return Want(Command::Info, std::move(files)); }
Want Render() { return Want(Command::Render).Out("x.png"); }
Want Convert() { return Want(Command::Convert).Out("x.geojson"); }

std::string JoinArgs(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args) s += " '" + a + "'";
    return s;
}

// ---------------------------------------------------------------- accepted

struct AcceptedCase {
    const char* name;
    std::vector<std::string> args;
    Want want;
};
void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name << ":" << JoinArgs(c.args); }

class Accepted : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(Accepted, FillsEveryFieldAsAsked) {
    const AcceptedCase& c = GetParam();
    Parsed parsed = Parse(c.args);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(SameOptions(parsed.options, c.want.o)) << "got:\n"
                                                       << Describe(parsed.options) << "want:\n"
                                                       << Describe(c.want.o);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Accepted,
    ::testing::Values(
        // The commands, and files wherever they stand among the options.
        AcceptedCase{"Info", {"info", "a.e00"}, Info()},
        AcceptedCase{"InfoJsonSeveralFiles", {"info", "a.e00", "--json", "b.e00"}, Info({"a.e00", "b.e00"}).Json()},
        AcceptedCase{"RenderShortOutput", {"render", "a.e00", "-o", "x.png"}, Render()},
        AcceptedCase{"RenderLongOutputFirst", {"render", "--output", "x.png", "a.e00"}, Render()},
        AcceptedCase{"RenderOutputInline", {"render", "a.e00", "--output=x.png"}, Render()},
        AcceptedCase{"ConvertToStandardOutput", {"convert", "a.e00", "-o", "-"}, Convert().Out("-")},
        AcceptedCase{"DashIsAFile", {"convert", "-", "-o", "x.geojson"},
                     Want(Command::Convert, {"-"}).Out("x.geojson")},
        // "--" ends the options: what follows is a file, whatever it looks like.
        AcceptedCase{"DoubleDashEndsOptions", {"info", "--", "--json", "-h", "--"}, Info({"--json", "-h", "--"})},
        AcceptedCase{"OptionsBeforeDoubleDash", {"info", "--json", "--", "-o"}, Info({"-o"}).Json()},
        // The picture's size, and the view mode one side alone implies.
        AcceptedCase{"WidthAloneKeepsWidth", {"render", "a.e00", "-o", "x.png", "--width", "300"},
                     Render().Width(300).ViewMode(2)},
        AcceptedCase{"HeightAloneKeepsHeight", {"info", "a.e00", "--height=200"}, Info().Height(200).ViewMode(3)},
        AcceptedCase{"BothSidesFit", {"info", "a.e00", "--width", "300", "--height", "200"},
                     Info().Width(300).Height(200)},
        AcceptedCase{"ExplicitViewModeKeptAfterWidth", {"info", "a.e00", "--width", "300", "--view-mode", "0"},
                     Info().Width(300)},
        AcceptedCase{"ExplicitViewModeKeptBeforeHeight", {"info", "a.e00", "--view-mode=1", "--height", "200"},
                     Info().Height(200).ViewMode(1)},
        AcceptedCase{"ZeroWidthIsNoSide", {"info", "a.e00", "--width", "0", "--height", "9"},
                     Info().Height(9).ViewMode(3)},
        AcceptedCase{"LargestSides", {"info", "a.e00", "--width", "16384", "--height", "16384"},
                     Info().Width(16384).Height(16384)},
        AcceptedCase{"SmallestDepth", {"render", "a.e00", "-o", "x.png", "--bpp", "1"}, Render().Bpp(1)},
        AcceptedCase{"LargestDepthInline", {"render", "a.e00", "-o", "x.png", "--bpp=32"}, Render().Bpp(32)},
        // -j in all four spellings, and its bounds.
        AcceptedCase{"JobsAttached", {"render", "a.e00", "-o", "x.png", "-j4"}, Render().Jobs(4)},
        AcceptedCase{"JobsShort", {"render", "a.e00", "-o", "x.png", "-j", "4"}, Render().Jobs(4)},
        AcceptedCase{"JobsLong", {"convert", "a.e00", "-o", "x.geojson", "--jobs", "1"}, Convert().Jobs(1)},
        AcceptedCase{"JobsLongInline", {"convert", "a.e00", "-o", "x.geojson", "--jobs=256"}, Convert().Jobs(256)},
        // The flags, and the commands they are allowed for.
        AcceptedCase{"RenderFlags", {"render", "a.e00", "-o", "x.png", "--no-labels", "--world-file", "--svg"},
                     Render().NoLabels().WorldFile().Svg()},
        AcceptedCase{"ConvertTakesSvgAndNoLabels", {"convert", "a.e00", "--svg", "--no-labels", "-o", "x.geojson"},
                     Convert().Svg().NoLabels()},
        AcceptedCase{"InfoNoLabels", {"info", "a.e00", "--no-labels"}, Info().NoLabels()},
        AcceptedCase{"Filter", {"info", "a.e00", "--filter", "lib/f.so"}, Info().Filter("lib/f.so")},
        // Only the first '=' splits name from value.
        AcceptedCase{"FilterInlineWithEquals", {"info", "a.e00", "--filter=d/x=y.so"}, Info().Filter("d/x=y.so")},
        AcceptedCase{"LaterValueWins", {"render", "a.e00", "-o", "y.png", "-o", "x.png", "-j2", "-j3"},
                     Render().Jobs(3)}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- help and version

struct WordCase {
    const char* name;
    std::vector<std::string> args;
    Command command;
};
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name << ":" << JoinArgs(c.args); }

class HelpAndVersion : public ::testing::TestWithParam<WordCase> {};

TEST_P(HelpAndVersion, AreTheCommand) {
    const WordCase& c = GetParam();
    Parsed parsed = Parse(c.args);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(static_cast<int>(parsed.options.command), static_cast<int>(c.command)) << Describe(parsed.options);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelpAndVersion,
    ::testing::Values(
        WordCase{"LongHelp", {"--help"}, Command::Help},
        WordCase{"ShortHelp", {"-h"}, Command::Help},
        WordCase{"HelpWord", {"help"}, Command::Help},
        WordCase{"HelpBeforeACommand", {"-h", "render"}, Command::Help},
        // -h anywhere among the options wins over what would be refused
        // later: no file, no -o, an option of another command.
        WordCase{"HelpWithoutFileOrOutput", {"render", "-h"}, Command::Help},
        WordCase{"HelpAfterFiles", {"convert", "a.e00", "b.e00", "--help"}, Command::Help},
        WordCase{"HelpBeforeAnUnknownOption", {"info", "-h", "--colour"}, Command::Help},
        WordCase{"HelpOverARefusal", {"info", "a.e00", "-o", "x.png", "--svg", "-j2", "--help"}, Command::Help},
        WordCase{"HelpOverSizesForConvert", {"convert", "a.e00", "--width", "9", "-h"}, Command::Help},
        WordCase{"Version", {"--version"}, Command::Version}),
    [](const ::testing::TestParamInfo<WordCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- refused

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    std::string error;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name << ":" << JoinArgs(c.args); }

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, WithItsSentence) {
    const RefusedCase& c = GetParam();
    Parsed parsed = Parse(c.args);
    EXPECT_FALSE(parsed.ok) << Describe(parsed.options);
    EXPECT_EQ(parsed.error, c.error);
}

const std::string kSizes = "--width, --height, --bpp and --view-mode size a picture; convert makes none";
const std::string kWholeSide = "a whole number from 0 to 16384";
const std::string kWholeJobs = "a whole number from 1 to 256";
const std::string kLayerWords = "polygons, arcs, labels, annotation, nodes or an INFO table's name (COVER.TIC)";

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        // The command's place.
        RefusedCase{"NoCommand", {}, "no command given"},
        RefusedCase{"UnknownCommand", {"show", "a.e00"}, "unknown command 'show'"},
        RefusedCase{"OptionForCommand", {"--json", "info", "a.e00"}, "unknown command '--json'"},
        RefusedCase{"VersionAfterCommand", {"info", "a.e00", "--version"}, "unknown option '--version'"},
        // Options that are not in the table, or spelled with what they do not take.
        RefusedCase{"UnknownLongOption", {"info", "a.e00", "--colour"}, "unknown option '--colour'"},
        RefusedCase{"UnknownShortOption", {"info", "a.e00", "-x"}, "unknown option '-x'"},
        RefusedCase{"FlagWithValue", {"info", "a.e00", "--json=yes"}, "unknown option '--json=yes'"},
        RefusedCase{"HelpWithValue", {"info", "a.e00", "--help=all"}, "unknown option '--help=all'"},
        RefusedCase{"ShortOutputAttached", {"render", "a.e00", "-ox.png"}, "unknown option '-ox.png'"},
        // Values missing or empty.
        RefusedCase{"MissingNumber", {"info", "a.e00", "--height"}, "option --height needs a value"},
        RefusedCase{"MissingOutput", {"render", "a.e00", "-o"}, "option -o needs a value"},
        RefusedCase{"MissingJobs", {"render", "a.e00", "-o", "x.png", "-j"}, "option -j needs a value"},
        RefusedCase{"MissingFilter", {"info", "a.e00", "--filter"}, "option --filter needs a value"},
        RefusedCase{"EmptyOutputInline", {"render", "a.e00", "--output="},
                    "option --output needs a file or directory name"},
        RefusedCase{"EmptyOutput", {"render", "a.e00", "-o", ""}, "option -o needs a file or directory name"},
        RefusedCase{"EmptyNumber", {"info", "a.e00", "--width="}, "--width takes " + kWholeSide + ", not ''"},
        // Numbers out of their range or their list.
        RefusedCase{"WidthTooLarge", {"info", "a.e00", "--width", "16385"},
                    "--width takes " + kWholeSide + ", not '16385'"},
        RefusedCase{"HeightNegative", {"info", "a.e00", "--height=-1"}, "--height takes " + kWholeSide + ", not '-1'"},
        RefusedCase{"WidthOverflowing", {"info", "a.e00", "--width", "99999999999999999999"},
                    "--width takes " + kWholeSide + ", not '99999999999999999999'"},
        RefusedCase{"WidthWithUnit", {"info", "a.e00", "--width", "300px"},
                    "--width takes " + kWholeSide + ", not '300px'"},
        RefusedCase{"DepthNotInList", {"info", "a.e00", "--bpp", "7"}, "--bpp takes 1, 4, 8, 16, 24 or 32, not '7'"},
        RefusedCase{"DepthAboveList", {"info", "a.e00", "--bpp=64"}, "--bpp takes 1, 4, 8, 16, 24 or 32, not '64'"},
        RefusedCase{"ViewModeFour", {"info", "a.e00", "--view-mode", "4"}, "--view-mode takes 0, 1, 2 or 3, not '4'"},
        RefusedCase{"NoJobs", {"render", "a.e00", "-o", "x.png", "-j", "0"}, "-j takes " + kWholeJobs + ", not '0'"},
        RefusedCase{"NoJobsAttached", {"render", "a.e00", "-o", "x.png", "-j0"},
                    "-j takes " + kWholeJobs + ", not '0'"},
        RefusedCase{"TooManyJobs", {"render", "a.e00", "-o", "x.png", "--jobs=257"},
                    "--jobs takes " + kWholeJobs + ", not '257'"},
        RefusedCase{"JobsWithEquals", {"render", "a.e00", "-o", "x.png", "-j=4"},
                    "-j takes " + kWholeJobs + ", not '=4'"},
        // What the command needs.
        RefusedCase{"NoInput", {"render", "-o", "x.png"}, "no input file given"},
        RefusedCase{"NoInputAfterDoubleDash", {"info", "--json", "--"}, "no input file given"},
        RefusedCase{"RenderWithoutOutput", {"render", "a.e00", "--width", "9"},
                    "render needs -o OUT" E00VIEW_IMAGE_EXTENSION " (or -o DIR/ for several files)"},
        RefusedCase{"ConvertWithoutOutput", {"convert", "a.e00"},
                    "convert needs -o OUT.geojson or -o OUT.gpkg (or -o DIR/ for several files, -o - for standard "
                    "output)"},
        // Words out of their list, and layer options that cannot go together.
        RefusedCase{"LayerNotKnown", {"convert", "a.e00", "-o", "-", "--layer", "lines"},
                    "--layer takes " + kLayerWords + ", not 'lines'"},
        RefusedCase{"LayerInOtherCase", {"convert", "a.e00", "-o", "-", "--layer=ARCS"},
                    "--layer takes " + kLayerWords + ", not 'ARCS'"},
        // A table's name has a name before its dot and an extension after it.
        RefusedCase{"LayerHalfATableName", {"convert", "a.e00", "-o", "-", "--layer", "PLOTS."},
                    "--layer takes " + kLayerWords + ", not 'PLOTS.'"},
        RefusedCase{"EncodingNotKnown", {"convert", "a.e00", "-o", "-", "--encoding", "utf-16"},
                    "--encoding takes windows-1252, iso-8859-1, cp437 or cp850, not 'utf-16'"},
        RefusedCase{"LayerAndAllLayers", {"convert", "a.e00", "-o", "d/", "--layer", "arcs", "--all-layers"},
                    "--layer picks one layer and --all-layers writes them all; give one of them"},
        RefusedCase{"LayerForRender", {"render", "a.e00", "-o", "x.png", "--layer", "arcs"},
                    "--layer belongs to convert"},
        RefusedCase{"EncodingForInfo", {"info", "a.e00", "--encoding", "cp850"}, "--encoding belongs to convert"},
        RefusedCase{"KeepCoordinatesForRender", {"render", "a.e00", "-o", "x.png", "--keep-coordinates"},
                    "--keep-coordinates belongs to convert"},
        // Options given to a command that does not take them.
        RefusedCase{"OutputForInfo", {"info", "a.e00", "-o", "x.txt"},
                    "info prints to standard output and takes no -o"},
        RefusedCase{"LongOutputForInfo", {"info", "a.e00", "--output=-"},
                    "info prints to standard output and takes no -o"},
        RefusedCase{"PartialForInfo", {"info", "a.e00", "--partial"}, "--partial belongs to render and convert"},
        RefusedCase{"JobsForInfo", {"info", "a.e00", "-j2"}, "-j belongs to render and convert"},
        RefusedCase{"JsonForRender", {"render", "a.e00", "-o", "x.png", "--json"}, "--json belongs to info"},
        RefusedCase{"JsonForConvert", {"convert", "a.e00", "-o", "-", "--json"}, "--json belongs to info"},
        RefusedCase{"SvgForInfo", {"info", "a.e00", "--svg"}, "--svg belongs to render"},
        RefusedCase{"WorldFileForInfo", {"info", "a.e00", "--world-file"}, "--world-file belongs to render"},
        RefusedCase{"WorldFileForConvert", {"convert", "a.e00", "-o", "-", "--world-file"},
                    "--world-file belongs to render"},
        RefusedCase{"WidthForConvert", {"convert", "a.e00", "-o", "-", "--width", "10"}, kSizes},
        RefusedCase{"HeightForConvert", {"convert", "a.e00", "-o", "-", "--height=10"}, kSizes},
        RefusedCase{"DepthForConvert", {"convert", "a.e00", "-o", "-", "--bpp", "8"}, kSizes},
        RefusedCase{"ViewModeForConvert", {"convert", "a.e00", "-o", "-", "--view-mode", "1"}, kSizes}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- usage text

// Every option the parser takes, as a user spells it.
const std::set<std::string> kEveryOption = {
    "-o", "--output", "--width", "--height", "--bpp", "--view-mode", "--no-labels", "--world-file",
    "-j", "--jobs", "--svg", "--json", "--filter", "-h", "--help", "--version", "--layer", "--all-layers",
    "--encoding", "--keep-coordinates", "--partial", "--ramp", "--hillshade", "--geotiff"};

struct Listed {
    std::string name;
    bool takesValue;
};

// The names on the usage text's "Options:" lines: "  -o, --output OUT  help".
std::vector<Listed> ListedOptions(const std::string& usage) {
    std::vector<Listed> listed;
    std::istringstream lines(usage);
    std::string line;
    bool inOptions = false;
    while (std::getline(lines, line)) {
        if (line == "Options:") {
            inOptions = true;
            continue;
        }
        if (!inOptions) continue;
        if (line.empty()) break;
        if (line.compare(0, 3, "  -") != 0) continue;   // a help text's further line
        // "-o, --output OUT": names with a comma between them, then the value's name.
        std::istringstream words(line.substr(2, line.find("  ", 2) - 2));
        std::vector<std::string> names;
        bool takesValue = false;
        for (std::string word; words >> word;) {
            if (word[0] != '-') takesValue = true;
            else names.push_back(word.back() == ',' ? word.substr(0, word.size() - 1) : word);
        }
        for (const std::string& name : names) listed.push_back({name, takesValue});
    }
    return listed;
}

TEST(Usage, ListsEveryOptionTheParserTakes) {
    const std::string usage = e00view::UsageText();
    const std::vector<Listed> listed = ListedOptions(usage);
    std::set<std::string> names;
    for (const Listed& option : listed) names.insert(option.name);
    EXPECT_EQ(names, kEveryOption);

    // Each listed name does something for some command: with a value of 1
    // (good for every number and name here) or, for those that take a word,
    // a word of theirs, it parses and changes Options.
    const std::map<std::string, std::string> words = {{"--layer", "arcs"}, {"--encoding", "cp437"}, {"--ramp", "elevation"}};
    const std::vector<std::vector<std::string>> bases = {
        {"info", "a.e00"}, {"render", "a.e00", "-o", "x.png"}, {"convert", "a.e00", "-o", "x.geojson"}};
    for (const Listed& option : listed) {
        if (option.name == "--version") {
            EXPECT_EQ(static_cast<int>(Parse({"--version"}).options.command), static_cast<int>(Command::Version));
            continue;
        }
        bool works = false;
        for (const std::vector<std::string>& base : bases) {
            std::vector<std::string> args = base;
            args.push_back(option.name);
            if (option.takesValue) args.push_back(words.count(option.name) ? words.at(option.name) : "1");
            const Parsed with = Parse(args);
            EXPECT_EQ(with.error.find("unknown option"), std::string::npos) << with.error;
            if (with.ok && !SameOptions(with.options, Parse(base).options)) works = true;
        }
        EXPECT_TRUE(works) << option.name << " is listed but changes nothing for any command";
    }
}

// The lines above the option list name options too ("[--json]", "-o -"):
// every one of them is one of the listed.
TEST(Usage, MentionsOnlyListedOptions) {
    const std::string usage = e00view::UsageText();
    std::set<std::string> listed;
    for (const Listed& option : ListedOptions(usage)) listed.insert(option.name);
    size_t mentions = 0;
    for (size_t i = 0; i < usage.size(); ++i) {
        const bool starts = usage[i] == '-' && (i == 0 || usage[i - 1] == ' ' || usage[i - 1] == '[');
        if (!starts) continue;
        size_t end = i;
        while (end < usage.size() && (usage[end] == '-' || std::isalpha(static_cast<unsigned char>(usage[end]))))
            ++end;
        const std::string word = usage.substr(i, end - i);
        if (word.find_first_not_of('-') == std::string::npos) continue;   // "-o -": standard output
        ++mentions;
        EXPECT_EQ(listed.count(word), 1u) << "the usage text mentions " << word << ", which it does not list";
        i = end;
    }
    EXPECT_GT(mentions, listed.size());
}

}  // namespace
