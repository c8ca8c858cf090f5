// cityloc-map, the real binary on real files, looked at as a person would:
// its SVG read by an XML parser and rendered to PNG by rsvg-convert, and the
// red dots found in the pixels where the cities' coordinates put them.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <cstdio>
#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// ------------------------------------------------------------ running it

// argv[0] (looked up in PATH) in `dir`, both output streams captured, or
// standard output into `output_file` when one is given.  Kills it and
// fails the test after 60 s.
ProgramRun run(const std::vector<std::string>& argv, const std::string& dir = ".",
               const std::string& output_file = "")
{
    return run_program({.program = argv[0],
                        .args = {argv.begin() + 1, argv.end()},
                        .dir = dir,
                        .capture_errors = true,
                        .output_file = output_file},
                       {}, 60000);
}

// ------------------------------------------------------------- the files

struct City {
    int record;
    std::string name;
    int32_t x;
    int32_t y;
};

// A data file holding `cities`; all other records are zero bytes.
std::string data_file(const std::vector<City>& cities)
{
    std::map<int, std::string> records;
    for (const City& c : cities)
        records[c.record] = record_bytes({.name = c.name, .overworld_x = c.x, .overworld_y = c.y});
    return table_image(records);
}
// ------------------------------------------------------------ the picture

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;   // three bytes a pixel, rows top down

    const unsigned char* at(int x, int y) const
    {
        return &rgb[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x))];
    }
};

Picture read_png(const std::string& path)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return picture;
    }
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, picture.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        picture.rgb.clear();
        return picture;
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

// The dots' red, and nothing else on the map: no grey, black or white
// pixel comes near it, and the edges of a dot blend it towards white.
bool is_dot_red(const unsigned char* p)
{
    return p[0] >= 180 && p[1] <= 90 && p[2] <= 90;
}

bool is_ink(const unsigned char* p)
{
    return p[0] < 100 && p[1] < 100 && p[2] < 100;
}

struct Blob {
    double x;   // centre, in pixels
    double y;
    int pixels;
};

// The connected patches of dot red, as a person sees separate dots.
std::vector<Blob> find_dots(const Picture& picture)
{
    std::vector<Blob> blobs;
    std::vector<bool> seen(static_cast<std::size_t>(picture.width * picture.height));
    auto index = [&](int x, int y) { return static_cast<std::size_t>(y * picture.width + x); };
    for (int y0 = 0; y0 < picture.height; ++y0) {
        for (int x0 = 0; x0 < picture.width; ++x0) {
            if (seen[index(x0, y0)] || !is_dot_red(picture.at(x0, y0)))
                continue;
            std::vector<std::pair<int, int>> todo{{x0, y0}};
            seen[index(x0, y0)] = true;
            double sum_x = 0, sum_y = 0;
            int count = 0;
            while (!todo.empty()) {
                auto [x, y] = todo.back();
                todo.pop_back();
                sum_x += x + 0.5;
                sum_y += y + 0.5;
                ++count;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= picture.width || ny >= picture.height ||
                            seen[index(nx, ny)] || !is_dot_red(picture.at(nx, ny)))
                            continue;
                        seen[index(nx, ny)] = true;
                        todo.emplace_back(nx, ny);
                    }
                }
            }
            blobs.push_back({sum_x / count, sum_y / count, count});
        }
    }
    return blobs;
}

// The ink (text, axes) in a box of the picture.
int ink_in(const Picture& picture, int left, int top, int right, int bottom)
{
    int ink = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, picture.height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, picture.width); ++x)
            ink += is_ink(picture.at(x, y));
    return ink;
}

struct Rendered {
    std::string svg;
    Picture picture;
    std::vector<Blob> dots;
};

// cityloc-map on a data file of `cities` with `options`, its SVG checked by
// xmllint and rendered by rsvg-convert.  Files that the options name are
// found in `work`.
Rendered render_in(const Workspace& work, const std::vector<City>& cities,
                   const std::vector<std::string>& options = {})
{
    write_file(work.data_file(), data_file(cities));
    Rendered rendered;
    std::vector<std::string> argv{CITYLOC_MAP_BINARY};
    argv.insert(argv.end(), options.begin(), options.end());
    ProgramRun map = run(argv, work.path, work / "map.svg");
    EXPECT_TRUE(exited_with(map.ending, 0)) << describe(map.ending) << "\n" << map.errors;
    EXPECT_EQ(map.errors, "");
    rendered.svg = read_file(work / "map.svg");

    ProgramRun lint = run({"xmllint", "--noout", work / "map.svg"});
    EXPECT_TRUE(exited_with(lint.ending, 0)) << "xmllint: " << describe(lint.ending) << "\n" << lint.errors;
    ProgramRun convert = run({"rsvg-convert", "--format=png", "--output", work / "map.png",
                             work / "map.svg"});
    EXPECT_TRUE(exited_with(convert.ending, 0))
        << "rsvg-convert: " << describe(convert.ending) << "\n" << convert.errors;
    rendered.picture = read_png(work / "map.png");
    rendered.dots = find_dots(rendered.picture);
    return rendered;
}

Rendered render(const std::vector<City>& cities)
{
    Workspace work;
    return render_in(work, cities);
}

// The distinct spots of `cities`, in the order first seen.
std::vector<std::pair<int32_t, int32_t>> spots_of(const std::vector<City>& cities)
{
    std::vector<std::pair<int32_t, int32_t>> spots;
    for (const City& c : cities) {
        if (c.name.empty())
            continue;
        std::pair<int32_t, int32_t> spot{c.x, c.y};
        if (std::find(spots.begin(), spots.end(), spot) == spots.end())
            spots.push_back(spot);
    }
    return spots;
}

const Blob* dot_near(const std::vector<Blob>& dots, double x, double y, double within)
{
    for (const Blob& dot : dots)
        if (std::hypot(dot.x - x, dot.y - y) <= within)
            return &dot;
    return nullptr;
}

// The plot's frame as drawn: the centres of the dark grey lines at least
// 100 pixels long, weighted by how dark each row or column of them is, as
// anti-aliasing spreads a line over two.  Grid lines are too light, text
// and ticks too short.
struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
};

bool is_frame_grey(const unsigned char* p)
{
    return p[0] < 200 && p[0] == p[1] && p[1] == p[2];
}

// The centres of the long lines across `count` rows (or columns) of
// `length` pixels; pixel(i, j) is pixel j of row i.
template <typename Pixel>
std::vector<double> long_lines(int count, int length, Pixel pixel)
{
    std::vector<double> centres;
    double sum = 0, weight = 0;
    for (int i = 0; i <= count; ++i) {
        int run = 0, longest = 0;
        double darkness = 0, run_darkness = 0;
        for (int j = 0; i < count && j < length; ++j) {
            const unsigned char* p = pixel(i, j);
            if (is_frame_grey(p)) {
                ++run;
                run_darkness += 255 - p[0];
            } else {
                run = 0;
                run_darkness = 0;
            }
            if (run > longest) {
                longest = run;
                darkness = run_darkness;
            }
        }
        if (longest >= 100) {
            sum += (i + 0.5) * darkness;
            weight += darkness;
        } else if (weight > 0) {
            centres.push_back(sum / weight);
            sum = weight = 0;
        }
    }
    return centres;
}

