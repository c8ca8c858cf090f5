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
#include "map_image.hpp"
#include "map_labels.hpp"
#include "map_page.hpp"
#include "record_line.hpp"
#include "record_text.hpp"
#include "front_end.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char program_name[] = "cityloc-map";

namespace {

const char* const operand_names[] = {"FILE"};

enum OptionId { html_option = 1, region_option, background_option, extent_option };

const Option options[] = {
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
    .usage = "usage: cityloc-map [-C DIR] [--html] [--region X0,Y0,X1,Y1]\n"
             "                   [--background IMAGE [--extent X0,Y0,X1,Y1]] [FILE]\n",
    .summary = "Draws the cities of the city location data file FILE (default\n"
               "DAT/CITYLOC.DAT) as an SVG map of the overworld on standard output.\n",
    .example = "cityloc-map > map.svg",
    .options = options,
    .directory_option = true,
    .operand_names = operand_names,
    .closing = "See cityloc-map(1) for what the map shows.\n",
};

// ---------------------------------------------------------------- options

// A box of the world: X0,Y0 at its top left, X1,Y1 at its bottom right.
struct WorldBox {
    double left;
    double top;
    double right;
    double bottom;
};

struct Options {
    const char* path = data_file_path;   // FILE
    bool html = false;
    bool have_region = false;
    WorldBox region{};
    const char* background = nullptr;
    bool have_extent = false;
    WorldBox extent{};
};

// Beyond any int32 coordinate by far, and small enough that no sum of two
// loses a unit.
constexpr double coordinate_limit = 1e12;

// "X0,Y0,X1,Y1": four numbers, the first point above and left of the
// second.  Returns null, or what is wrong.
const char* parse_world_box(const char* text, WorldBox& box)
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
            return "four numbers X0,Y0,X1,Y1 wanted";
        if (*end != (i < 3 ? ',' : '\0'))
            return "four numbers X0,Y0,X1,Y1 wanted";
        at = end + 1;
    }
    box = {values[0], values[1], values[2], values[3]};
    if (!(box.left < box.right) || !(box.top < box.bottom))
        return "X0 < X1 and Y0 < Y1 wanted";
    return nullptr;
}

bool already_given(int id, const Options& options)
{
    switch (id) {
    case html_option: return options.html;
    case background_option: return options.background != nullptr;
    case region_option: return options.have_region;
    case extent_option: return options.have_extent;
    }
    return false;
}

const char* take_option(int id, const char* value, void* context)
{
    Options& options = *static_cast<Options*>(context);
    // A second value would silently take the first one's place.
    if (already_given(id, options))
        return "given more than once";
    switch (id) {
    case html_option:
        options.html = true;
        return nullptr;
    case background_option:
        options.background = value;
        return nullptr;
    case region_option:
        options.have_region = true;
        return parse_world_box(value, options.region);
    case extent_option:
        options.have_extent = true;
        return parse_world_box(value, options.extent);
    }
    return nullptr;
}

// ------------------------------------------------------------------ layout
//
// The world box (the cities' extent plus a margin on each side, or the
// region asked for) is scaled to fit plot_max_width x plot_max_height
// pixels, and framed by room for the title above, the tick labels on the
// left and the tick labels, legend and key below.  The picture is at least
// as wide as the legend.

constexpr double plot_max_width = 800;
constexpr double plot_max_height = 600;
constexpr double left_room = 90;     // y tick labels, at the least
constexpr double right_room = 30;    // half the last x tick label, at the least
constexpr double top_room = 50;      // title, then the Y axis name
constexpr double tick_font_size = 11;
constexpr double title_font_size = 14;
constexpr double text_font_size = 12;
constexpr double line_step = 17;     // between lines of the legend and key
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
    int city_total = 0;   // records with a name, drawn
    int outside = 0;      // records with a name outside the region
    LabelPlace labels[city_count];
    int keyed = 0;        // records whose label moved to the key
};
static_assert(city_count <= max_labels);

bool in_region(const Options& options, const CityRecord& record)
{
    const WorldBox& r = options.region;
    return !options.have_region ||
           (record.overworld_x >= r.left && record.overworld_x <= r.right &&
            record.overworld_y >= r.top && record.overworld_y <= r.bottom);
}

