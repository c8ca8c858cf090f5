// cityloc-map: draws the cities of a city location data file as an SVG map
// of the overworld, for a person placing cities to look at.
//
// The file is read as the editor's Load reads it, over a table of zeros.
// Every record with a name is a dot at its overworld X, Y; records at one
// spot share a dot and one label.  X grows to the right and Y downwards, as
// on a screen, and both axes have one scale, so distances look as they are.
#include "city_table.hpp"
#include "record_text.hpp"
#include "tool_output.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* program_name = "cityloc-map";

const char* const usage = "usage: cityloc-map [FILE]\n";

// ------------------------------------------------------------------ layout
//
// The world box (the cities' extent plus a margin on each side) is scaled
// to fit plot_max_width x plot_max_height pixels, and framed by room for
// the title above, the tick labels on the left and the tick labels and
// legend below.  The picture is at least as wide as the legend.

constexpr double plot_max_width = 800;
constexpr double plot_max_height = 600;
constexpr double left_room = 90;     // y tick labels
constexpr double right_room = 30;
constexpr double top_room = 50;      // title, then the Y axis name
constexpr double bottom_room = 100;  // x tick labels, then the legend
// The legend's longest line, with room to spare: a tall, narrow map is
// widened to it, so that the legend is not cut off at the picture's edge.
constexpr double legend_width = 400;
constexpr double dot_radius = 4;
// The dots have a colour nothing else on the map has, so that they stand
// out to a reader and can be found in a rendered picture.
const char* const dot_colour = "#e00000";

// ------------------------------------------------------------------ spots

// One place on the overworld and the records that lie there, in record
// order.
struct Spot {
    int32_t x;
    int32_t y;
    int count;
    int records[city_count];
};

struct Map {
    Spot spots[city_count];
    int spot_count = 0;
    int city_total = 0;   // records with a name
};

void collect_spots(const CityRecord* table, Map& map)
{
    for (int number = 0; number < city_count; ++number) {
        const CityRecord& record = table[number];
        if (!has_name(record))
            continue;
        ++map.city_total;
        Spot* spot = nullptr;
        for (int i = 0; i < map.spot_count && !spot; ++i) {
            if (map.spots[i].x == record.overworld_x && map.spots[i].y == record.overworld_y)
                spot = &map.spots[i];
        }
        if (!spot) {
            spot = &map.spots[map.spot_count++];
            spot->x = record.overworld_x;
            spot->y = record.overworld_y;
            spot->count = 0;
        }
        spot->records[spot->count++] = number;
    }
}

// ------------------------------------------------------------------ scale

// The world box and how it maps to pixels.  World values are doubles,
// which hold every int32 coordinate and every difference of two exactly;
// the extent of the widest coordinates does not fit 32 bits.
struct Frame {
    double low_x, high_x;   // the world box, margin included
    double low_y, high_y;
    int64_t tick_step;      // world units between ticks, on both axes
    double scale;           // pixels per world unit, on both axes
    double plot_width, plot_height;
};

// The smallest of 1, 2, 5, 10, 20, 50, ... that is at least `least`.
int64_t round_step(double least)
{
    for (int64_t decade = 1;; decade *= 10) {
        for (int64_t digit : {1, 2, 5}) {
            if (static_cast<double>(digit * decade) >= least)
                return digit * decade;
        }
    }
}

int digit_count(double value)
{
    char text[32];
    return std::snprintf(text, sizeof text, "%.0f", value);
}

// Ticks as close as their labels allow: the widest label, at about 7
// pixels a digit, and some room between neighbours.
int64_t tick_step_for(const Frame& frame)
{
    int longest = std::max({digit_count(frame.low_x), digit_count(frame.high_x),
                            digit_count(frame.low_y), digit_count(frame.high_y)});
    double gap = std::max(40.0, 7.0 * longest + 12);
    return round_step(gap / frame.scale);
}