Box find_frame(const Picture& picture)
{
    auto rows = long_lines(picture.height, picture.width,
                           [&](int y, int x) { return picture.at(x, y); });
    auto columns = long_lines(picture.width, picture.height,
                              [&](int x, int y) { return picture.at(x, y); });
    Box box;
    EXPECT_EQ(rows.size(), 2u) << "the frame's top and bottom";
    EXPECT_EQ(columns.size(), 2u) << "the frame's left and right";
    if (rows.size() == 2 && columns.size() == 2)
        box = {columns[0], rows[0], columns[1], rows[1]};
    return box;
}

// Checks that each spot of `cities` has one whole dot where the map's
// documented scale puts it: the frame is the cities' extent with a margin
// of a tenth of its longer side, at least 5, on every side; both axes have
// one scale; X grows to the right and Y downwards.
void expect_dots_where_cities_are(const std::vector<City>& cities, const Rendered& rendered)
{
    auto spots = spots_of(cities);
    ASSERT_EQ(rendered.dots.size(), spots.size()) << "one dot for each spot";
    for (const Blob& dot : rendered.dots) {
        EXPECT_GE(dot.pixels, 25) << "a cut or tiny dot at " << dot.x << ", " << dot.y;
        EXPECT_LE(dot.pixels, 80) << "two dots run together at " << dot.x << ", " << dot.y;
    }
    Box frame = find_frame(rendered.picture);
    if (spots.empty())
        spots.emplace_back(0, 0);   // the empty map is drawn as one city at 0, 0
    // Doubles: the widest coordinates span more than int32.
    double min_x = spots[0].first, max_x = min_x, min_y = spots[0].second, max_y = min_y;
    for (const auto& [x, y] : spots) {
        min_x = std::min<double>(min_x, x);
        max_x = std::max<double>(max_x, x);
        min_y = std::min<double>(min_y, y);
        max_y = std::max<double>(max_y, y);
    }
    double margin = std::max(std::max(max_x - min_x, max_y - min_y) / 10, 5.0);
    double low_x = min_x - margin, low_y = min_y - margin;
    double scale_x = (frame.right - frame.left) / (max_x - min_x + 2 * margin);
    double scale_y = (frame.bottom - frame.top) / (max_y - min_y + 2 * margin);
    EXPECT_NEAR(scale_x / scale_y, 1.0, 0.01) << "both axes have one scale";
    if (cities.empty())
        return;
    for (const auto& [x, y] : spots) {
        double want_x = frame.left + (x - low_x) * scale_x;
        double want_y = frame.top + (y - low_y) * scale_y;
        EXPECT_NE(dot_near(rendered.dots, want_x, want_y, 1.5), nullptr)
            << "no dot for X " << x << ", Y " << y << " near pixel " << want_x << ", " << want_y;
    }
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// ------------------------------------------------------------------ tests

// Cities in all four quarters around 0, 0, none of them mirror images, so
// that a flipped or shifted axis moves some dot away from its place.
const std::vector<City> towns = {
    {0, "Ashford", 12, 40},    {1, "Brindlemere", 87, 23}, {2, "Coldharbor", 150, -4},
    {3, "Duskvale", -33, 118}, {7, "Eastwatch", 201, 77},  {9, "Farrow", -60, -25},
};

TEST(MapPicture, DotsAreWhereTheCoordinatesPutThem)
{
    Rendered rendered = render(towns);
    ASSERT_GT(rendered.picture.width, 0);
    expect_dots_where_cities_are(towns, rendered);
    for (const Blob& dot : rendered.dots) {
        EXPECT_GT(dot.x, 0.1 * rendered.picture.width);
        EXPECT_LT(dot.x, 0.9 * rendered.picture.width);
        EXPECT_GT(dot.y, 0.05 * rendered.picture.height);
        EXPECT_LT(dot.y, 0.9 * rendered.picture.height);
    }
    // Y grows downwards: Duskvale (Y 118) is the lowest dot, Coldharbor
    // (Y -4) the highest but Farrow's.
    auto lowest = std::max_element(rendered.dots.begin(), rendered.dots.end(),
                                   [](const Blob& a, const Blob& b) { return a.y < b.y; });
    auto leftmost = std::min_element(rendered.dots.begin(), rendered.dots.end(),
                                     [](const Blob& a, const Blob& b) { return a.x < b.x; });
    EXPECT_GT(lowest->x, leftmost->x) << "Duskvale lies east of Farrow";
    EXPECT_GT(lowest->y, rendered.picture.height / 2.0) << "Y 118 is at the bottom";
}

TEST(MapPicture, IsNotBlankAndLabelsEachDot)
{
    Rendered rendered = render(towns);
    const Picture& picture = rendered.picture;
    ASSERT_GT(picture.width, 0);
    // Axes, ticks, labels and legend in dark ink; most of it white paper.
    EXPECT_GT(ink_in(picture, 0, 0, picture.width, picture.height), 2000);
    int white = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* p = picture.at(x, y);
            white += p[0] == 255 && p[1] == 255 && p[2] == 255;
        }
    }
    EXPECT_GT(white, picture.width * picture.height / 2);
    // Each label stands beside its dot, right of it where there is room.
    for (const Blob& dot : rendered.dots) {
        int x = static_cast<int>(dot.x), y = static_cast<int>(dot.y);
        int ink = std::max(ink_in(picture, x + 6, y - 9, x + 60, y + 6),
                           ink_in(picture, x - 60, y - 9, x - 6, y + 6));
        EXPECT_GT(ink, 40) << "no label beside the dot at " << dot.x << ", " << dot.y;
    }
    for (const char* label : {"#0 Ashford", "#1 Brindlemere", "#2 Coldharbor", "#3 Duskvale",
                              "#7 Eastwatch", "#9 Farrow"})
        EXPECT_TRUE(contains(rendered.svg, std::string(">") + label + "<")) << label;
    EXPECT_TRUE(contains(rendered.svg, ">6 cities<"));
    EXPECT_TRUE(contains(rendered.svg, "Y grows downwards"));
}

struct Case {
    const char* what;
    std::vector<City> cities;
    std::string legend;
};

