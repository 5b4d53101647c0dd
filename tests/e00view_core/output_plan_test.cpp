// Which files render and convert would write, decided from the options alone
// (and, for -o DIR, from what is on disk): the names, the directory to make,
// and the refusals, before any coverage is read.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output_plan.h"
#include "command_line.h"
#include "files/os.h"
#include "write/image_format.h"

using e00viewcore::At;
using e00viewcore::Parse;
using e00viewcore::Parsed;
using e00viewcore::ScratchDir;

namespace {

#define IMG E00VIEW_IMAGE_EXTENSION
#define WLD E00VIEW_WORLD_EXTENSION

std::string JoinArgs(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args) s += " '" + a + "'";
    return s;
}

// ---------------------------------------------------------------- outputs

// '@' in args, outputs, error and makes stands for a fresh scratch directory.
struct PlanCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> dirs;      // made under '@' first
    std::vector<std::string> outputs;   // when planned
    std::string makes;                  // when planned: DirectoryToMake
    std::string error;                  // when refused
};
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name << ":" << JoinArgs(c.args); }

PlanCase Planned(const char* name, std::vector<std::string> args, std::vector<std::string> outputs,
                 std::string makes = "", std::vector<std::string> dirs = {}) {
    return PlanCase{name, std::move(args), std::move(dirs), std::move(outputs), std::move(makes), ""};
}
PlanCase Refused(const char* name, std::vector<std::string> args, std::string error,
                 std::vector<std::string> dirs = {}) {
    return PlanCase{name, std::move(args), std::move(dirs), {}, "", std::move(error)};
}

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, NamesEachOutputOrRefuses) {
    const PlanCase& c = GetParam();
    ScratchDir scratch;
    for (const std::string& dir : c.dirs) scratch.MakeDir(dir);
    const Parsed parsed = Parse(At(c.args, scratch.path()));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    std::vector<std::string> outputs;
    std::string error;
    const bool planned = e00view::PlanOutputs(parsed.options, &outputs, &error);
    if (c.error.empty()) {
        ASSERT_TRUE(planned) << error;
        EXPECT_EQ(outputs, At(c.outputs, scratch.path()));
#ifdef _WIN32
        // The C runtime's stat fails on a name ending in a separator, so an
        // existing DIR/ comes out as one to make (MakeDirectory then finds it).
        const std::string& out = parsed.options.output;
        if (c.makes.empty() && !c.dirs.empty() && e00view::IsSeparator(out.back()))
            GTEST_SKIP() << "DirectoryToMake names the existing directory " << out;
#endif
        EXPECT_EQ(e00view::DirectoryToMake(parsed.options), At(c.makes, scratch.path()));
    } else {
        EXPECT_FALSE(planned);
        EXPECT_EQ(error, At(c.error, scratch.path()));
    }
}

const std::string kOneToStandardOutput =
    "-o - writes one coverage to standard output; give one input file, or a directory";
const std::string kNotGeoJson =
    "convert writes GeoJSON or GeoPackage, or a grid's GeoTIFF: name the output .geojson, .json, .gpkg or .tif, or give a directory";
const std::string kAllLayersToFile =
    "--all-layers writes one file per layer: -o names a directory (end it with / to have it made)";
const std::string kSvgDepth = "--bpp sets the depth of a raster image; an SVG has none";
const std::string kSeveralToFile = "with several input files, -o names a directory: end it with / to have it made";

