// cityloc-map, the real binary on real files, looked at as a person would:
// its SVG read by an XML parser and rendered to PNG by rsvg-convert, and the
// red dots found in the pixels where the cities' coordinates put them.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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

// cityloc-map on a data file of `cities`, its SVG checked by xmllint and
// rendered by rsvg-convert.
Rendered render(const std::vector<City>& cities)
{
    Workspace work;
    write_file(work.data_file(), data_file(cities));
    Rendered rendered;
    ProgramRun map = run({CITYLOC_MAP_BINARY}, work.path, work / "map.svg");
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
