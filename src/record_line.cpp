#include "record_line.hpp"

#include "city_table.hpp"

#include <cstdio>

int format_record_line(char* out, std::size_t size, int number, const CityRecord& r)
{
    // Text fields are printed with a precision of their width: a field read
    // from a file may hold no zero byte, and nothing past it is read.
    constexpr int name_width = sizeof CityRecord::name;
    constexpr int datfile_width = sizeof CityRecord::datfile;
    return format_listing_line(out, size, number, r.name, name_width, r, r.datfile,
                               datfile_width);
}

int format_listing_line(char* out, std::size_t size, int number, const char* name,
                        int name_length, const CityRecord& r, const char* datfile,
                        int datfile_length)
{
    return std::snprintf(out, size,
                         "#%i %-15.*s X:%-3i Y:%-3i PLX:%-3i PLY:%-3i EX:%-3i EY:%-3i %.*s\n",
                         number, name_length, name, r.overworld_x, r.overworld_y, r.start_x,
                         r.start_y, r.exit_x, r.exit_y, datfile_length, datfile);
}