// The box is the cities' extent with a margin of a tenth of its longer
// side, and at least 5, on every side, so that one city or a row of cities
// still gets a box around it.  No city at all is drawn as one city at 0, 0.
Frame frame_for(const Map& map)
{
    double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    for (int i = 0; i < map.spot_count; ++i) {
        const Spot& spot = map.spots[i];
        double x = spot.x, y = spot.y;
        min_x = i == 0 ? x : std::min(min_x, x);
        max_x = i == 0 ? x : std::max(max_x, x);
        min_y = i == 0 ? y : std::min(min_y, y);
        max_y = i == 0 ? y : std::max(max_y, y);
    }
    double margin = std::max(std::max(max_x - min_x, max_y - min_y) / 10, 5.0);
    Frame frame{};
    frame.low_x = min_x - margin;
    frame.high_x = max_x + margin;
    frame.low_y = min_y - margin;
    frame.high_y = max_y + margin;
    double width = frame.high_x - frame.low_x;
    double height = frame.high_y - frame.low_y;
    frame.scale = std::min(plot_max_width / width, plot_max_height / height);
    frame.plot_width = width * frame.scale;
    frame.plot_height = height * frame.scale;
    frame.tick_step = tick_step_for(frame);
    return frame;
}

double pixel_x(const Frame& frame, double x)
{
    return left_room + (x - frame.low_x) * frame.scale;
}

// Y grows downwards on the overworld as in SVG: no flip.
double pixel_y(const Frame& frame, double y)
{
    return top_room + (y - frame.low_y) * frame.scale;
}

// The first multiple of `step` at or above `value`.
int64_t first_tick(double value, int64_t step)
{
    return static_cast<int64_t>(std::ceil(value / static_cast<double>(step))) * step;
}

// ------------------------------------------------------------------- text

bool needs_escape(unsigned char byte)
{
    return byte < 0x20 || byte >= 0x7f;
}

void print_xml(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        switch (text[i]) {
        case '&': std::fputs("&amp;", stdout); break;
        case '<': std::fputs("&lt;", stdout); break;
        case '>': std::fputs("&gt;", stdout); break;
        case '"': std::fputs("&quot;", stdout); break;
        default: std::putchar(text[i]);
        }
    }
}

// Prints the `size` bytes of `text` (or fewer, up to a zero byte) as XML
// character data.  Text with a control byte or a byte from 0x80 on is shown
// as cityloc-dump shows texts, escaped to printable ASCII, which keeps the
// picture readable and the XML valid whatever the bytes are.
void print_text(const char* text, std::size_t size)
{
    std::size_t length = strnlen(text, size);
    bool escaped = false;
    for (std::size_t i = 0; i < length; ++i)
        escaped = escaped || needs_escape(static_cast<unsigned char>(text[i]));
    if (!escaped) {
        print_xml(text, length);
        return;
    }
    // A byte at a time takes at most four characters; a long file name
    // goes through in pieces.
    constexpr std::size_t piece = 64;
    char shown[4 * piece + 1];
    for (std::size_t done = 0; done < length; done += piece)
        print_xml(shown, escape_bytes(shown, text + done, std::min(piece, length - done)));
}

void print_text(const char* text)
{
    print_text(text, std::strlen(text));
}

// "#4 Fenwick, #9 Fenwick Mill": every record at the spot.
void print_spot_names(const Spot& spot, const CityRecord* table)
{
    for (int i = 0; i < spot.count; ++i) {
        const CityRecord& record = table[spot.records[i]];
        std::printf(i == 0 ? "#%i " : ", #%i ", spot.records[i]);
        print_text(record.name, sizeof record.name);
    }
}

// ---------------------------------------------------------------- drawing

const char* const grid_colour = "#e4e4e4";
const char* const axis_colour = "#333333";

void print_line(double x1, double y1, double x2, double y2, const char* colour)
{
    std::printf("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\"/>\n", x1,
                y1, x2, y2, colour);
}

void print_tick_value(double x, double y, const char* anchor, int64_t value)
{
    std::printf("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"%s\">%lld</text>\n", x, y, anchor,
                static_cast<long long>(value));
}

// Calls draw(value) for every multiple of `step` from `low` to `high`.
template <typename Draw>
void for_each_tick(double low, double high, int64_t step, Draw draw)
{
    for (int64_t value = first_tick(low, step); static_cast<double>(value) <= high; value += step)
        draw(value);
}