TEST(MapPicture, EdgeCases)
{
    const Case cases[] = {
        {"no city: an empty map", {}, ">0 cities<"},
        {"one city: an extent of no width", {{5, "Solo", 12, 40}}, ">1 city<"},
        {"the widest coordinates",
         {{0, "Northwest", INT32_MIN, INT32_MIN},
          {1, "Southeast", INT32_MAX, INT32_MAX},
          {2, "Middle", 0, 0},
          {3, "Southwest", INT32_MIN, INT32_MAX},
          {4, "Off", 1000000000, -1500000000}},
         ">5 cities<"},
        {"negative coordinates only",
         {{0, "West", -300, -50}, {1, "East", -100, -10}, {2, "Mid", -240, -33}},
         ">3 cities<"},
        {"a row: an extent of no height",
         {{0, "A", 0, 7}, {1, "B", 1000, 7}, {2, "C", 300, 7}},
         ">3 cities<"},
        {"a column: an extent of no width, the map narrower than its legend",
         {{0, "North", 7, 0}, {1, "South", 7, 1000}, {2, "Middle", 7, 300}},
         ">3 cities<"},
        {"tall and narrow",
         {{0, "Top", 0, -500}, {1, "Bottom", 60, 900}, {2, "Side", 90, 100}},
         ">3 cities<"},
        {"cities sharing a spot, drawn once",
         {{2, "Twin", -200, -30}, {3, "Twin Two", -200, -30}, {4, "Other", 50, 60},
          {5, "Other Too", 50, 60}, {6, "Alone", 10, -70}},
         ">5 cities at 3 spots<"},
        {"a record without a name is no city",
         {{0, "", 500, 500}, {1, "Named", 10, 10}, {2, "Also", 20, 30}},
         ">2 cities<"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rendered rendered = render(c.cities);
        const Picture& picture = rendered.picture;
        EXPECT_TRUE(contains(rendered.svg, c.legend)) << "legend " << c.legend;
        EXPECT_GT(ink_in(picture, 0, 0, picture.width, picture.height), 1000) << "axes and legend";
        EXPECT_EQ(ink_in(picture, picture.width - 3, 0, picture.width, picture.height), 0)
            << "text runs off the picture's right edge";
        expect_dots_where_cities_are(c.cities, rendered);
        for (const Blob& dot : rendered.dots) {
            EXPECT_GT(dot.x, 20);
            EXPECT_LT(dot.x, picture.width - 20);
            EXPECT_GT(dot.y, 20);
            EXPECT_LT(dot.y, picture.height - 20);
        }
    }
}

TEST(MapText, CitiesAtOneSpotShareOneLabel)
{
    Rendered rendered = render({{2, "Twin", -200, -30}, {8, "Twin Two", -200, -30},
                                {4, "Other", 50, 60}});
    EXPECT_TRUE(contains(rendered.svg, ">#2 Twin, #8 Twin Two<"));
    EXPECT_TRUE(contains(rendered.svg, ">#4 Other<"));
}

TEST(MapText, NamesAreEscapedForXmlAndShownAsTheDumpShowsBytes)
{
    const struct {
        std::string name;
        std::string shown;
    } names[] = {
        {"A&B <x> \"q\"", "A&amp;B &lt;x&gt; &quot;q&quot;"},
        {"Back\\slash", "Back\\slash"},
        {std::string("Caf\xe9 Noir"), "Caf\\xe9\\x20Noir"},
        {std::string("Bell\x07\\ \x7f"), "Bell\\x07\\\\\\x20\\x7f"},
        {std::string("\xff\x80<&"), "\\xff\\x80&lt;&amp;"},
        {"Sixteen_Letters!", "Sixteen_Letters!"},   // no zero byte: the whole field
    };
    std::vector<City> cities;
    for (std::size_t i = 0; i < std::size(names); ++i)
        cities.push_back({static_cast<int>(i), names[i].name, static_cast<int32_t>(10 * i),
                          static_cast<int32_t>(7 * i)});
    Rendered rendered = render(cities);   // and xmllint reads it
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i].shown);
        EXPECT_TRUE(contains(rendered.svg,
                             ">#" + std::to_string(i) + " " + names[i].shown + "<"));
    }
    expect_dots_where_cities_are(cities, rendered);
}

// ------------------------------------------------------ the world under it

// A picture of the world of our own: a pale sea with a green square at
// each of `marks` (image pixels, x then y), each square 8 by 8 pixels with
// its middle on the corner between four pixels, so that a world point
// lands on it exactly.
struct WorldPicture {
    int width;
    int height;
    std::vector<std::pair<int, int>> marks;

    std::vector<unsigned char> rgb() const
    {
        std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height) * 3);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                bool mark = false;
                for (const auto& [mx, my] : marks)
                    mark = mark || (x >= mx - 4 && x < mx + 4 && y >= my - 4 && y < my + 4);
                unsigned char* p = &pixels[3 * static_cast<std::size_t>(y * width + x)];
                p[0] = mark ? 0 : 170;
                p[1] = mark ? 170 : 200;
                p[2] = mark ? 0 : 235;
            }
        }
        return pixels;
    }
};

void write_png(const std::string& path, const WorldPicture& world)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(world.width);
    image.height = static_cast<png_uint_32>(world.height);
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels = world.rgb();
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr))
        << path << ": " << image.message;
}