void collect_spots(const CityRecord* table, const Options& options, Map& map)
{
    for (int number = 0; number < city_count; ++number) {
        const CityRecord& record = table[number];
        if (!has_name(record))
            continue;
        if (!in_region(options, record)) {
            ++map.outside;
            continue;
        }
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

// ------------------------------------------------------------------- text

bool needs_escape(unsigned char byte)
{
    return byte < 0x20 || byte >= 0x7f;
}

// Room for a text field as shown: every byte of the longest as \xhh.
constexpr std::size_t shown_size = escaped_text_size;

// The `size` bytes of `text` (or fewer, up to a zero byte) as the map
// shows them, into `out`.  Text with a control byte or a byte from 0x80 on
// is shown as cityloc-dump shows texts, escaped to printable ASCII, which
// keeps the picture readable and the XML valid whatever the bytes are.
// Returns the length shown, which is also its width in characters.
std::size_t shown_text(char* out, const char* text, std::size_t size)
{
    std::size_t length = strnlen(text, size);
    bool escaped = false;
    for (std::size_t i = 0; i < length; ++i)
        escaped = escaped || needs_escape(static_cast<unsigned char>(text[i]));
    if (escaped)
        return escape_bytes(out, text, length);
    std::memcpy(out, text, length);
    out[length] = '\0';
    return length;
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

void print_field(const char* text, std::size_t size)
{
    char shown[shown_size];
    std::size_t length = shown_text(shown, text, size);
    print_xml(shown, length);
}

std::size_t name_width(const CityRecord& record)
{
    char shown[shown_size];
    return shown_text(shown, record.name, sizeof record.name);
}

bool path_is_escaped(const char* path, std::size_t length)
{
    bool escaped = false;
    for (std::size_t i = 0; i < length; ++i)
        escaped = escaped || needs_escape(static_cast<unsigned char>(path[i]));
    return escaped;
}

// A path of any length, shown as a field is, a piece at a time, from its
// byte `from` on (escaped or not as the whole path is).  Calls
// take(piece, length) for each piece shown.
template <typename Take>
void show_path(const char* path, Take take, std::size_t from = 0)
{
    std::size_t length = std::strlen(path);
    bool escaped = path_is_escaped(path, length);
    constexpr std::size_t piece = 16;
    char shown[4 * piece + 1];
    for (std::size_t done = from; done < length; done += piece) {
        std::size_t part = std::min(piece, length - done);
        if (escaped)
            take(shown, escape_bytes(shown, path + done, part));
        else
            take(path + done, part);
    }
}

void print_path(const char* path)
{
    show_path(path, [](const char* text, std::size_t length) { print_xml(text, length); });
}

std::size_t path_width(const char* path, std::size_t from = 0)
{
    std::size_t width = 0;
    show_path(path, [&](const char*, std::size_t length) { width += length; }, from);
    return width;
}

constexpr char title_cut[] = "...";

// The byte of the path the drawn title starts at, so that it is at most
// `most` characters wide with title_cut before it: 0 when the whole path
// fits.  Its end is kept, which names the file.
std::size_t title_start(const char* path, std::size_t most)
{
    std::size_t width = path_width(path);
    if (width <= most)
        return 0;
    std::size_t length = std::strlen(path);
    bool escaped = path_is_escaped(path, length);
    std::size_t start = 0;
    char shown[8];
    while (start < length && width + (sizeof title_cut - 1) > most) {
        width -= escaped ? escape_bytes(shown, path + start, 1) : 1;
        ++start;
    }
    return start;
}

int digits_of(int number)
{
    return number >= 10 ? 2 : 1;
}

// "#4 Fenwick, #9 Fenwick Mill": every record at the spot.
void print_spot_names(const Spot& spot, const CityRecord* table)
{
    for (int i = 0; i < spot.count; ++i) {
        const CityRecord& record = table[spot.records[i]];
        std::printf(i == 0 ? "#%i " : ", #%i ", spot.records[i]);
        print_field(record.name, sizeof record.name);
    }
}

std::size_t spot_names_width(const Spot& spot, const CityRecord* table)
{
    std::size_t width = 0;
    for (int i = 0; i < spot.count; ++i) {
        width += (i == 0 ? 2 : 4) + static_cast<std::size_t>(digits_of(spot.records[i]));
        width += name_width(table[spot.records[i]]);
    }
    return width;
}

// "#4", or "#4+2" for three records at one spot.
void print_spot_number(const Spot& spot)
{
    if (spot.count == 1)
        std::printf("#%i", spot.records[0]);
    else
        std::printf("#%i+%i", spot.records[0], spot.count - 1);
}

std::size_t spot_number_width(const Spot& spot)
{
    char text[16];
    int length = spot.count == 1
                     ? std::snprintf(text, sizeof text, "#%i", spot.records[0])
                     : std::snprintf(text, sizeof text, "#%i+%i", spot.records[0], spot.count - 1);
    return static_cast<std::size_t>(length);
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
    double left;            // the frame's left side: room for the y tick values
    double right_room;      // beyond its right side: for half the last x tick value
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

// Ticks as close as their labels allow: the widest label, as wide as the
// font's characters are taken to be, and some room between neighbours.
int64_t tick_step_for(const Frame& frame)
{
    int longest = std::max({digit_count(frame.low_x), digit_count(frame.high_x),
                            digit_count(frame.low_y), digit_count(frame.high_y)});
    double gap = std::max(40.0, char_width_ratio * tick_font_size * longest + 12);
    return round_step(gap / frame.scale);
}

// The box is the cities' extent with a margin of a tenth of its longer
// side, and at least 5, on every side, so that one city or a row of cities
// still gets a box around it; with a background, it takes in the whole
// image too.  No city and no image is drawn as one city at 0, 0.  A region
// is the box as asked.
WorldBox world_box_for(const Map& map, const Options& options)
{
    if (options.have_region)
        return options.region;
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
    WorldBox box{min_x - margin, min_y - margin, max_x + margin, max_y + margin};
    if (!options.background)
        return box;
    const WorldBox& image = options.extent;
    if (map.spot_count == 0)
        return image;
    return {std::min(box.left, image.left), std::min(box.top, image.top),
            std::max(box.right, image.right), std::max(box.bottom, image.bottom)};
}

// The first multiple of `step` at or above `value`.
int64_t first_tick(double value, int64_t step)
{
    return static_cast<int64_t>(std::ceil(value / static_cast<double>(step))) * step;
}

// Calls draw(value) for every multiple of `step` from `low` to `high`.
template <typename Draw>
void for_each_tick(double low, double high, int64_t step, Draw draw)
{
    for (int64_t value = first_tick(low, step); static_cast<double>(value) <= high; value += step)
        draw(value);
}

double tick_value_width(int64_t value)
{
    char text[32];
    int length = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return length * char_width_ratio * tick_font_size;
}

// Room beside the frame for the tick values as wide as the box's
// coordinates make them, so that none is cut off by the picture's edge:
// the y values end 8 px left of the frame, the last x value is centred on
// its right side.
void set_tick_room(Frame& frame)
{
    double widest_y = 0, last_x = 0;
    for_each_tick(frame.low_y, frame.high_y, frame.tick_step,
                  [&](int64_t y) { widest_y = std::max(widest_y, tick_value_width(y)); });
    for_each_tick(frame.low_x, frame.high_x, frame.tick_step,
                  [&](int64_t x) { last_x = tick_value_width(x); });
    frame.left = std::max(left_room, std::ceil(widest_y + 8 + 4));
    frame.right_room = std::max(right_room, std::ceil(last_x / 2 + 4));
}

Frame frame_for(const WorldBox& box)
{
    Frame frame{};
    frame.low_x = box.left;
    frame.high_x = box.right;
    frame.low_y = box.top;
    frame.high_y = box.bottom;
    double width = frame.high_x - frame.low_x;
    double height = frame.high_y - frame.low_y;
    frame.scale = std::min(plot_max_width / width, plot_max_height / height);
    frame.plot_width = width * frame.scale;
    frame.plot_height = height * frame.scale;
    frame.tick_step = tick_step_for(frame);
    set_tick_room(frame);
    return frame;
}

double pixel_x(const Frame& frame, double x)
{
    return frame.left + (x - frame.low_x) * frame.scale;
}

// Y grows downwards on the overworld as in SVG: no flip.
double pixel_y(const Frame& frame, double y)
{
    return top_room + (y - frame.low_y) * frame.scale;
}


// ----------------------------------------------------------------- labels

void place_spot_labels(const CityRecord* table, const Frame& frame, Map& map)
{
    static LabelRequest requests[city_count];
    for (int i = 0; i < map.spot_count; ++i) {
        const Spot& spot = map.spots[i];
        requests[i] = {pixel_x(frame, spot.x), pixel_y(frame, spot.y),
                       spot_names_width(spot, table), spot_number_width(spot)};
    }
    PixelBox plot{frame.left, top_room, frame.left + frame.plot_width,
                  top_room + frame.plot_height};
    place_labels(requests, map.spot_count, plot, map.labels);
    for (int i = 0; i < map.spot_count; ++i) {
        if (map.labels[i].kind != LabelKind::beside)
            map.keyed += map.spots[i].count;
    }
}

// ---------------------------------------------------------------- drawing

const char* const grid_colour = "#e4e4e4";
const char* const axis_colour = "#333333";
// A white outline under every text on the plot, so that it reads on any
// background picture.
const char* const halo =
    "stroke=\"#ffffff\" stroke-width=\"3\" stroke-linejoin=\"round\" paint-order=\"stroke\"";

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


void print_grid(const Frame& frame)
{
    double left = frame.left, top = top_room;
    double right = left + frame.plot_width, bottom = top + frame.plot_height;
    std::printf("<g id=\"grid\">\n");
    for_each_tick(frame.low_x, frame.high_x, frame.tick_step, [&](int64_t x) {
        double px = pixel_x(frame, static_cast<double>(x));
        print_line(px, top, px, bottom, grid_colour);
    });
    for_each_tick(frame.low_y, frame.high_y, frame.tick_step, [&](int64_t y) {
        double py = pixel_y(frame, static_cast<double>(y));
        print_line(left, py, right, py, grid_colour);
    });
    std::printf("</g>\n");
}

// The ticks and their values, the frame and the axes' names.  Tick values
// stand outside the frame, where no city label goes.
void print_axes(const Frame& frame)
{
    double left = frame.left, top = top_room;
    double bottom = top + frame.plot_height;
    std::printf("<g id=\"axes\" font-size=\"%g\" fill=\"%s\">\n", tick_font_size, axis_colour);
    for_each_tick(frame.low_x, frame.high_x, frame.tick_step, [&](int64_t x) {
        double px = pixel_x(frame, static_cast<double>(x));
        print_line(px, bottom, px, bottom + 5, axis_colour);
        print_tick_value(px, bottom + 20, "middle", x);
    });
    for_each_tick(frame.low_y, frame.high_y, frame.tick_step, [&](int64_t y) {
        double py = pixel_y(frame, static_cast<double>(y));
        print_line(left - 5, py, left, py, axis_colour);
        print_tick_value(left - 8, py + 4, "end", y);
    });
    std::printf("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"none\" "
                "stroke=\"%s\"/>\n",
                left, top, frame.plot_width, frame.plot_height, axis_colour);
    std::printf("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">X</text>\n",
                left + frame.plot_width / 2, bottom + 36);
    std::printf("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\">Y</text>\n", left - 8,
                top - 16);
    std::printf("</g>\n");
}

// The image stretched over its extent, cut at the frame.
void print_background(const Frame& frame, const Options& options, const WorldImage& image)
{
    const WorldBox& e = options.extent;
    std::printf("<clipPath id=\"plot-area\"><rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" "
                "height=\"%.2f\"/></clipPath>\n",
                frame.left, top_room, frame.plot_width, frame.plot_height);
    std::printf("<image id=\"background\" clip-path=\"url(#plot-area)\" x=\"%.3f\" "
                "y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" preserveAspectRatio=\"none\" "
                "href=\"data:%s;base64,",
                pixel_x(frame, e.left), pixel_y(frame, e.top), (e.right - e.left) * frame.scale,
                (e.bottom - e.top) * frame.scale, image.mime_type);
    print_base64(image.bytes, image.size);
    std::printf("\"/>\n");
}

void print_label_text(const LabelPlace& place, const char* kind, double font_size)
{
    std::printf("<text class=\"%s\" x=\"%.2f\" y=\"%.2f\" font-size=\"%g\" %s>", kind,
                place.text_x, place.text_y, font_size, halo);
}

void print_spot(const Frame& frame, const Spot& spot, const LabelPlace& place,
                const CityRecord* table, int index, bool for_page)
{
    double px = pixel_x(frame, spot.x);
    double py = pixel_y(frame, spot.y);
    std::printf("<g class=\"spot\" id=\"spot-%i\" data-x=\"%i\" data-y=\"%i\"%s>\n<title>", index,
                static_cast<int>(spot.x), static_cast<int>(spot.y),
                for_page ? " tabindex=\"0\"" : "");
    print_spot_names(spot, table);
    std::printf(" at X %i, Y %i</title>\n", static_cast<int>(spot.x), static_cast<int>(spot.y));
    // A leader is a dark line on a white one, to be seen on any background.
    if (place.kind == LabelKind::leader) {
        for (const char* stroke : {"stroke=\"#ffffff\" stroke-width=\"2.4\"",
                                   "stroke=\"#333333\" stroke-width=\"0.8\""})
            std::printf("<line class=\"leader\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" "
                        "y2=\"%.2f\" %s/>\n",
                        place.leader_x1, place.leader_y1, place.leader_x2, place.leader_y2,
                        stroke);
    }
    std::printf("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%g\" fill=\"%s\" stroke=\"#ffffff\" "
                "stroke-width=\"1.5\"/>\n",
                px, py, dot_radius, dot_colour);
    if (place.kind == LabelKind::beside) {
        print_label_text(place, "label", label_font_size);
        print_spot_names(spot, table);
        std::printf("</text>\n");
    } else if (place.kind != LabelKind::key_only) {
        print_label_text(place, "number", number_font_size);
        print_spot_number(spot);
        std::printf("</text>\n");
    }
    std::printf("</g>\n");
}

// ---------------------------------------------------------- legend and key

constexpr int max_legend_lines = 8;

struct Legend {
    char lines[max_legend_lines][256];
    int count = 0;
};

__attribute__((format(printf, 2, 3))) void add_line(Legend& legend, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(legend.lines[legend.count++], sizeof legend.lines[0], format, args);
    va_end(args);
}

// The world box's sides as the legend shows them: a whole number in all
// its digits, any other in the fewest that still read back as the same
// value, so that two sides that differ never show as one.
const char* world_number(char* out, std::size_t size, double value)
{
    if (value == std::floor(value)) {
        std::snprintf(out, size, "%.0f", value);   // within coordinate_limit
        return out;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(out, size, "%.*g", digits, value);
        if (std::strtod(out, nullptr) == value)
            break;
    }
    return out;
}

void fill_legend(const Map& map, const Options& options, const WorldImage& image,
                 Legend& legend)
{
    char spots[40] = "";
    if (map.spot_count < map.city_total)
        std::snprintf(spots, sizeof spots, " at %i %s", map.spot_count,
                      map.spot_count == 1 ? "spot" : "spots");
    add_line(legend, "%i %s%s", map.city_total, map.city_total == 1 ? "city" : "cities", spots);
    if (map.keyed > 0)
        add_line(legend,
                 "%i %s moved to the key below; the dot shows its record number where it fits",
                 map.keyed, map.keyed == 1 ? "label" : "labels");
    char a[32], b[32], c[32], d[32];
    if (options.have_region) {
        const WorldBox& r = options.region;
        add_line(legend, "%i %s outside the region X %s to %s, Y %s to %s left out",
                 map.outside, map.outside == 1 ? "city" : "cities",
                 world_number(a, sizeof a, r.left), world_number(b, sizeof b, r.right),
                 world_number(c, sizeof c, r.top), world_number(d, sizeof d, r.bottom));
    }
    if (options.background) {
        const WorldBox& e = options.extent;
        add_line(legend, "Under the cities: a %s image of %li x %li pixels over X %s to %s, "
                 "Y %s to %s",
                 image.mime_type[6] == 'p' ? "PNG" : "JPEG", image.width, image.height,
                 world_number(a, sizeof a, e.left), world_number(b, sizeof b, e.right),
                 world_number(c, sizeof c, e.top), world_number(d, sizeof d, e.bottom));
    }
    add_line(legend, "Each dot is a city, labelled with its record number and name");
    add_line(legend, "X grows to the right, Y grows downwards, as on a screen");
}

double text_width(std::size_t characters, double font_size)
{
    return static_cast<double>(characters) * char_width_ratio * font_size;
}

double legend_width(const Legend& legend)
{
    double widest = 0;
    for (int i = 0; i < legend.count; ++i)
        widest = std::max(widest, text_width(std::strlen(legend.lines[i]), text_font_size));
    return widest;
}

// "#5 City05  X:12 Y:40"
std::size_t key_entry_width(const CityRecord* table, int number)
{
    const CityRecord& record = table[number];
    char numbers[48];
    int length = std::snprintf(numbers, sizeof numbers, "  X:%i Y:%i",
                               static_cast<int>(record.overworld_x),
                               static_cast<int>(record.overworld_y));
    return 2 + static_cast<std::size_t>(digits_of(number)) + name_width(record) +
           static_cast<std::size_t>(length);
}

struct KeyLayout {
    double column_width;
    int columns;
    int rows;
};

// The key in as many columns as fit the width the map has anyway, one at
// least.
KeyLayout key_layout(const CityRecord* table, const Map& map, double room)
{
    std::size_t widest = 0;
    for (int i = 0; i < map.spot_count; ++i) {
        if (map.labels[i].kind == LabelKind::beside)
            continue;
        for (int j = 0; j < map.spots[i].count; ++j)
            widest = std::max(widest, key_entry_width(table, map.spots[i].records[j]));
    }
    KeyLayout layout{};
    if (map.keyed == 0)
        return layout;
    layout.column_width = text_width(widest, text_font_size) + 24;
    layout.columns = std::max(1, static_cast<int>(room / layout.column_width));
    layout.rows = (map.keyed + layout.columns - 1) / layout.columns;
    return layout;
}

void print_legend(const Legend& legend, double x, double y)
{
    std::printf("<g id=\"legend\" font-size=\"%g\" fill=\"#000000\">\n", text_font_size);
    for (int i = 0; i < legend.count; ++i) {
        std::printf("<text x=\"%.2f\" y=\"%.2f\">", x, y + i * line_step);
        print_xml(legend.lines[i], std::strlen(legend.lines[i]));
        std::printf("</text>\n");
    }
    std::printf("</g>\n");
}

void print_key(const CityRecord* table, const Map& map, const KeyLayout& layout, double left,
               double y)
{
    if (map.keyed == 0)
        return;
    // Blanks kept: the entry's two before the coordinates, a name's own.
    std::printf("<g id=\"key\" font-size=\"%g\" fill=\"#000000\" xml:space=\"preserve\">\n",
                text_font_size);
    std::printf("<text x=\"%.2f\" y=\"%.2f\" font-weight=\"bold\">Key</text>\n", left, y);
    int entry = 0;
    for (int i = 0; i < map.spot_count; ++i) {
        if (map.labels[i].kind == LabelKind::beside)
            continue;
        for (int j = 0; j < map.spots[i].count; ++j, ++entry) {
            int number = map.spots[i].records[j];
            const CityRecord& record = table[number];
            int column = entry / layout.rows;
            double x = left + column * layout.column_width;
            double row_y = y + (1 + entry % layout.rows) * line_step;
            std::printf("<text class=\"key-entry\" data-record=\"%i\" x=\"%.2f\" y=\"%.2f\">#%i ",
                        number, x, row_y, number);
            print_field(record.name, sizeof record.name);
            std::printf("  X:%i Y:%i</text>\n", static_cast<int>(record.overworld_x),
                        static_cast<int>(record.overworld_y));
        }
    }
    std::printf("</g>\n");
}

// ------------------------------------------------------------------- page

// The listing line of every city on the map, for the page to show when a
// city is pointed at or reached with Tab: the editor's own line, its bytes
// made safe as the editor makes them for a terminal.
void print_record_list(const CityRecord* table, const Map& map)
{
    std::printf("<ol id=\"records\" hidden>\n");
    for (int i = 0; i < map.spot_count; ++i) {
        for (int j = 0; j < map.spots[i].count; ++j) {
            int number = map.spots[i].records[j];
            char line[record_line_size];
            int length = format_listing_line(line, sizeof line, number, table[number],
                                            FieldBytes::visible);
            length = std::min(length, static_cast<int>(sizeof line) - 1);
            while (length > 0 && line[length - 1] == '\n')
                --length;
            std::printf("<li data-record=\"%i\" data-spot=\"%i\" data-name=\"", number, i);
            print_field(table[number].name, sizeof table[number].name);
            std::printf("\">");
            print_xml(line, static_cast<std::size_t>(length));
            std::printf("</li>\n");
        }
    }
    std::printf("</ol>\n");
}

void print_page_head(const char* path)
{
    std::printf("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    // Nothing from anywhere: the page is the whole map.
    std::printf("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                "img-src data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n");
    std::printf("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    std::printf("<title>Cities of ");
    print_path(path);
    std::printf("</title>\n<style>\n%s</style>\n</head>\n<body>\n", map_page_style);
    std::printf("<header><h1>");
    print_path(path);
    std::printf("</h1>\n<label>Find a city <input id=\"search\" type=\"search\" "
                "placeholder=\"name or record number\" autocomplete=\"off\"></label>\n"
                "<output id=\"status\"></output>\n</header>\n");
    std::printf("<div id=\"record\" aria-live=\"polite\">Point at a city, or reach it with Tab, "
                "to see its record.</div>\n");
    std::printf("<div id=\"view\">\n");
}

void print_page_foot(const CityRecord* table, const Map& map)
{
    std::printf("</div>\n<p id=\"hint\">Wheel or pinch to zoom, drag to pan, 0 to see it "
                "all.</p>\n");
    print_record_list(table, map);
    std::printf("<script>\n%s</script>\n</body>\n</html>\n", map_page_script);
}

// ------------------------------------------------------------------- map

void print_map(const CityRecord* table, Map& map, const Options& options,
               const WorldImage& image)
{
    Frame frame = frame_for(world_box_for(map, options));
    place_spot_labels(table, frame, map);
    Legend legend;
    fill_legend(map, options, image, legend);
    // The title is drawn cut to the width the map would have anyway, so
    // that a long file name does not make the map a fraction of its page.
    double room = std::max(frame.plot_width, legend_width(legend));
    auto title_most = static_cast<std::size_t>(std::max(room, plot_max_width) /
                                               (char_width_ratio * title_font_size));
    std::size_t title_from = title_start(options.path, title_most);
    std::size_t title_length = path_width(options.path, title_from);
    if (title_from > 0)
        title_length += sizeof title_cut - 1;
    room = std::max(room, text_width(title_length, title_font_size));
    KeyLayout key = key_layout(table, map, room);
    room = std::max(room, key.column_width);
    double width = frame.left + std::max(frame.plot_width + frame.right_room, room + right_room);
    double plot_bottom = top_room + frame.plot_height;
    double legend_top = plot_bottom + 60;
    double key_top = legend_top + legend.count * line_step + 12;
    double height = (map.keyed ? key_top + (key.rows + 1) * line_step : key_top) + 10;

    if (options.html)
        print_page_head(options.path);
    else
        std::printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    // Text laid out at its size, not hinted to whole pixels of the screen:
    // a browser showing the map small would otherwise widen letters beyond
    // what the labels were placed by.
    std::printf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                "viewBox=\"0 0 %.0f %.0f\" font-family=\"%s\" "
                "text-rendering=\"geometricPrecision\">\n",
                width, height, width, height, map_font_family);
    std::printf("<title>Cities of ");
    print_path(options.path);
    std::printf("</title>\n");
    std::printf("<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n");
    std::printf("<text id=\"title\" x=\"%.2f\" y=\"24\" font-size=\"%g\" "
                "font-weight=\"bold\">%s",
                frame.left, title_font_size, title_from > 0 ? title_cut : "");
    show_path(options.path,
              [](const char* text, std::size_t length) { print_xml(text, length); }, title_from);
    std::printf("</text>\n");
    if (options.background)
        print_background(frame, options, image);
    print_grid(frame);
    print_axes(frame);
    std::printf("<g id=\"cities\" font-size=\"%g\" fill=\"#000000\">\n", label_font_size);
    for (int i = 0; i < map.spot_count; ++i)
        print_spot(frame, map.spots[i], map.labels[i], table, i, options.html);
    std::printf("</g>\n");
    print_legend(legend, frame.left, legend_top);
    print_key(table, map, key, frame.left, key_top);
    std::printf("</svg>\n");
    if (options.html)
        print_page_foot(table, map);
}

}  // namespace

// ------------------------------------------------------------------- main

int main(int argc, char** argv)
{
    static Options options;
    if (int status = read_command_line(program, argc, argv, take_option, &options, options.path);
        status >= 0)
        return status;
    if (options.have_extent && !options.background)
        return refuse_arguments(program, "--extent", "it places a --background image");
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
    if (TableError error = load_table(options.path, table)) {
        report("%s: %s", options.path, table_error_reason(error));
        return 1;
    }
    static Map map;
    collect_spots(table, options, map);
    print_map(table, map, options, image);
    return finish_output();
}
