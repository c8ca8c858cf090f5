// The drawing of a whole map: the frame and its grid, the background
// image, a dot and a label for each spot, the legend and the key, as one
// SVG document or inside the web page (map_page.hpp), on the map's output
// (map_output.hpp).
#pragma once

#include "city_table.hpp"
#include "map_frame.hpp"
#include "map_image.hpp"
#include "map_spots.hpp"

/// What the map is asked to show.
struct MapOptions {
    const char* path = data_file_path;   ///< the data file, named in the title
    bool html = false;                   ///< the web page instead of the SVG alone
    bool have_region = false;            ///< only `region` of the world
    WorldBox region{};
    const char* background = nullptr;    ///< the image's file, when there is one
    bool have_extent = false;            ///< `extent` given, not the image's own size
    WorldBox extent{};                   ///< the world box the image covers
};

/// Places the labels of `map`'s spots and prints the whole map of
/// `table`'s records as `options` ask, with `image` under the cities when
/// options.background names one.
void print_map(const CityRecord* table, Map& map, const MapOptions& options,
               const WorldImage& image);
