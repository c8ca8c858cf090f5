// The web page cityloc-map --html writes around its map: the map fills the
// window, the legend and the key below it; zoom with the wheel or two
// fingers, the labels of the cities in view placed again by the rules of
// map_labels.hpp; pan by dragging; a city's record shown when it is
// pointed at or reached with Tab; and a search box that lists every city
// that matches and steps through them.  Its style and script go inline
// into the page, which loads nothing.
#pragma once

#include "city_table.hpp"
#include "map_labels.hpp"
#include "map_spots.hpp"

/// Prints the page up to where the map's SVG goes, on the map's output: its
/// head with the style, the file's name `path` as its title, the search
/// box and the place a record is shown.
void print_page_head(const char* path);

/// Prints the rest of the page after the SVG: the listing line of every
/// record on `map`, as the editor shows it, and the script with the rules
/// of placing labels and `plot`, the box they were placed in.  The script
/// finds the map as the SVG in #view, its cities as .spot groups (id
/// "spot-N", their label's texts in data-label and data-number, their
/// dot's exact place in data-px and data-py), its frame as the rect of #axes, its legend and key
/// as #legend and #key, their records as the items of #records
/// (data-record, data-spot, data-name, the listing line as text), and
/// shows a record in #record, what the search found in #status and
/// #matches, and the legend and the key in #about.
void print_page_foot(const CityRecord* table, const Map& map, const PixelBox& plot);