void write_jpeg(const std::string& path, const WorldPicture& world)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    jpeg_compress_struct jpeg{};
    jpeg_error_mgr errors{};
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    jpeg_stdio_dest(&jpeg, file);
    jpeg.image_width = static_cast<JDIMENSION>(world.width);
    jpeg.image_height = static_cast<JDIMENSION>(world.height);
    jpeg.input_components = 3;
    jpeg.in_color_space = JCS_RGB;
    jpeg_set_defaults(&jpeg);
    jpeg_set_quality(&jpeg, 95, TRUE);
    jpeg_start_compress(&jpeg, TRUE);
    std::vector<unsigned char> pixels = world.rgb();
    while (jpeg.next_scanline < jpeg.image_height) {
        JSAMPROW row = &pixels[3 * static_cast<std::size_t>(jpeg.next_scanline) *
                               static_cast<std::size_t>(world.width)];
        jpeg_write_scanlines(&jpeg, &row, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    ASSERT_EQ(std::fclose(file), 0) << path;
}

bool is_mark_green(const unsigned char* p)
{
    return p[1] >= 120 && p[0] <= 70 && p[2] <= 70;
}

// The middle of the green square nearest to pixel x, y of the map: the
// middle of the box around the strong green pixels within `reach`, which a
// dot and its label cover only inside, never at all four edges.
bool mark_near(const Picture& picture, double x, double y, int reach, double& mark_x,
               double& mark_y)
{
    int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
    for (int py = std::max(0, static_cast<int>(y) - reach);
         py < std::min(picture.height, static_cast<int>(y) + reach); ++py) {
        for (int px = std::max(0, static_cast<int>(x) - reach);
             px < std::min(picture.width, static_cast<int>(x) + reach); ++px) {
            if (!is_mark_green(picture.at(px, py)))
                continue;
            left = std::min(left, px);
            right = std::max(right, px);
            top = std::min(top, py);
            bottom = std::max(bottom, py);
        }
    }
    if (left > right)
        return false;
    mark_x = (left + right + 1) / 2.0;
    mark_y = (top + bottom + 1) / 2.0;
    return true;
}

struct WorldCase {
    const char* what;
    std::vector<std::string> options;   // IMAGE stands for the picture's path
    bool jpeg;
    std::vector<int> drawn;              // the cities on the map, by index
    std::string legend;
};

// The picture is 200 x 100 pixels over the world -50, -20 to 350, 280: two
// world units a pixel across and three down, so that a wrong stretch moves
// the marks.  A city stands at the world point of each mark.
TEST(MapBackground, EachDotStandsOnItsMarkOfTheImage)
{
    WorldPicture world{200, 100, {{20, 12}, {100, 50}, {180, 88}, {60, 80}, {150, 20}}};
    auto world_x = [](int u) { return -50 + 2 * u; };
    auto world_y = [](int v) { return -20 + 3 * v; };
    std::vector<City> cities;
    for (std::size_t i = 0; i < world.marks.size(); ++i)
        cities.push_back({static_cast<int>(i) * 7, "Mark" + std::to_string(i),
                          world_x(world.marks[i].first), world_y(world.marks[i].second)});
    const WorldCase cases[] = {
        {"a PNG stretched over its extent",
         {"--background", "IMAGE", "--extent", "-50,-20,350,280"}, false, {0, 1, 2, 3, 4},
         ">5 cities<"},
        {"a JPEG, the extent given with =",
         {"--background=IMAGE", "--extent=-50,-20,350,280"}, true, {0, 1, 2, 3, 4},
         ">Under the cities: a JPEG image of 200 x 100 pixels over X -50 to 350, Y -20 to 280<"},
        {"a region: that part of the world, larger, the rest left out",
         {"--background", "IMAGE", "--extent", "-50,-20,350,280", "--region", "0,0,300,200"},
         false, {1, 4},
         ">3 cities outside the region X 0 to 300, Y 0 to 200 left out<"},
    };
    for (const WorldCase& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace work;
        std::string image = work / (c.jpeg ? "world.jpg" : "world.png");
        if (c.jpeg)
            write_jpeg(image, world);
        else
            write_png(image, world);
        std::vector<std::string> options = c.options;
        for (std::string& option : options) {
            std::size_t at = option.find("IMAGE");
            if (at != std::string::npos)
                option.replace(at, 5, image);
        }
        Rendered rendered = render_in(work, cities, options);
        EXPECT_TRUE(contains(rendered.svg, c.legend)) << c.legend;
        EXPECT_TRUE(contains(rendered.svg, c.jpeg ? "href=\"data:image/jpeg;base64,/9j/"
                                                  : "href=\"data:image/png;base64,iVBORw0KGgo"));
        ASSERT_EQ(rendered.dots.size(), c.drawn.size());
        double first_gap = 0;
        for (int index : c.drawn) {
            SCOPED_TRACE(cities[static_cast<std::size_t>(index)].name);
            // The dot's own place on the rendered map is unknown here: the
            // mark under it tells.
            const Blob* dot = nullptr;
            double mark_x = 0, mark_y = 0;
            for (const Blob& blob : rendered.dots) {
                if (mark_near(rendered.picture, blob.x, blob.y, 40, mark_x, mark_y) &&
                    std::hypot(mark_x - blob.x, mark_y - blob.y) < 10 &&
                    (!dot || std::hypot(mark_x - blob.x, mark_y - blob.y) < first_gap)) {
                    dot = &blob;
                    first_gap = std::hypot(mark_x - blob.x, mark_y - blob.y);
                }
            }
            ASSERT_NE(dot, nullptr) << "no dot on a mark";
            ASSERT_TRUE(mark_near(rendered.picture, dot->x, dot->y, 40, mark_x, mark_y));
            EXPECT_NEAR(dot->x, mark_x, 1.5) << "the dot is off its mark across";
            EXPECT_NEAR(dot->y, mark_y, 1.5) << "the dot is off its mark down";
        }
        // The marks of the cities left out are not on the map either.
        int green = 0;
        for (int y = 0; y < rendered.picture.height; ++y)
            for (int x = 0; x < rendered.picture.width; ++x)
                green += is_mark_green(rendered.picture.at(x, y));
        EXPECT_GT(green, 0);
    }
}

TEST(MapBackground, EachDotIsWhereTheExtentPutsIt)
{
    // The same, from the numbers: the frame is the region, and a city at a
    // world point is at its pixel of the stretched image.
    Workspace work;
    WorldPicture world{160, 100, {{40, 30}, {120, 70}}};
    write_png(work / "world.png", world);
    std::vector<City> cities = {{1, "West", 40, 30}, {2, "East", 120, 70}};
    Rendered rendered = render_in(work, cities, {"--background", work / "world.png"});
    ASSERT_EQ(rendered.dots.size(), 2u);
    EXPECT_TRUE(contains(rendered.svg, ">Under the cities: a PNG image of 160 x 100 pixels "
                                       "over X 0 to 160, Y 0 to 100<"))
        << "without --extent, one world unit a pixel from 0, 0";
    for (const Blob& dot : rendered.dots) {
        double mark_x = 0, mark_y = 0;
        ASSERT_TRUE(mark_near(rendered.picture, dot.x, dot.y, 40, mark_x, mark_y));
        EXPECT_NEAR(dot.x, mark_x, 1.5);
        EXPECT_NEAR(dot.y, mark_y, 1.5);
    }
    Box frame = find_frame(rendered.picture);
    EXPECT_NEAR((frame.right - frame.left) / (frame.bottom - frame.top), 1.6, 0.01)
        << "the frame is the image's extent";
}

TEST(MapBackground, ABadImageOrBoxIsOneMessageAndStatusTwo)
{
    Workspace work;
    write_file(work.data_file(), data_file(towns));
    write_png(work / "world.png", WorldPicture{16, 8, {}});
    std::string png = read_file(work / "world.png");
    write_file(work / "world.gif", "GIF89a\x10\x00\x08\x00");
    write_file(work / "cut.png", png.substr(0, 20));
    write_file(work / "cut.jpg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10));
    write_file(work / "empty.png", "");
    std::string huge = png;
    huge.resize((8u << 20) + 1);
    write_file(work / "huge.png", huge);
    std::string wide = png;
    wide[16] = 0, wide[17] = 1, wide[18] = 0, wide[19] = 0;   // 65536 pixels wide
    write_file(work / "wide.png", wide);
    // An image that will not do is one line; a wrong box, as every wrong
    // argument, that line and the usage.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--background", "world.gif"}, "cityloc-map: world.gif: not a PNG or JPEG image\n"},
        {{"--background", "empty.png"}, "cityloc-map: empty.png: not a PNG or JPEG image\n"},
        {{"--background", "cut.png"}, "cityloc-map: cut.png: a PNG file without its header\n"},
        {{"--background", "cut.jpg"}, "cityloc-map: cut.jpg: a JPEG file without a frame header\n"},
        {{"--background", "huge.png"}, "cityloc-map: huge.png: larger than 8 MiB\n"},
        {{"--background", "wide.png"},
         "cityloc-map: wide.png: more than 16384 pixels on a side\n"},
        {{"--background", "none.png"}, "cityloc-map: none.png: No such file or directory\n"},
        {{"--background", "DAT"}, "cityloc-map: DAT: Is a directory\n"},
        {{"--background", "world.png", "--extent", "0,0,10"},
         "cityloc-map: --extent 0,0,10: four numbers X0,Y0,X1,Y1 wanted\n" + map_usage},
        {{"--background", "world.png", "--extent", "0,0,10,10,5"},
         "cityloc-map: --extent 0,0,10,10,5: four numbers X0,Y0,X1,Y1 wanted\n" + map_usage},
        {{"--background", "world.png", "--extent=10,0,0,10"},
         "cityloc-map: --extent 10,0,0,10: X0 < X1 and Y0 < Y1 wanted\n" + map_usage},
        {{"--region", "0,5,10,5"},
         "cityloc-map: --region 0,5,10,5: X0 < X1 and Y0 < Y1 wanted\n" + map_usage},
        {{"--region", "a,b,c,d"}, "cityloc-map: --region a,b,c,d: four numbers X0,Y0,X1,Y1 wanted\n" + map_usage},
        {{"--region", "0,0,nan,5"},
         "cityloc-map: --region 0,0,nan,5: four numbers X0,Y0,X1,Y1 wanted\n" + map_usage},
        {{"--region", "0, 0,5,5"},
         "cityloc-map: --region 0, 0,5,5: four numbers X0,Y0,X1,Y1 wanted\n" + map_usage},
        {{"--extent", "0,0,5,5"},
         "cityloc-map: --extent: it places a --background image\n" + map_usage},
        {{"--region"}, "cityloc-map: --region: needs a box X0,Y0,X1,Y1\n" + map_usage},
        {{"--background"}, "cityloc-map: --background: needs an image\n" + map_usage},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{CITYLOC_MAP_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.back());
        ProgramRun r = run(argv, work.path);
        EXPECT_TRUE(exited_with(r.ending, 2)) << describe(r.ending);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, c.err);
    }
}

