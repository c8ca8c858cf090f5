// The cities a map draws: every record with a name, gathered by the spot
// it lies at, and the texts that label each spot and list each record in
// the key.  Each text is formatted once, as shown (map_text.hpp), so that
// what is measured for placing it is what is printed.
#pragma once

#include "city_table.hpp"
#include "map_frame.hpp"
#include "map_labels.hpp"
#include "map_text.hpp"

#include <cstddef>
#include <cstdint>

/// One place on the overworld and the records that lie there, in record
/// order.
struct Spot {
    int32_t x;
    int32_t y;
    int count;
    int records[city_count];
};

/// A text as the map shows it, before XML: its length is its width in
/// characters.
struct ShownText {
    const char* text;
    std::size_t length;
};

/// The longest texts: a spot's label holds "#99 " and a name as shown for
/// each record, ", " between them; a number "#99+99"; a key entry "#99 ",
/// a name and "  X:-2147483648 Y:-2147483648".
constexpr std::size_t label_entry_room = sizeof ", #99 " - 1 + shown_size;
constexpr std::size_t number_room = 16;
constexpr std::size_t key_entry_room = sizeof "#99 " - 1 + shown_size + 32;
constexpr std::size_t map_text_room =
    city_count * (label_entry_room + number_room + key_entry_room);

struct Map {
    Spot spots[city_count];
    int spot_count = 0;
    int city_total = 0;   ///< records with a name, drawn
    int outside = 0;      ///< records with a name outside the region
    /// Per spot: its whole label ("#4 Fenwick, #9 Fenwick Mill") and its
    /// record number ("#4", or "#4+2" for three records at one spot).
    ShownText names[city_count];
    ShownText numbers[city_count];
    /// Per record on the map, by its number: "#5 City05  X:12 Y:40".
    ShownText key_entries[city_count];
    LabelPlace labels[city_count];
    int keyed = 0;        ///< records whose label moved to the key
    char texts[map_text_room];   ///< where the texts above are kept
    std::size_t texts_used = 0;
};
static_assert(city_count <= max_labels);

/// Gathers into the empty `map` the records of `table` with a name, by
/// spot, and formats their texts.  With a `region`, records outside it are
/// only counted.
void collect_spots(const CityRecord* table, const WorldBox* region, Map& map);
