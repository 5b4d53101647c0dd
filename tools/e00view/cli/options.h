// The command line: one table of options, from which the parsing, the usage
// text and the refusals ("--json belongs to info") all come. What the user
// said ends up in Options; nothing downstream reads argv.
#ifndef E00VIEW_CLI_OPTIONS_H
#define E00VIEW_CLI_OPTIONS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace e00view {

enum class Command { Info, Render, Convert, Help, Version };

struct Options {
    Command command = Command::Help;
    std::vector<std::string> files;
    std::string output;        // render: a picture; convert: a GeoJSON or GeoPackage file; a directory for several files; or "-"
    std::string filterPath;    // "" for the module next to the executable
    bool json = false;
    bool svg = false;          // render: SVG whatever OUT is called (for -o -, say)
    // 0 leaves the choice to the filter (400 x 400, 24 bits per pixel).
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    // Unless --view-mode says otherwise: a width alone is kept and the height
    // follows the coverage (2), a height alone the other way round (3), both
    // or neither are fitted inside W x H (0).
    int32_t viewMode = 0;
    bool noLabels = false;     // the label points stay out of the picture
    bool worldFile = false;    // render: a world file beside each raster picture
    bool partial = false;      // render, convert: a coverage with malformed records is written all the same
    bool keepCoordinates = false;   // convert: the coverage's own coordinates, not longitude/latitude
    int32_t jobs = 0;          // render, convert: files worked on at once; 0: one per core
    std::string layer;         // convert: the layer a GeoJSON holds; "" for the default
    bool allLayers = false;    // convert: every layer, one GeoJSON file each, into a directory
    std::string encoding;      // convert: the code page of text that is not UTF-8; "" for windows-1252
    std::string ramp;          // render: the colour ramp of a grid's picture; "" for grey
    bool hillshade = false;    // render: a grid's picture shaded as a relief
    bool geotiff = false;      // convert: the grid as GeoTIFF, whatever OUT is called (OUT/<name>.tif in a directory)
};

// True and the options; false and a sentence for bad usage.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);
std::string UsageText();

}  // namespace e00view

#endif