// `bytes` in base64, six bits at a time, as RFC 4648 writes it.
std::string base64(const std::string& bytes)
{
    static const char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (unsigned char byte : bytes) {
        bits = (bits << 8 | byte) & 0xffffu;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += digits[bits >> count & 63];
        }
    }
    if (count > 0)
        out += digits[bits << (6 - count) & 63];
    while (out.size() % 4 != 0)
        out += '=';
    return out;
}

// An image whose header is whole but whose picture is cut short or damaged
// would be embedded and then shown as nothing at all by a browser: it is
// refused, as a file that is no image is.  A whole one, or one with bytes
// after its end, is taken and embedded byte for byte.
TEST(MapBackground, AnImageCutShortOrDamagedIsRefused)
{
    Workspace work;
    write_file(work.data_file(), data_file(towns));
    WorldPicture world{64, 32, {{10, 10}}};
    write_png(work / "whole.png", world);
    write_jpeg(work / "whole.jpg", world);
    std::string png = read_file(work / "whole.png");
    std::string jpeg = read_file(work / "whole.jpg");
    ASSERT_EQ(png.substr(png.size() - 8, 4), "IEND");
    ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xff\xd9");
    std::string bad_crc = png;
    bad_crc[bad_crc.size() - 20] ^= 0x40;   // inside the last IDAT chunk
    std::string no_idat = png.substr(0, 33) + png.substr(png.size() - 12);
    const struct {
        std::string name;
        std::string bytes;
        std::string err;   // empty: taken
    } cases[] = {
        {"whole.png", png, ""},
        {"whole.jpg", jpeg, ""},
        {"after-end.png", png + "trailing", ""},
        // Every length modulo three, for the base64's last group.
        {"one-more.png", png + "1", ""},
        {"two-more.png", png + "12", ""},
        {"three-more.png", png + "123", ""},
        {"after-end.jpg", jpeg + "trailing", ""},
        {"header-only.png", png.substr(0, 33), "a PNG file cut short or damaged"},
        {"half.png", png.substr(0, png.size() / 2), "a PNG file cut short or damaged"},
        {"no-end.png", png.substr(0, png.size() - 12), "a PNG file cut short or damaged"},
        {"bad-crc.png", bad_crc, "a PNG file cut short or damaged"},
        {"no-idat.png", no_idat, "a PNG file cut short or damaged"},
        {"half.jpg", jpeg.substr(0, jpeg.size() / 2), "a JPEG file cut short"},
        {"no-end.jpg", jpeg.substr(0, jpeg.size() - 2), "a JPEG file cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(work / c.name, c.bytes);
        ProgramRun r = run({CITYLOC_MAP_BINARY, "--background", c.name}, work.path);
        if (c.err.empty()) {
            EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending) << r.errors;
            std::string mime = c.name.ends_with(".png") ? "image/png" : "image/jpeg";
            EXPECT_NE(r.output.find("href=\"data:" + mime + ";base64," + base64(c.bytes) +
                                    "\""),
                      std::string::npos);
            continue;
        }
        EXPECT_TRUE(exited_with(r.ending, 2)) << describe(r.ending);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, "cityloc-map: " + c.name + ": " + c.err + "\n");
    }
}

// `png`, a whole PNG file, with its header declaring `width` x `height`
// pixels of `depth` bits and colour type `colour` instead, its checksum
// made right: only the size declared differs, not the file's.
std::string png_declaring(std::string png, uint32_t width, uint32_t height, int depth,
                          int colour)
{
    auto put32 = [&](std::size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    put32(16, width);
    put32(20, height);
    png[24] = static_cast<char>(depth);
    png[25] = static_cast<char>(colour);
    const auto* chunk = reinterpret_cast<const Bytef*>(png.data() + 12);
    put32(29, static_cast<uint32_t>(crc32(0, chunk, 17)));
    return png;
}

// The same for a JPEG file's start of frame: its precision and size.
std::string jpeg_declaring(std::string jpeg, uint16_t width, uint16_t height, int precision)
{
    std::size_t frame = jpeg.find("\xff\xc0");
    EXPECT_NE(frame, std::string::npos);
    jpeg[frame + 4] = static_cast<char>(precision);
    jpeg[frame + 5] = static_cast<char>(height >> 8), jpeg[frame + 6] = static_cast<char>(height);
    jpeg[frame + 7] = static_cast<char>(width >> 8), jpeg[frame + 8] = static_cast<char>(width);
    return jpeg;
}

// A small file may declare a picture that whatever shows the map would
// need gigabytes to decode: at most 256 MiB of pixels are taken, counted
// at 4 bytes a pixel, 8 for samples of more than 8 bits.
TEST(MapBackground, AnImageTooLargeOnceDecodedIsRefused)
{
    Workspace work;
    write_file(work.data_file(), data_file(towns));
    WorldPicture world{16, 8, {}};
    write_png(work / "small.png", world);
    write_jpeg(work / "small.jpg", world);
    std::string png = read_file(work / "small.png");
    std::string jpeg = read_file(work / "small.jpg");
    const std::string too_large = "more than 256 MiB of pixels once decoded";
    const struct {
        std::string name;
        std::string bytes;
        std::string legend;   // empty: refused
    } cases[] = {
        {"deep-rgba.png", png_declaring(png, 16384, 16384, 16, 6), ""},
        {"rgba.png", png_declaring(png, 16384, 16384, 8, 6), ""},
        {"grey.png", png_declaring(png, 16384, 16384, 1, 0), ""},
        {"edge.png", png_declaring(png, 8192, 8192, 8, 2), "PNG image of 8192 x 8192 pixels"},
        {"past-edge.png", png_declaring(png, 8192, 8193, 8, 2), ""},
        {"deep-edge.png", png_declaring(png, 8192, 4096, 16, 2),
         "PNG image of 8192 x 4096 pixels"},
        {"deep-past-edge.png", png_declaring(png, 4097, 8192, 16, 2), ""},
        {"large.jpg", jpeg_declaring(jpeg, 16384, 16384, 8), ""},
        {"edge.jpg", jpeg_declaring(jpeg, 16384, 4096, 8), "JPEG image of 16384 x 4096 pixels"},
        {"deep.jpg", jpeg_declaring(jpeg, 16384, 4096, 12), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(work / c.name, c.bytes);
        ProgramRun r = run({CITYLOC_MAP_BINARY, "--background", c.name}, work.path);
        if (!c.legend.empty()) {
            EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending) << r.errors;
            EXPECT_TRUE(contains(r.output, c.legend)) << c.legend;
            continue;
        }
        EXPECT_TRUE(exited_with(r.ending, 2)) << describe(r.ending);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, "cityloc-map: " + c.name + ": " + too_large + "\n");
    }
}

