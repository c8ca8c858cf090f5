/*
 * Goes through the table once, skipping records without a name, counting those outside the region
 * and grouping the rest by exact coordinates. Labels are formatted in a second pass, once every
 * group is complete. All texts share one buffer inside the map, filled from texts_used on, and the
 * pointers kept for them lead into that same map, so a plain copy of it would still point into the
 * original.
 */
#include "map_spots.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool in_region(const WorldBox* region, const CityRecord& record)
{
    // A null region takes in every record; the edges of a given one belong to it.
    return !region ||
           (record.overworld_x >= region->left && record.overworld_x <= region->right &&
            record.overworld_y >= region->top && record.overworld_y <= region->bottom);
}

// Returns the spot at the record's exact coordinates, or opens one with a count of 0 that the
// caller must raise. Each record opens at most one spot, so the array of city_count cannot
// overflow.
Spot& spot_of(Map& map, const CityRecord& record)
{
    for (int i = 0; i < map.spot_count; ++i) {
        if (map.spots[i].x == record.overworld_x && map.spots[i].y == record.overworld_y)
            return map.spots[i];
    }
    Spot& spot = map.spots[map.spot_count++];
    spot.x = record.overworld_x;
    spot.y = record.overworld_y;
    spot.count = 0;
    return spot;
}

// The texts are appended to the map's room one after the other; a text
// begins where the last one ended.  map_text_room holds the longest ones.
__attribute__((format(printf, 2, 3))) void append(Map& map, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    int length = std::vsnprintf(map.texts + map.texts_used, sizeof map.texts - map.texts_used,
                                format, args);
    va_end(args);
    // The zero byte is not counted, so the next text overwrites it: a text must be read by its
    // length, not up to a zero.
    map.texts_used += static_cast<std::size_t>(length);
}

void append_name(Map& map, const CityRecord& record)
{
    map.texts_used += shown_text(map.texts + map.texts_used, record.name, sizeof record.name);
}

ShownText text_since(const Map& map, std::size_t start)
{
    return {map.texts + start, map.texts_used - start};
}

ShownText format_names(Map& map, const Spot& spot, const CityRecord* table)
{
    std::size_t start = map.texts_used;
    for (int i = 0; i < spot.count; ++i) {
        append(map, i == 0 ? "#%i " : ", #%i ", spot.records[i]);
        append_name(map, table[spot.records[i]]);
    }
    return text_since(map, start);
}

// Records join a spot in ascending order, so the number shown is the lowest there.
ShownText format_number(Map& map, const Spot& spot)
{
    std::size_t start = map.texts_used;
    if (spot.count == 1)
        append(map, "#%i", spot.records[0]);
    else
        append(map, "#%i+%i", spot.records[0], spot.count - 1);
    return text_since(map, start);
}

ShownText format_key_entry(Map& map, int number, const CityRecord& record)
{
    std::size_t start = map.texts_used;
    append(map, "#%i ", number);
    append_name(map, record);
    append(map, "  X:%i Y:%i", static_cast<int>(record.overworld_x),
           static_cast<int>(record.overworld_y));
    return text_since(map, start);
}

}  // namespace

void collect_spots(const CityRecord* table, const WorldBox* region, Map& map)
{
    for (int number = 0; number < city_count; ++number) {
        const CityRecord& record = table[number];
        if (!has_name(record))
            continue;
        if (!in_region(region, record)) {
            ++map.outside;
            continue;
        }
        ++map.city_total;
        Spot& spot = spot_of(map, record);
        spot.records[spot.count++] = number;
        // Indexed by record number, unlike names and numbers, which go by spot; the entries of
        // skipped records are not set here.
        map.key_entries[number] = format_key_entry(map, number, record);
    }
    for (int i = 0; i < map.spot_count; ++i) {
        map.names[i] = format_names(map, map.spots[i], table);
        map.numbers[i] = format_number(map, map.spots[i]);
    }
}
