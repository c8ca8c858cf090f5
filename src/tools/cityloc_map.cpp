// cityloc-map: draws the cities of a city location data file as an SVG map
// of the overworld, for a person placing cities to look at, or as a web
// page to zoom, pan and search it.
//
// The file is read as the editor's Load reads it, over a table of zeros.
// Every record with a name is a dot at its overworld X, Y; records at one
// spot share a dot and one label.  X grows to the right and Y downwards, as
// on a screen, and both axes have one scale, so distances look as they are.
// The world's own picture may lie under the dots, stretched over the world
// box it shows.
#include "city_table.hpp"
#include "front_end.hpp"
#include "map_drawing.hpp"
#include "map_image.hpp"
#include "map_output.hpp"
#include "map_spots.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

const char program_name[] = "cityloc-map";

namespace {

const char* const operand_names[] = {"FILE"};

enum OptionId { output_option = 1, html_option, region_option, background_option, extent_option };

const Option options[] = {
    {.id = output_option, .short_name = 'o', .long_name = "output", .value = "OUTPUT",
     .value_is = "a file", .help = "write the map into the file OUTPUT instead,\n"
                                   "replacing it whole once it is complete"},
    {.id = html_option, .long_name = "html",
     .help = "a web page to zoom, pan and search instead"},
    {.id = region_option, .long_name = "region", .value = "X0,Y0,X1,Y1",
     .value_is = "a box X0,Y0,X1,Y1", .help = "only that part of the world, larger"},
    {.id = background_option, .long_name = "background", .value = "IMAGE",
     .value_is = "an image", .help = "a PNG or JPEG of the world under the cities"},
    {.id = extent_option, .long_name = "extent", .value = "X0,Y0,X1,Y1",
     .value_is = "a box X0,Y0,X1,Y1",
     .help = "the world points at the image's top left and\n"
             "bottom right corners (default 0,0,WIDTH,HEIGHT)"},
};

const Program program = {
    .usage = "usage: cityloc-map [-C DIR] [-o OUTPUT] [--html]\n"
             "                   [--region X0,Y0,X1,Y1]\n"
             "                   [--background IMAGE [--extent X0,Y0,X1,Y1]] [FILE]\n",
    .summary = "Draws the cities of the city location data file FILE (default\n"
               "DAT/CITYLOC.DAT) as an SVG map of the overworld on standard output,\n"
               "which must not be a terminal, or into the file OUTPUT.\n",
    .example = "cityloc-map -o map.svg",
    .options = options,
    .directory_option = true,
    .operand_names = operand_names,
    .closing = "See cityloc-map(1) for what the map shows.\n",
};

// ---------------------------------------------------------------- options

struct Options : MapOptions {
    const char* region_text = nullptr;   // --region as given, for a message
    const char* output = nullptr;        // -o FILE; standard output without it
};

// "X0,Y0,X1,Y1": four numbers, the first point above and left of the
// second.  Fails with what is wrong.
Status parse_world_box(const char* text, WorldBox& box)
{
    double values[4];
    const char* at = text;
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        errno = 0;
        values[i] = std::strtod(at, &end);
        bool blank = end == at || std::strchr(" \t\n", *at) != nullptr;
        if (blank || errno != 0 || !std::isfinite(values[i]) ||
            std::fabs(values[i]) > coordinate_limit)
            return Status::because("four numbers X0,Y0,X1,Y1 wanted");
        if (*end != (i < 3 ? ',' : '\0'))
            return Status::because("four numbers X0,Y0,X1,Y1 wanted");
        at = end + 1;
    }
    box = {values[0], values[1], values[2], values[3]};
    if (!(box.left < box.right) || !(box.top < box.bottom))
        return Status::because("X0 < X1 and Y0 < Y1 wanted");
    return {};
}

bool already_given(int id, const Options& options)
{
    switch (id) {
    case output_option: return options.output != nullptr;
    case html_option: return options.html;
    case background_option: return options.background != nullptr;
    case region_option: return options.have_region;
    case extent_option: return options.have_extent;
    }
    return false;
}

Status take_option(int id, const char* value, void* context)
{
    Options& options = *static_cast<Options*>(context);
    // A second value would silently take the first one's place.
    if (already_given(id, options))
        return Status::because("given more than once");
    switch (id) {
    case output_option:
        options.output = value;
        return {};
    case html_option:
        options.html = true;
        return {};
    case background_option:
        options.background = value;
        return {};
    case region_option:
        options.have_region = true;
        options.region_text = value;
        return parse_world_box(value, options.region);
    case extent_option:
        options.have_extent = true;
        return parse_world_box(value, options.extent);
    }
    return {};
}

}  // namespace

// ------------------------------------------------------------------- main

int main(int argc, char** argv)
{
    static Options options;
    if (CommandLine read = read_command_line(program, argc, argv, take_option, &options,
                                             options.path);
        read.ends)
        return read.status;
    if (options.have_extent && !options.background)
        return refuse_arguments(program, "--extent", "it places a --background image");
    // A box can be too small for its scale to be a number at all (800
    // pixels over 1e-306 units): nothing could be drawn.
    if (options.have_region && !box_can_be_scaled(options.region)) {
        report("--region %s: too small a box to draw", options.region_text);
        return 2;
    }
    // As gzip does: pages of SVG on a screen are of no use to anyone, and
    // more likely a redirection forgotten.
    if (!options.output && standard_output_is_terminal()) {
        report("standard output is a terminal; give -o OUTPUT, "
               "or redirect it with > OUTPUT");
        return 2;
    }
    // The map in the place of the very table it is drawn from, or of the
    // picture under it, would lose that file for good.
    if (options.output && same_file(options.output, options.path)) {
        report("%s: is the data file %s; the map would replace it", options.output,
               options.path);
        return 2;
    }
    if (options.output && options.background && same_file(options.output, options.background)) {
        report("%s: is the background image %s; the map would replace it", options.output,
               options.background);
        return 2;
    }
    WorldImage image{};
    if (options.background) {
        if (const char* wrong = read_world_image(options.background, image)) {
            report("%s: %s", options.background, wrong);
            return 2;
        }
        if (!options.have_extent)
            options.extent = {0, 0, static_cast<double>(image.width),
                              static_cast<double>(image.height)};
    }
    static CityRecord table[city_count];   // zeros, as the editor's at start
    if (Status loaded = load_table(options.path, table); !loaded.ok()) {
        report("%s: %s", options.path, loaded.reason());
        return 1;
    }
    static Map map;
    collect_spots(table, options.have_region ? &options.region : nullptr, map);
    if (options.output)
        gather_output();
    print_map(table, map, options, image);
    return finish_map_output(options.output);
}
