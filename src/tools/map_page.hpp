// The style and script of the web page cityloc-map --html writes around
// its map: zoom with the wheel or two fingers, pan by dragging, a city's
// record shown when it is pointed at or reached with Tab, and a search box
// that centres a city.  Both go inline into the page, which loads nothing.
#pragma once

/// The page's CSS.
extern const char* const map_page_style;

/// The page's JavaScript.  It finds the map as the SVG in #view, its cities
/// as .spot groups (id "spot-N"), their records as the items of #records
/// (data-record, data-spot, data-name, the listing line as text), and
/// shows a record in #record and what the search found in #status.
extern const char* const map_page_script;
