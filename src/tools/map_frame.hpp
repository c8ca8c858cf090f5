// The map's frame: the box of the world it shows, how that box is scaled
// to pixels, and the ticks along its sides; and the drawing of the grid,
// the ticks with their values, the frame and the axes' names.
//
// The world box is scaled to fit plot_max_width x plot_max_height pixels,
// one scale on both axes, so that distances look as they are, and framed
// by room for the title above and the tick values on the left and below.
// X grows to the right and Y downwards, as on a screen and in SVG.
#pragma once

#include <cstdint>

/// A box of the world: X0,Y0 at its top left, X1,Y1 at its bottom right.
struct WorldBox {
    double left;
    double top;
    double right;
    double bottom;
};

/// The largest coordinate a box of the world may have: beyond any int32
/// coordinate by far, and small enough that no sum of two loses a unit.
constexpr double coordinate_limit = 1e12;

/// The most pixels the world box is scaled to.
constexpr double plot_max_width = 800;
constexpr double plot_max_height = 600;
/// Room left of the frame for the y tick values, at the least, and right
/// of it for half the last x tick value, at the least.
constexpr double left_room = 90;
constexpr double right_room = 30;
/// Room above the frame: the title, then the Y axis name.
constexpr double top_room = 50;

/// The world box and how it maps to pixels.  World values are doubles,
/// which hold every int32 coordinate and every difference of two exactly;
/// the extent of the widest coordinates does not fit 32 bits.
struct Frame {
    double low_x, high_x;   ///< the world box
    double low_y, high_y;
    int64_t tick_step;      ///< world units between ticks, on both axes
    double scale;           ///< pixels per world unit, on both axes
    double plot_width, plot_height;
    double left;            ///< the frame's left side: room for the y tick values
    double right_room;      ///< beyond its right side: for half the last x tick value
};

/// True when `box` (sides in order, within coordinate_limit) can be
/// scaled to the picture: its scale is a finite number, and so is the
/// pixel of every point within coordinate_limit, such as a background's
/// corner far outside it.
bool box_can_be_scaled(const WorldBox& box);

/// The frame of `box`, which can be scaled.
Frame frame_for(const WorldBox& box);

/// Where the world's `x` and `y` are in the picture.
double pixel_x(const Frame& frame, double x);
double pixel_y(const Frame& frame, double y);

/// Prints the grid lines at the ticks, as SVG, on the map's output.
void print_grid(const Frame& frame);

/// Prints the ticks and their values, the frame and the axes' names, as
/// SVG.  Tick values stand outside the frame, where no city label goes.
void print_axes(const Frame& frame);
