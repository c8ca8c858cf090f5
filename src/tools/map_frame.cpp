/*
 * Fits a world box into the largest plot allowed and prints its grid, tick marks and tick values
 * as SVG. frame_for() works out one scale, one tick step and the side margins, and keeps them in a
 * Frame that the drawing functions only read. pixel_x() and pixel_y() turn world coordinates into
 * picture ones through that Frame, so it must be complete before they are called. The grid and the
 * axes walk the same ticks, which keeps each grid line in line with its mark and value.
 */
#include "map_frame.hpp"

#include "map_labels.hpp"
#include "map_output.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double tick_font_size = 11;
const char* const grid_colour = "#e4e4e4";
const char* const axis_colour = "#333333";

// The smallest of 1, 2, 5, 10, 20, 50, ... that is at least `least`.
int64_t round_step(double least)
{
    // Tries 1, 2, 5, then 10, 20, 50 and so on: a least of 3.2 gives 5, and 60 gives 100. A least
    // of 1 or below gives 1, so ticks stay on whole numbers.
    for (int64_t decade = 1;; decade *= 10) {
        for (int64_t digit : {1, 2, 5}) {
            if (static_cast<double>(digit * decade) >= least)
                return digit * decade;
        }
    }
}

// Counts the characters of the value rounded to a whole number, a minus sign included: -120 counts
// as 4.
std::size_t digit_count(double value)
{
    char text[32];
    return static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.0f", value));
}

// Ticks as close as their values allow: the widest value and some room
// between neighbours.
int64_t tick_step_for(const Frame& frame)
{
    // Needs the frame's box sides and scale already set. One step serves both axes, so the longest
    // of the four sides decides it.
    std::size_t longest = std::max({digit_count(frame.low_x), digit_count(frame.high_x),
                                    digit_count(frame.low_y), digit_count(frame.high_y)});
    double gap = std::max(40.0, text_width(longest, tick_font_size) + 12);
    // The gap is in pixels and the step in world units: a gap of 40 at a scale of 0.5 asks for at
    // least 80, which becomes 100.
    return round_step(gap / frame.scale);
}

// The first multiple of `step` at or above `value`.
int64_t first_tick(double value, int64_t step)
{
    // Rounds towards the larger value for negatives too: from -12 with a step of 5, ceil(-2.4) is
    // -2 and the first tick is -10.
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
    return text_width(static_cast<std::size_t>(length), tick_font_size);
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
    // Ticks come in rising order, so the width left here is that of the rightmost value.
    for_each_tick(frame.low_x, frame.high_x, frame.tick_step,
                  [&](int64_t x) { last_x = tick_value_width(x); });
    frame.left = std::max(left_room, std::ceil(widest_y + 8 + 4));
    frame.right_room = std::max(right_room, std::ceil(last_x / 2 + 4));
}

void print_line(double x1, double y1, double x2, double y2, const char* colour)
{
    out_format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\"/>\n", x1,
                y1, x2, y2, colour);
}

void print_tick_value(double x, double y, const char* anchor, int64_t value)
{
    out_format("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"%s\">%lld</text>\n", x, y, anchor,
                static_cast<long long>(value));
}

double scale_of(const WorldBox& box)
{
    return std::min(plot_max_width / (box.right - box.left),
                    plot_max_height / (box.bottom - box.top));
}

}  // namespace

// Two coordinates within the limit on either side of zero differ by at most twice the limit, so a
// finite result here keeps the products in pixel_x() and pixel_y() finite.
bool box_can_be_scaled(const WorldBox& box)
{
    return std::isfinite(scale_of(box) * 2 * coordinate_limit);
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
    // The smaller ratio lets both sides fit and keeps the box's proportions.
    frame.scale = std::min(plot_max_width / width, plot_max_height / height);
    frame.plot_width = width * frame.scale;
    frame.plot_height = height * frame.scale;
    // The order matters: the step is derived from the scale, and the margins from the values at
    // that step.
    frame.tick_step = tick_step_for(frame);
    set_tick_room(frame);
    return frame;
}

double pixel_x(const Frame& frame, double x)
{
    return frame.left + (x - frame.low_x) * frame.scale;
}

double pixel_y(const Frame& frame, double y)
{
    // No flip is needed, as y grows downwards both in the world and in SVG.
    return top_room + (y - frame.low_y) * frame.scale;
}

void print_grid(const Frame& frame)
{
    double left = frame.left, top = top_room;
    double right = left + frame.plot_width, bottom = top + frame.plot_height;
    out_format("<g id=\"grid\">\n");
    for_each_tick(frame.low_x, frame.high_x, frame.tick_step, [&](int64_t x) {
        double px = pixel_x(frame, static_cast<double>(x));
        print_line(px, top, px, bottom, grid_colour);
    });
    for_each_tick(frame.low_y, frame.high_y, frame.tick_step, [&](int64_t y) {
        double py = pixel_y(frame, static_cast<double>(y));
        print_line(left, py, right, py, grid_colour);
    });
    out_format("</g>\n");
}

void print_axes(const Frame& frame)
{
    double left = frame.left, top = top_room;
    double bottom = top + frame.plot_height;
    out_format("<g id=\"axes\" font-size=\"%g\" fill=\"%s\">\n", tick_font_size, axis_colour);
    for_each_tick(frame.low_x, frame.high_x, frame.tick_step, [&](int64_t x) {
        double px = pixel_x(frame, static_cast<double>(x));
        print_line(px, bottom, px, bottom + 5, axis_colour);
        print_tick_value(px, bottom + 20, "middle", x);
    });
    for_each_tick(frame.low_y, frame.high_y, frame.tick_step, [&](int64_t y) {
        double py = pixel_y(frame, static_cast<double>(y));
        print_line(left - 5, py, left, py, axis_colour);
        // The text's y is its baseline, so 4 px down roughly centres the digits on the mark.
        print_tick_value(left - 8, py + 4, "end", y);
    });
    // Without a fill, the frame leaves the grid and any background drawn before it visible.
    out_format("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"none\" "
                "stroke=\"%s\"/>\n",
                left, top, frame.plot_width, frame.plot_height, axis_colour);
    out_format("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">X</text>\n",
                left + frame.plot_width / 2, bottom + 36);
    out_format("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\">Y</text>\n", left - 8,
                top - 16);
    out_format("</g>\n");
}