// The legend names the region's and the extent's sides as exactly as they
// were asked for: two sides that differ are never shown as one number.
TEST(MapBackground, TheLegendShowsTheBoxesSidesAsAsked)
{
    Workspace work;
    write_file(work.data_file(), data_file(towns));
    write_png(work / "world.png", WorldPicture{16, 8, {}});
    const struct {
        std::vector<std::string> args;
        std::string legend;
    } cases[] = {
        {{"--region", "0,0,300,200"}, "region X 0 to 300, Y 0 to 200 left out<"},
        {{"--region", "1e11,-1e11,1.0000000001e11,-99999999999.5"},
         "region X 100000000000 to 100000000010, Y -100000000000 to -99999999999.5 left out<"},
        {{"--region", "0.1,-0.25,0.3,1e-9"}, "region X 0.1 to 0.3, Y -0.25 to 1e-09 left out<"},
        {{"--region", "-1e12,-1e12,1e12,1e12"},
         "region X -1000000000000 to 1000000000000, Y -1000000000000 to 1000000000000 left out<"},
        {{"--background", "world.png", "--extent", "-2147483648.5,0,2147483647.25,3"},
         "pixels over X -2147483648.5 to 2147483647.25, Y 0 to 3<"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{CITYLOC_MAP_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.back());
        ProgramRun r = run(argv, work.path);
        EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending) << r.errors;
        EXPECT_TRUE(contains(r.output, c.legend)) << c.legend;
    }
}

