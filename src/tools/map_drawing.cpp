#include "map_drawing.hpp"

#include "map_labels.hpp"
#include "map_output.hpp"
#include "map_page.hpp"
#include "map_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Below the frame: the tick values and the X, then the legend and the key.
constexpr double title_font_size = 14;
constexpr double text_font_size = 12;
constexpr double line_step = 17;     // between lines of the legend and key
// The dots have a colour nothing else on the map has, so that they stand
// out to a reader and can be found in a rendered picture.
const char* const dot_colour = "#e00000";
// A white outline under every text on the plot, so that it reads on any
// background picture.
const char* const halo =
    "stroke=\"#ffffff\" stroke-width=\"3\" stroke-linejoin=\"round\" paint-order=\"stroke\"";

// ---------------------------------------------------------------- layout

// The box is the cities' extent with a margin of a tenth of its longer
// side, and at least 5, on every side, so that one city or a row of cities
// still gets a box around it; with a background, it takes in the whole
// image too.  No city and no image is drawn as one city at 0, 0.  A region
// is the box as asked.
WorldBox world_box_for(const Map& map, const MapOptions& options)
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

// The box the labels are placed in: the frame's inside.
PixelBox plot_box(const Frame& frame)
{
    return {frame.left, top_room, frame.left + frame.plot_width, top_room + frame.plot_height};
}

void place_spot_labels(const Frame& frame, Map& map)
{
    static LabelRequest requests[city_count];
    for (int i = 0; i < map.spot_count; ++i) {
        const Spot& spot = map.spots[i];
        requests[i] = {pixel_x(frame, spot.x), pixel_y(frame, spot.y), map.names[i].length,
                       map.numbers[i].length};
    }
    place_labels(requests, map.spot_count, plot_box(frame), map.labels);
    for (int i = 0; i < map.spot_count; ++i) {
        if (map.labels[i].kind != LabelKind::beside)
            map.keyed += map.spots[i].count;
    }
}

// ---------------------------------------------------------------- cities

void print_shown(const ShownText& shown)
{
    print_xml(shown.text, shown.length);
}

// The image stretched over its extent, cut at the frame.
void print_background(const Frame& frame, const MapOptions& options, const WorldImage& image)
{
    const WorldBox& e = options.extent;
    out_format("<clipPath id=\"plot-area\"><rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" "
                "height=\"%.2f\"/></clipPath>\n",
                frame.left, top_room, frame.plot_width, frame.plot_height);
    out_format("<image id=\"background\" clip-path=\"url(#plot-area)\" x=\"%.3f\" "
                "y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" preserveAspectRatio=\"none\" "
                "href=\"data:%s;base64,",
                pixel_x(frame, e.left), pixel_y(frame, e.top), (e.right - e.left) * frame.scale,
                (e.bottom - e.top) * frame.scale, image.mime_type);
    print_base64(image.bytes, image.size);
    out_format("\"/>\n");
}

void print_label_text(const LabelPlace& place, const char* kind, double font_size,
                      const ShownText& text)
{
    out_format("<text class=\"%s\" x=\"%.2f\" y=\"%.2f\" font-size=\"%g\" %s>", kind,
                place.text_x, place.text_y, font_size, halo);
    print_shown(text);
    out_format("</text>\n");
}

// A leader is a dark line on a white one, to be seen on any background.
void print_leader(const LabelPlace& place)
{
    for (const char* stroke : {"stroke=\"#ffffff\" stroke-width=\"2.4\"",
                               "stroke=\"#333333\" stroke-width=\"0.8\""})
        out_format("<line class=\"leader\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" "
                    "y2=\"%.2f\" %s/>\n",
                    place.leader_x1, place.leader_y1, place.leader_x2, place.leader_y2, stroke);
}

// Whether a spot carries what the page needs to place its label again.
enum class SpotData { picture, page };

void print_spot(const Frame& frame, const Map& map, int index, SpotData data)
{
    const Spot& spot = map.spots[index];
    const LabelPlace& place = map.labels[index];
    out_format("<g class=\"spot\" id=\"spot-%i\" data-x=\"%i\" data-y=\"%i\"", index,
               static_cast<int>(spot.x), static_cast<int>(spot.y));
    // The page places labels again when zoomed in, by the same rules: it
    // needs the texts of every spot, also of those in the key.
    if (data == SpotData::page) {
        out_format(" tabindex=\"0\" data-px=\"%.17g\" data-py=\"%.17g\" data-label=\"",
                   pixel_x(frame, spot.x), pixel_y(frame, spot.y));
        print_shown(map.names[index]);
        out_format("\" data-number=\"");
        print_shown(map.numbers[index]);
        out_format("\"");
    }
    out_format(">\n<title>");
    print_shown(map.names[index]);
    out_format(" at X %i, Y %i</title>\n", static_cast<int>(spot.x), static_cast<int>(spot.y));
    if (place.kind == LabelKind::leader)
        print_leader(place);
    out_format("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%g\" fill=\"%s\" stroke=\"#ffffff\" "
                "stroke-width=\"1.5\"/>\n",
                pixel_x(frame, spot.x), pixel_y(frame, spot.y), dot_radius, dot_colour);
    if (place.kind == LabelKind::beside)
        print_label_text(place, "label", label_font_size, map.names[index]);
    else if (place.kind != LabelKind::key_only)
        print_label_text(place, "number", number_font_size, map.numbers[index]);
    out_format("</g>\n");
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
        std::snprintf(out, size, "%.0f", value);   // within the options' coordinate limit
        return out;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(out, size, "%.*g", digits, value);
        if (std::strtod(out, nullptr) == value)
            break;
    }
    return out;
}