INSTANTIATE_TEST_SUITE_P(
    Cases, Plan,
    ::testing::Values(
        // One file to the name given, whatever that name is.
        Planned("RenderToName", {"render", "a.e00", "-o", "@/pic.png"}, {"@/pic.png"}),
        Planned("RenderToNameWithoutExtension", {"render", "a.e00", "-o", "@/pic"}, {"@/pic"}),
        Planned("RenderDepthToRaster", {"render", "a.e00", "-o", "@/pic.png", "--bpp", "8"}, {"@/pic.png"}),
        Planned("ConvertToGeoJson", {"convert", "a.e00", "-o", "@/m.geojson"}, {"@/m.geojson"}),
        Planned("ConvertToJsonAnyCase", {"convert", "a.e00", "-o", "@/m.JSON"}, {"@/m.JSON"}),
        Refused("ConvertToText", {"convert", "a.e00", "-o", "@/m.txt"}, kNotGeoJson),
        Refused("ConvertToGeoJsonBackup", {"convert", "a.e00", "-o", "@/m.geojson.bak"}, kNotGeoJson),
#ifdef E00VIEW_WRITES_GPKG
        Planned("ConvertToGeoPackage", {"convert", "a.e00", "-o", "@/m.GPKG"}, {"@/m.GPKG"}),
        Refused("OneLayerToGeoPackage", {"convert", "a.e00", "-o", "@/m.gpkg", "--layer", "arcs"},
                "a GeoPackage holds every layer; --layer picks the layer of a GeoJSON"),
#else
        Refused("ConvertToGeoPackage", {"convert", "a.e00", "-o", "@/m.gpkg"},
                "this e00view is built without SQLite and writes no GeoPackage; write GeoJSON"),
#endif
        // Every layer goes into a directory, one file each.
        Planned("AllLayersIntoDirectory", {"convert", "a.e00", "-o", "@/out/", "--all-layers"}, {"@/out/a.geojson"},
                "@/out"),
        Refused("AllLayersToFile", {"convert", "a.e00", "-o", "@/m.geojson", "--all-layers"}, kAllLayersToFile),
        Refused("AllLayersToStandardOutput", {"convert", "a.e00", "-o", "-", "--all-layers"}, kAllLayersToFile),
        // Standard output, for one file only.
        Planned("RenderOneToStandardOutput", {"render", "a.e00", "-o", "-"}, {"-"}),
        Planned("ConvertOneToStandardOutput", {"convert", "a.e00", "-o", "-"}, {"-"}),
        Refused("RenderTwoToStandardOutput", {"render", "a.e00", "b.e00", "-o", "-"}, kOneToStandardOutput),
        Refused("ConvertTwoToStandardOutput", {"convert", "a.e00", "b.e00", "-o", "-"}, kOneToStandardOutput),
        // A depth is for raster pictures, however the SVG is asked for.
        Refused("DepthToSvgName", {"render", "a.e00", "-o", "@/p.svg", "--bpp", "8"}, kSvgDepth),
        Refused("DepthToSvgNameUpperCase", {"render", "a.e00", "-o", "@/p.SVG", "--bpp", "1"}, kSvgDepth),
        Refused("DepthWithSvgFlag", {"render", "a.e00", "-o", "@/p.png", "--svg", "--bpp", "8"}, kSvgDepth),
        Refused("DepthWithSvgToStandardOutput", {"render", "a.e00", "-o", "-", "--svg", "--bpp", "8"}, kSvgDepth),
        Refused("DepthWithSvgIntoDirectory", {"render", "a.e00", "b.e00", "-o", "@/out/", "--svg", "--bpp", "8"},
                kSvgDepth),
        // Several files need a directory.
        Refused("RenderSeveralToFile", {"render", "a.e00", "b.e00", "-o", "@/pics"}, kSeveralToFile),
        Refused("ConvertSeveralToFile", {"convert", "a.e00", "b.e00", "-o", "@/m.geojson"}, kSeveralToFile),
        // DIR/ (made if need be) or an existing DIR: DIR/<stem>.<extension>.
        Planned("RenderIntoNewDirectory", {"render", "d/a.e00", "e/b.e00", "-o", "@/new/"},
                {"@/new/a" IMG, "@/new/b" IMG}, "@/new"),
        Planned("RenderSvgIntoNewDirectory", {"render", "a.e00", "b.e00", "-o", "@/new/", "--svg"},
                {"@/new/a.svg", "@/new/b.svg"}, "@/new"),
        Planned("ConvertIntoNewDirectory", {"convert", "a.e00", "b.e00", "-o", "@/new/"},
                {"@/new/a.geojson", "@/new/b.geojson"}, "@/new"),
        Planned("OneFileIntoNewDirectory", {"render", "maps/lakes.v2.e00", "-o", "@/new/"}, {"@/new/lakes.v2" IMG},
                "@/new"),
        Planned("OneLevelMadeAtATime", {"convert", "a.e00", "-o", "@/new/deeper/"}, {"@/new/deeper/a.geojson"},
                "@/new/deeper"),
        Planned("ExistingDirectoryWithSeparator", {"render", "a.e00", "b.e00", "-o", "@/sub/"},
                {"@/sub/a" IMG, "@/sub/b" IMG}, "", {"sub"}),
        Planned("ExistingDirectoryWithoutSeparator", {"render", "a.e00", "-o", "@/sub"}, {"@/sub/a" IMG}, "", {"sub"}),
        Planned("ConvertIntoExistingDirectory", {"convert", "a.e00", "-o", "@/sub"}, {"@/sub/a.geojson"}, "",
                {"sub"}),
        Planned("SeveralIntoExistingDirectory", {"convert", "a.e00", "b.e00", "-o", "@/sub"},
                {"@/sub/a.geojson", "@/sub/b.geojson"}, "", {"sub"}),
        // Only --svg makes SVG in a directory, whatever the directory is called.
        Planned("DirectoryNamedSvg", {"render", "a.e00", "b.e00", "-o", "@/pics.svg/", "--bpp", "8"},
                {"@/pics.svg/a" IMG, "@/pics.svg/b" IMG}, "@/pics.svg"),
        // Two inputs with one stem would overwrite each other.
        Refused("SameStemTwice", {"render", "x/a.e00", "y/a.e00", "-o", "@/out/"},
                "two input files would both be written to @/out/a" IMG),
        Refused("SameStemOtherExtension", {"convert", "a.e00", "b/a.exp", "-o", "@/sub"},
                "two input files would both be written to @/sub/a.geojson", {"sub"}),
#ifdef _WIN32
        Refused("StemsDifferingInCase", {"render", "A.e00", "a.e00", "-o", "@/out/"},
                "two input files would both be written to @/out/a" IMG)
#else
        Planned("StemsDifferingInCase", {"render", "A.e00", "a.e00", "-o", "@/out/"}, {"@/out/A" IMG, "@/out/a" IMG},
                "@/out")
#endif
        ),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

TEST(WantsSvg, ByTheFlagOrTheName) {
    const struct {
        bool svg;
        const char* output;
        bool wants;
    } cases[] = {
        {false, "p.svg", true}, {false, "dir/P.Svg", true}, {false, "p.png", false}, {false, "p.svg.png", false},
        {false, "-", false},    {true, "-", true},          {true, "p.png", true},
    };
    for (const auto& c : cases) {
        e00view::Options options;
        options.command = e00view::Command::Render;
        options.svg = c.svg;
        EXPECT_EQ(e00view::WantsSvg(options, c.output), c.wants) << "--svg " << c.svg << ", " << c.output;
    }
}

// ---------------------------------------------------------------- world files

struct WorldCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> files;   // made under '@' first
    std::string error;                // "" when the world files can be written
};
void PrintTo(const WorldCase& c, std::ostream* os) { *os << c.name << ":" << JoinArgs(c.args); }