// A file that is not a plain file is refused as it stands, without being
// opened for reading: a FIFO with no writer would hold the map for ever,
// and a device may never end.  A name with control bytes is shown escaped.
TEST(MapBackground, AFileThatIsNotPlainIsRefusedWithoutWaitingOnIt)
{
    Workspace work;
    write_file(work.data_file(), data_file(towns));
    ASSERT_EQ(mkfifo((work / "world.fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((work / "a\x1b[2Jb.png").c_str(), 0600), 0);
    const struct {
        std::string image;
        std::string err;
    } cases[] = {
        {"world.fifo", "cityloc-map: world.fifo: not a regular file\n"},
        {"a\x1b[2Jb.png", "cityloc-map: a\\x1b[2Jb.png: not a regular file\n"},
        {"/dev/zero", "cityloc-map: /dev/zero: not a regular file\n"},
        {"/dev/null", "cityloc-map: /dev/null: not a regular file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        ProgramRun r = run({CITYLOC_MAP_BINARY, "--background", c.image}, work.path);
        EXPECT_TRUE(exited_with(r.ending, 2)) << describe(r.ending);
        EXPECT_FALSE(r.ending.killed_at_deadline);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, c.err);
    }
}

// ------------------------------------------------------------------ page

TEST(MapPage, IsOnePageWithTheMapInlineAndEachRecordAsTheListingShowsIt)
{
    Workspace work;
    write_file(work.data_file(),
               table_image({{4, record_bytes({.name = "Fenwick", .overworld_x = 12,
                                              .overworld_y = -7, .exit_x = 1, .exit_y = 2,
                                              .start_x = 3, .start_y = 4,
                                              .datfile = "FENWICK.DAT"})},
                            {31, record_bytes({.name = "Oddly", .overworld_x = 200,
                                               .overworld_y = 90, .exit_x = -5,
                                               .exit_y = 6, .start_x = 70, .start_y = 8,
                                               .datfile = "ODD.DAT"})}}));
    ProgramRun page = run({CITYLOC_MAP_BINARY, "--html"}, work.path);
    ASSERT_TRUE(exited_with(page.ending, 0)) << describe(page.ending) << page.errors;
    EXPECT_EQ(page.errors, "");
    EXPECT_EQ(page.output.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_FALSE(contains(page.output, "<?xml")) << "the SVG inline, without its own prologue";
    EXPECT_TRUE(contains(page.output, "<svg xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_TRUE(contains(page.output, ">#4 Fenwick<"));
    EXPECT_TRUE(contains(page.output, "default-src 'none'")) << "the page may load nothing";
    for (const auto& [number, line] :
         {std::pair{4, listing_line(4, "Fenwick", 12, -7, 3, 4, 1, 2, "FENWICK.DAT")},
          std::pair{31, listing_line(31, "Oddly", 200, 90, 70, 8, -5, 6, "ODD.DAT")}}) {
        SCOPED_TRACE(number);
        std::string item = "data-record=\"" + std::to_string(number) + "\"";
        std::size_t at = page.output.find(item);
        ASSERT_NE(at, std::string::npos);
        std::size_t text = page.output.find('>', at) + 1;
        std::size_t end = page.output.find("</li>", text);
        EXPECT_EQ(page.output.substr(text, end - text) + "\n", line);
    }
}

// ---------------------------------------------------------- command line

TEST(MapCommandLine, OptionsAndErrors)
{
    ScratchDir scratch;
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--help"}, 0, map_usage, ""},   // the help: its start
        {{"-h"}, 0, map_usage, ""},
        {{"--version"}, 0, "cityloc-map " CITYLOC_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "cityloc-map: --bogus: unknown option\n" + map_usage},
        {{"-x", "file"}, 2, "", "cityloc-map: -x: unknown option\n" + map_usage},
        {{"one", "two"}, 2, "", "cityloc-map: two: too many arguments\n" + map_usage},
        {{"missing.dat"}, 1, "", "cityloc-map: missing.dat: No such file or directory\n"},
        {{"."}, 1, "", "cityloc-map: .: Is a directory\n"},
        {{"/dev/null"}, 1, "", "cityloc-map: /dev/null: not a regular file\n"},
        {{}, 1, "", "cityloc-map: DAT/CITYLOC.DAT: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{CITYLOC_MAP_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.empty() ? std::string("no arguments") : c.args[0]);
        ProgramRun r = run(argv, scratch.path);
        EXPECT_TRUE(exited_with(r.ending, c.status)) << describe(r.ending);
        bool help = c.args.size() == 1 && (c.args[0] == "--help" || c.args[0] == "-h");
        EXPECT_EQ(help ? r.output.substr(0, map_usage.size()) : r.output, c.out);
        EXPECT_EQ(r.errors, c.err);
    }
}

// A box so small that 800 pixels over it make a scale beyond any number
// (or that puts a point of the world there) is refused in one line: the
// map would otherwise say "inf" and "nan" where its sizes go.  A box small
// but still within reach is drawn, every number in it a number.
TEST(MapCommandLine, ARegionTooSmallToScaleIsRefused)
{
    Workspace work;
    write_png(work / "world.png", WorldPicture{16, 8, {}});
    const struct {
        std::vector<std::string> args;
        bool drawn;
    } cases[] = {
        {{"--region", "0,0,1e-306,1e-306"}, false},
        {{"--region", "0,0,1e-300,1e-300"}, false},
        {{"--region=-1e-300,-2e-300,1e-300,2e-300"}, false},
        {{"--background", "world.png", "--extent", "-1e12,-1e12,1e12,1e12", "--region",
          "0,0,1e-299,1e-299"},
         false},
        {{"--region", "0,0,1e-280,1e-280"}, true},
        {{"--region", "0,0,1e-306,1"}, true},
        {{"--background", "world.png", "--extent", "-1e12,-1e12,1e12,1e12", "--region",
          "0,0,1e-280,1e-280"},
         true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{CITYLOC_MAP_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.back());
        if (c.drawn) {
            Rendered rendered = render_in(work, {{0, "Origin", 0, 0}}, c.args);
            EXPECT_FALSE(contains(rendered.svg, "inf")) << "a size beyond any number";
            EXPECT_FALSE(contains(rendered.svg, "nan")) << "a size that is no number";
            continue;
        }
        write_file(work.data_file(), data_file({{0, "Origin", 0, 0}}));
        ProgramRun r = run(argv, work.path);
        EXPECT_TRUE(exited_with(r.ending, 2)) << describe(r.ending);
        EXPECT_EQ(r.output, "");
        std::string box = c.args.back().starts_with("--region=") ? c.args.back().substr(9)
                                                                 : c.args.back();
        EXPECT_EQ(r.errors, "cityloc-map: --region " + box + ": too small a box to draw\n");
    }
}

// Given twice, an option would silently lose one of its values (which
// region did the person mean?): it is refused, with nothing drawn, even
// when both values are the same or the second one is wrong.  -C may come
// again, each entered in turn.
TEST(MapCommandLine, AnOptionGivenTwiceIsRefused)
{
    Workspace work;
    write_file(work.data_file(), data_file(towns));
    write_png(work / "world.png", WorldPicture{16, 8, {}});
    const struct {
        std::vector<std::string> args;
        std::string err;   // empty: taken
    } cases[] = {
        {{"--region", "0,0,5,5", "--region", "0,0,9,9"},
         "cityloc-map: --region 0,0,9,9: given more than once\n" + map_usage},
        {{"--region=0,0,5,5", "--region=0,0,5,5"},
         "cityloc-map: --region 0,0,5,5: given more than once\n" + map_usage},
        {{"--background", "world.png", "--background", "other.png"},
         "cityloc-map: --background other.png: given more than once\n" + map_usage},
        {{"--background", "world.png", "--extent", "0,0,5,5", "--extent", "1,1,0,0"},
         "cityloc-map: --extent 1,1,0,0: given more than once\n" + map_usage},
        {{"--html", "--html"}, "cityloc-map: --html: given more than once\n" + map_usage},
        {{"--html", "--region", "0,0,5,5"}, ""},
        {{"-C", ".", "-C", "."}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{CITYLOC_MAP_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.back());
        ProgramRun r = run(argv, work.path);
        if (c.err.empty()) {
            EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending) << r.errors;
            EXPECT_TRUE(contains(r.output, "</svg>"));
            continue;
        }
        EXPECT_TRUE(exited_with(r.ending, 2)) << describe(r.ending);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, c.err);
    }
}

TEST(MapCommandLine, ReadsTheDefaultFileAndAFileAfterDashDash)
{
    Workspace work;
    write_file(work.data_file(), data_file({{0, "Home", 1, 2}}));
    write_file(work / "-odd.dat", data_file({{0, "Dashed", 1, 2}}));
    ProgramRun plain = run({CITYLOC_MAP_BINARY}, work.path);
    EXPECT_TRUE(exited_with(plain.ending, 0)) << describe(plain.ending) << plain.errors;
    EXPECT_TRUE(contains(plain.output, ">#0 Home<"));
    EXPECT_TRUE(contains(plain.output, ">DAT/CITYLOC.DAT<")) << "the title names the file";
    ProgramRun dashed = run({CITYLOC_MAP_BINARY, "--", "-odd.dat"}, work.path);
    EXPECT_TRUE(exited_with(dashed.ending, 0)) << describe(dashed.ending) << dashed.errors;
    EXPECT_TRUE(contains(dashed.output, ">#0 Dashed<"));
}

// ---------------------------------------------------------------- output

const std::string terminal_refused =
    "cityloc-map: standard output is a terminal; give -o OUTPUT, or redirect it with > "
    "OUTPUT\n";

// cityloc-map with `args` on a pseudo-terminal, which is its standard
// input, output and error.
ChildProcess map_on_terminal(const std::string& dir, const std::vector<std::string>& args)
{
    return ChildProcess(Launch{.program = CITYLOC_MAP_BINARY, .args = args, .dir = dir,
                               .wiring = Wiring::pty});
}

// A map written to a terminal would be pages of SVG for nobody: as gzip
// does, the map refuses the terminal in one line that says what to do
// instead, and -o writes it into a file there as well.  A wrong argument
// and the help are answered first, as everywhere.
TEST(MapOutput, ATerminalIsRefusedAndMinusOWritesTheFileInstead)
{
    Workspace work;
    write_file(work.data_file(), data_file(towns));
    ProgramRun piped = run({CITYLOC_MAP_BINARY}, work.path);
    ProgramRun piped_page = run({CITYLOC_MAP_BINARY, "--html"}, work.path);
    ASSERT_TRUE(exited_with(piped.ending, 0)) << describe(piped.ending) << piped.errors;
    const struct {
        std::vector<std::string> args;
        int status;
        std::string shown;       // on the terminal; for the help, its start
        std::string file;        // what map.svg holds afterwards, if any
    } cases[] = {
        {{}, 2, on_terminal(terminal_refused), ""},
        {{"--html", "DAT/CITYLOC.DAT"}, 2, on_terminal(terminal_refused), ""},
        {{"-o", "map.svg"}, 0, "", piped.output},
        {{"--output=map.svg", "--html"}, 0, "", piped_page.output},
        {{"--html", "--output", "map.svg"}, 0, "", piped_page.output},
        {{"--help"}, 0, on_terminal(map_usage), ""},
        {{"--bogus"}, 2, on_terminal("cityloc-map: --bogus: unknown option\n" + map_usage), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("no arguments") : c.args[0]);
        std::remove((work / "map.svg").c_str());
        ChildProcess child = map_on_terminal(work.path, c.args);
        Ending ending = child.wait_end(20000);
        EXPECT_TRUE(exited_with(ending, c.status)) << describe(ending);
        bool help = c.args.size() == 1 && c.args[0] == "--help";
        EXPECT_EQ(help ? child.output.substr(0, c.shown.size()) : child.output, c.shown);
        EXPECT_EQ(read_file(work / "map.svg"), c.file);
    }
}

// -o replaces the file as every save of these programs does: whole once
// the map is complete, keeping its mode and a link to it a link, nothing
// left beside it; and a map that fails before it is drawn leaves the file
// as it was.
TEST(MapOutput, MinusOReplacesTheFileWholeAsASaveDoes)
{
    Workspace work;
    write_file(work.data_file(), data_file(towns));
    ProgramRun piped = run({CITYLOC_MAP_BINARY}, work.path);
    ASSERT_TRUE(exited_with(piped.ending, 0)) << describe(piped.ending) << piped.errors;
    ASSERT_EQ(mkdir((work / "maps").c_str(), 0755), 0);
    write_file(work / "maps/CITYLOC.DAT", data_file(towns));
    ProgramRun piped_below = run({CITYLOC_MAP_BINARY, "-C", "maps", "CITYLOC.DAT"}, work.path);
    write_file(work / "world.gif", "GIF89a");
    const std::string old_map = "an old map\n";
    const struct {
        std::string what;
        std::vector<std::string> args;
        int status;
        std::string errors;
        std::string file;   // what `target` holds afterwards
        std::string target = "map.svg";
    } cases[] = {
        {"an old map replaced", {"-o", "map.svg"}, 0, "", piped.output},
        {"through a link", {"-o", "link.svg"}, 0, "", piped.output},
        {"below -C", {"-C", "maps", "-o", "map.svg", "CITYLOC.DAT"}, 0, "", piped_below.output,
         "maps/map.svg"},
        {"no data file", {"-o", "map.svg", "missing.dat"}, 1,
         "cityloc-map: missing.dat: No such file or directory\n", old_map},
        {"no image", {"-o", "map.svg", "--background", "world.gif"}, 2,
         "cityloc-map: world.gif: not a PNG or JPEG image\n", old_map},
        {"no folder", {"-o", "gone/map.svg"}, 1,
         "cityloc-map: gone/map.svg: No such file or directory\n", old_map},
        {"twice", {"-o", "map.svg", "-o", "other.svg"}, 2,
         "cityloc-map: -o other.svg: given more than once\n" + map_usage, old_map},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(work / c.target, old_map);
        ASSERT_EQ(chmod((work / c.target).c_str(), 0640), 0);
        std::remove((work / "link.svg").c_str());
        ASSERT_EQ(symlink("map.svg", (work / "link.svg").c_str()), 0);
        std::vector<std::string> argv{CITYLOC_MAP_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProgramRun r = run(argv, work.path);
        EXPECT_TRUE(exited_with(r.ending, c.status)) << describe(r.ending);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(read_file(work / c.target), c.file);
        struct stat status {};
        ASSERT_EQ(stat((work / c.target).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        ASSERT_EQ(lstat((work / "link.svg").c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        EXPECT_EQ(names_in(work.path),
                  (std::vector<std::string>{"DAT", "link.svg", "map.svg", "maps", "world.gif"}));
    }
}

// An OUTPUT that names a file as a folder, or a folder, is refused with
// the reason for that, and nothing is written anywhere.
TEST(MapOutput, AFileNamedAsAFolderIsRefusedAsNotADirectory)
{
    Workspace work;
    write_file(work.data_file(), data_file(towns));
    write_file(work / "map.svg", "an old map\n");
    const struct {
        std::string output;
        std::string errors;
    } cases[] = {
        {"map.svg/", "cityloc-map: map.svg/: Not a directory\n"},
        {"map.svg/new.svg", "cityloc-map: map.svg/new.svg: Not a directory\n"},
        {"DAT/", "cityloc-map: DAT/: Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ProgramRun r = run({CITYLOC_MAP_BINARY, "-o", c.output}, work.path);
        EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(read_file(work / "map.svg"), "an old map\n");
        EXPECT_EQ(names_in(work.path), (std::vector<std::string>{"DAT", "map.svg"}));
        EXPECT_EQ(names_in(work / "DAT"), (std::vector<std::string>{"CITYLOC.DAT"}));
    }
}

// -o naming the very file the map is drawn from, by any of its names,
// would put the map in the table's place: the table would be lost, and the
// picture under it too.
TEST(MapOutput, MinusOIsRefusedForTheDataFileAndTheImageByAnyName)
{
    Workspace work;
    const std::string table = data_file(towns);
    write_file(work.data_file(), table);
    write_png(work / "world.png", WorldPicture{16, 8, {}});
    const std::string png = read_file(work / "world.png");
    ASSERT_EQ(symlink("DAT/CITYLOC.DAT", (work / "table.link").c_str()), 0);
    ASSERT_EQ(link(work.data_file().c_str(), (work / "table.hard").c_str()), 0);
    ASSERT_EQ(symlink("world.png", (work / "world.link").c_str()), 0);
    const struct {
        std::string what;
        std::vector<std::string> args;
        std::string errors;
    } cases[] = {
        {"the data file", {"-o", "DAT/CITYLOC.DAT"},
         "cityloc-map: DAT/CITYLOC.DAT: is the data file DAT/CITYLOC.DAT; the map would "
         "replace it\n"},
        {"another path to it", {"-o", "./DAT/../DAT/CITYLOC.DAT", "DAT/CITYLOC.DAT"},
         "cityloc-map: ./DAT/../DAT/CITYLOC.DAT: is the data file DAT/CITYLOC.DAT; the map "
         "would replace it\n"},
        {"a link to it", {"-o", "table.link"},
         "cityloc-map: table.link: is the data file DAT/CITYLOC.DAT; the map would replace "
         "it\n"},
        {"a hard link to it", {"--html", "-o", "table.hard"},
         "cityloc-map: table.hard: is the data file DAT/CITYLOC.DAT; the map would replace "
         "it\n"},
        {"below -C", {"-C", "DAT", "-o", "CITYLOC.DAT", "CITYLOC.DAT"},
         "cityloc-map: CITYLOC.DAT: is the data file CITYLOC.DAT; the map would replace it\n"},
        {"the background", {"-o", "world.link", "--background", "world.png"},
         "cityloc-map: world.link: is the background image world.png; the map would replace "
         "it\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv{CITYLOC_MAP_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProgramRun r = run(argv, work.path);
        EXPECT_TRUE(exited_with(r.ending, 2)) << describe(r.ending);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_TRUE(read_file(work.data_file()) == table) << "the table kept";
        EXPECT_TRUE(read_file(work / "world.png") == png) << "the picture kept";
    }
    // A file of the same content is another file.
    write_file(work / "copy.dat", table);
    ProgramRun r = run({CITYLOC_MAP_BINARY, "-o", "copy.dat"}, work.path);
    ASSERT_TRUE(exited_with(run({CITYLOC_MAP_BINARY, "-o", "map.svg"}, work.path).ending, 0));
    EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending) << r.errors;
    EXPECT_TRUE(read_file(work / "copy.dat") == read_file(work / "map.svg"))
        << "the map in the copy's place";
}

TEST(MapCommandLine, AFullDiskIsAnError)
{
    Workspace work;
    write_file(work.data_file(), data_file(towns));
    for (const char* option : {"", "--help", "--version"}) {
        SCOPED_TRACE(*option ? option : "the map");
        std::vector<std::string> argv{CITYLOC_MAP_BINARY};
        if (*option)
            argv.emplace_back(option);
        ProgramRun r = run(argv, work.path, "/dev/full");
        EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
        EXPECT_EQ(r.errors, "cityloc-map: standard output: No space left on device\n");
    }
}

}  // namespace