void fill_legend(const Map& map, const MapOptions& options, const WorldImage& image,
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

double legend_width(const Legend& legend)
{
    double widest = 0;
    for (int i = 0; i < legend.count; ++i)
        widest = std::max(widest, text_width(std::strlen(legend.lines[i]), text_font_size));
    return widest;
}

struct KeyLayout {
    double column_width;
    int columns;
    int rows;
};

// Calls take(record number) for each record of the key, in its order:
// the records of every spot whose label did not fit beside its dot.
template <typename Take>
void for_each_keyed(const Map& map, Take take)
{
    for (int i = 0; i < map.spot_count; ++i) {
        if (map.labels[i].kind == LabelKind::beside)
            continue;
        for (int j = 0; j < map.spots[i].count; ++j)
            take(map.spots[i].records[j]);
    }
}

// The key in as many columns as fit the width the map has anyway, one at
// least.
KeyLayout key_layout(const Map& map, double room)
{
    std::size_t widest = 0;
    for_each_keyed(map, [&](int number) {
        widest = std::max(widest, map.key_entries[number].length);
    });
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
    out_format("<g id=\"legend\" font-size=\"%g\" fill=\"#000000\">\n", text_font_size);
    for (int i = 0; i < legend.count; ++i) {
        out_format("<text x=\"%.2f\" y=\"%.2f\">", x, y + i * line_step);
        print_xml(legend.lines[i], std::strlen(legend.lines[i]));
        out_format("</text>\n");
    }
    out_format("</g>\n");
}

void print_key(const Map& map, const KeyLayout& layout, double left, double y)
{
    if (map.keyed == 0)
        return;
    // Blanks kept: the entry's two before the coordinates, a name's own.
    out_format("<g id=\"key\" font-size=\"%g\" fill=\"#000000\" xml:space=\"preserve\">\n",
                text_font_size);
    out_format("<text x=\"%.2f\" y=\"%.2f\" font-weight=\"bold\">Key</text>\n", left, y);
    int entry = 0;
    for_each_keyed(map, [&](int number) {
        int column = entry / layout.rows;
        double x = left + column * layout.column_width;
        double row_y = y + (1 + entry % layout.rows) * line_step;
        out_format("<text class=\"key-entry\" data-record=\"%i\" x=\"%.2f\" y=\"%.2f\">",
                    number, x, row_y);
        print_shown(map.key_entries[number]);
        out_format("</text>\n");
        ++entry;
    });
    out_format("</g>\n");
}

// ---------------------------------------------------------------- title

// The title is drawn cut to the width the map would have anyway, so that
// a long file name does not make the map a fraction of its page.
struct Title {
    std::size_t from;     // the path's first byte drawn
    std::size_t length;   // its width in characters, the cut included
};

Title title_for(const char* path, double room)
{
    auto most = static_cast<std::size_t>(std::max(room, plot_max_width) /
                                         (char_width_ratio * title_font_size));
    Title title{title_start(path, most), 0};
    title.length = path_width(path, title.from);
    if (title.from > 0)
        title.length += sizeof title_cut - 1;
    return title;
}

void print_title(const char* path, const Title& title, double x)
{
    out_format("<text id=\"title\" x=\"%.2f\" y=\"24\" font-size=\"%g\" "
                "font-weight=\"bold\">%s",
                x, title_font_size, title.from > 0 ? title_cut : "");
    print_path(path, title.from);
    out_format("</text>\n");
}

}  // namespace

// ------------------------------------------------------------------- map

void print_map(const CityRecord* table, Map& map, const MapOptions& options,
               const WorldImage& image)
{
    Frame frame = frame_for(world_box_for(map, options));
    place_spot_labels(frame, map);
    Legend legend;
    fill_legend(map, options, image, legend);
    double room = std::max(frame.plot_width, legend_width(legend));
    Title title = title_for(options.path, room);
    room = std::max(room, text_width(title.length, title_font_size));
    KeyLayout key = key_layout(map, room);
    room = std::max(room, key.column_width);
    double width = frame.left + std::max(frame.plot_width + frame.right_room, room + right_room);
    double plot_bottom = top_room + frame.plot_height;
    double legend_top = plot_bottom + 60;
    double key_top = legend_top + legend.count * line_step + 12;
    double height = (map.keyed ? key_top + (key.rows + 1) * line_step : key_top) + 10;

    if (options.html)
        print_page_head(options.path);
    else
        out_format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    // Text laid out at its size, not hinted to whole pixels of the screen:
    // a browser showing the map small would otherwise widen letters beyond
    // what the labels were placed by.
    out_format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                "viewBox=\"0 0 %.0f %.0f\" font-family=\"%s\" "
                "text-rendering=\"geometricPrecision\">\n",
                width, height, width, height, map_font_family);
    out_format("<title>Cities of ");
    print_path(options.path);
    out_format("</title>\n");
    out_format("<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n");
    print_title(options.path, title, frame.left);
    if (options.background)
        print_background(frame, options, image);
    print_grid(frame);
    print_axes(frame);
    out_format("<g id=\"cities\" font-size=\"%g\" fill=\"#000000\">\n", label_font_size);
    for (int i = 0; i < map.spot_count; ++i)
        print_spot(frame, map, i, options.html ? SpotData::page : SpotData::picture);
    out_format("</g>\n");
    print_legend(legend, frame.left, legend_top);
    print_key(map, key, frame.left, key_top);
    out_format("</svg>\n");
    if (options.html)
        print_page_foot(table, map, plot_box(frame));
}