class WorldFiles : public ::testing::TestWithParam<WorldCase> {};

TEST_P(WorldFiles, AreRefusedWhereTheyCannotBeHad) {
    const WorldCase& c = GetParam();
    ScratchDir scratch;
    for (const std::string& file : c.files) {
        const size_t slash = file.rfind('/');
        if (slash != std::string::npos) scratch.MakeDir(file.substr(0, slash));
        scratch.MakeFile(file);
    }
    const Parsed parsed = Parse(At(c.args, scratch.path()));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    std::vector<std::string> outputs;
    std::string error;
    ASSERT_TRUE(e00view::PlanOutputs(parsed.options, &outputs, &error)) << error;
    const bool plannable = e00view::PlanWorldFiles(parsed.options, outputs, &error);
    if (c.error.empty()) {
        EXPECT_TRUE(plannable) << error;
    } else {
        EXPECT_FALSE(plannable);
        EXPECT_EQ(error, At(c.error, scratch.path()));
    }
}

const std::string kWorldForSvg = "--world-file places a raster picture; an SVG carries its coordinates itself";

INSTANTIATE_TEST_SUITE_P(
    Cases, WorldFiles,
    ::testing::Values(
        WorldCase{"NotAsked", {"render", "@/x" WLD, "-o", "@/x" IMG}, {"x" WLD}, ""},
        WorldCase{"BesideARaster", {"render", "a.e00", "-o", "@/x" IMG, "--world-file"}, {}, ""},
        WorldCase{"BesideEachInADirectory", {"render", "a.e00", "b.e00", "-o", "@/out/", "--world-file"}, {}, ""},
        WorldCase{"ReplacingTheInputByName", {"render", "@/x" WLD, "-o", "@/x" IMG, "--world-file"}, {},
                  "the world file @/x" WLD " would replace the input @/x" WLD},
        // The same file by another name is the same input.
        WorldCase{"ReplacingTheInputByIdentity", {"render", "@/sub/../x" WLD, "-o", "@/x" IMG, "--world-file"},
                  {"x" WLD, "sub/y.e00"}, "the world file @/x" WLD " would replace the input @/sub/../x" WLD},
        WorldCase{"ReplacingTheInputInADirectory", {"render", "@/x" WLD, "-o", "@/", "--world-file"}, {},
                  "the world file @/x" WLD " would replace the input @/x" WLD},
        WorldCase{"ForAnSvgName", {"render", "a.e00", "-o", "@/p.svg", "--world-file"}, {}, kWorldForSvg},
        WorldCase{"ForTheSvgFlag", {"render", "a.e00", "-o", "@/p" IMG, "--svg", "--world-file"}, {}, kWorldForSvg},
        WorldCase{"ForSvgInADirectory", {"render", "a.e00", "b.e00", "-o", "@/out/", "--svg", "--world-file"}, {},
                  kWorldForSvg}),
    [](const ::testing::TestParamInfo<WorldCase>& info) { return std::string(info.param.name); });

}  // namespace