void print_axes(const Frame& frame)
{
    double left = left_room, top = top_room;
    double right = left + frame.plot_width, bottom = top + frame.plot_height;
    std::printf("<g font-family=\"sans-serif\" font-size=\"11\" fill=\"%s\">\n", axis_colour);
    for_each_tick(frame.low_x, frame.high_x, frame.tick_step, [&](int64_t x) {
        double px = pixel_x(frame, static_cast<double>(x));
        print_line(px, top, px, bottom, grid_colour);
        print_line(px, bottom, px, bottom + 5, axis_colour);
        print_tick_value(px, bottom + 18, "middle", x);
    });
    for_each_tick(frame.low_y, frame.high_y, frame.tick_step, [&](int64_t y) {
        double py = pixel_y(frame, static_cast<double>(y));
        print_line(left, py, right, py, grid_colour);
        print_line(left - 5, py, left, py, axis_colour);
        print_tick_value(left - 8, py + 4, "end", y);
    });
    std::printf("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"none\" "
                "stroke=\"%s\"/>\n",
                left, top, frame.plot_width, frame.plot_height, axis_colour);
    std::printf("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">X</text>\n",
                left + frame.plot_width / 2, bottom + 32);
    std::printf("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\">Y</text>\n", left - 8,
                top - 16);
    std::printf("</g>\n");
}

// A label goes right of its dot in the left half of the map and left of it
// in the right half, so that it runs towards the middle and stays inside.
void print_spot(const Frame& frame, const Spot& spot, const CityRecord* table)
{
    double px = pixel_x(frame, spot.x);
    double py = pixel_y(frame, spot.y);
    bool right_half = px > left_room + frame.plot_width / 2;
    std::printf("<g>\n<title>");
    print_spot_names(spot, table);
    std::printf(" at X %i, Y %i</title>\n", static_cast<int>(spot.x), static_cast<int>(spot.y));
    std::printf("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%g\" fill=\"%s\"/>\n", px, py, dot_radius,
                dot_colour);
    std::printf("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"%s\">", right_half ? px - 7 : px + 7,
                py + 4, right_half ? "end" : "start");
    print_spot_names(spot, table);
    std::printf("</text>\n</g>\n");
}

void print_legend(const Map& map, double y)
{
    std::printf("<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">\n");
    std::printf("<text x=\"%.2f\" y=\"%.2f\">%i %s", left_room, y, map.city_total,
                map.city_total == 1 ? "city" : "cities");
    if (map.spot_count < map.city_total)
        std::printf(" at %i %s", map.spot_count, map.spot_count == 1 ? "spot" : "spots");
    std::printf("</text>\n");
    std::printf("<text x=\"%.2f\" y=\"%.2f\">Each dot is a city, labelled with its record "
                "number and name</text>\n",
                left_room, y + 17);
    std::printf("<text x=\"%.2f\" y=\"%.2f\">X grows to the right, Y grows downwards, "
                "as on a screen</text>\n",
                left_room, y + 34);
    std::printf("</g>\n");
}

void print_map(const char* path, const CityRecord* table, const Map& map)
{
    Frame frame = frame_for(map);
    double width = left_room + std::max(frame.plot_width + right_room, legend_width);
    double plot_bottom = top_room + frame.plot_height;
    double height = plot_bottom + bottom_room;
    std::printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    std::printf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                "viewBox=\"0 0 %.0f %.0f\">\n",
                width, height, width, height);
    std::printf("<title>Cities of ");
    print_text(path);
    std::printf("</title>\n");
    std::printf("<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n");
    std::printf("<text x=\"%.2f\" y=\"24\" font-family=\"sans-serif\" font-size=\"14\" "
                "font-weight=\"bold\">",
                left_room);
    print_text(path);
    std::printf("</text>\n");
    print_axes(frame);
    std::printf("<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">\n");
    for (int i = 0; i < map.spot_count; ++i)
        print_spot(frame, map.spots[i], table);
    std::printf("</g>\n");
    print_legend(map, plot_bottom + 52);
    std::printf("</svg>\n");
}

}  // namespace

// ------------------------------------------------------------------- main

int main(int argc, char** argv)
{
    const char* path = data_file_path;
    bool have_path = false;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options_done && std::strcmp(arg, "--") == 0) {
            options_done = true;
        } else if (!options_done && std::strcmp(arg, "-h") == 0) {
            std::fputs(usage, stdout);
            return finish_output(program_name);
        } else if (!options_done && print_help_or_version(arg, program_name, usage, "")) {
            return finish_output(program_name);
        } else if ((!options_done && arg[0] == '-' && arg[1] != '\0') || have_path) {
            std::fputs(usage, stderr);
            return 2;
        } else {
            path = arg;
            have_path = true;
        }
    }

    static CityRecord table[city_count];   // zeros, as the editor's at start
    if (TableError error = load_table(path, table)) {
        std::fprintf(stderr, "cityloc-map: %s: %s\n", path, table_error_reason(error));
        return 1;
    }
    static Map map;
    collect_spots(table, map);
    print_map(path, table, map);
    return finish_output(program_name);
}
