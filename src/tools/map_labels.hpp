// Where the map's labels go: beside their dots where there is room, never
// over another label or another city's dot.
//
// Widths come from counting characters, with no font library: every text of
// the map is set in a monospace font, and each character is taken to be a
// little wider than the widest of the fonts named, so that an estimate is
// never smaller than what a browser or rsvg-convert draws.
#pragma once

#include <cstddef>

/// The fonts every text of the map is set in, for the SVG's font-family:
/// all of them monospace, with an advance of 0.600 to 0.602 of the size.
constexpr const char* map_font_family = "DejaVu Sans Mono, Liberation Mono, monospace";

/// The advance of one character, as a share of the font size, assumed for
/// every character: above the fonts' 0.602 with room to spare.
constexpr double char_width_ratio = 0.64;
/// How far a text reaches above and below its baseline, as shares of the
/// font size: DejaVu Sans Mono's box is 0.928 above and 0.236 below.
constexpr double ascent_ratio = 0.95;
constexpr double descent_ratio = 0.30;

/// The size of the city labels, and of the record numbers that stand for
/// a label moved to the key, in pixels.
constexpr double label_font_size = 12;
constexpr double number_font_size = 10;
/// A dot's radius, and how far from its centre its white outline reaches.
constexpr double dot_radius = 4.5;
constexpr double dot_reach = 5.5;

/// The rest of the rules of placing, which the web page follows too when
/// it places the labels again for a view zoomed in (map_page.hpp).
/// Room kept free around a label, so that the white outline drawn around
/// its letters does not touch its neighbour's.
constexpr double label_padding = 1.5;
/// From a dot's centre to its label beside it, straight right or left, and
/// to the corner of a label above or below a side.
constexpr double side_gap = 7;
constexpr double corner_gap = 4.5;
constexpr double above_gap = 6;
/// How far a leader reaches, in rings around the dot, and in how many
/// directions it is tried on each ring.
constexpr double leader_lengths[] = {22, 34, 48, 64, 84, 110, 140};
constexpr int leader_directions = 24;
/// A dot with this many free places is not crowded: counting on would only
/// cost time, most of all among the many places at the end of a leader.
constexpr int free_enough = 8;

/// A box of the picture, in pixels, y growing downwards.
struct PixelBox {
    double left;
    double top;
    double right;
    double bottom;
};

/// The box a text of `characters` characters at `font_size` fills when it
/// starts at `x` on `baseline`, as the estimate above takes it.
PixelBox text_box(double x, double baseline, std::size_t characters, double font_size);

/// How wide a text of `characters` characters at `font_size` is taken to
/// be: the one estimate of a width on the map.
double text_width(std::size_t characters, double font_size);

/// True when the two boxes share more than an edge.
bool boxes_overlap(const PixelBox& a, const PixelBox& b);

/// How a city's spot is labelled.
enum class LabelKind {
    beside,     ///< its whole label beside the dot
    number,     ///< only its record number beside the dot; listed in the key
    leader,     ///< its record number a little away, a thin line to the dot; in the key
    key_only,   ///< no room for even that: listed in the key alone
};

/// One dot to label: its place and the lengths of its two texts.
struct LabelRequest {
    double dot_x;
    double dot_y;
    std::size_t full_length;     ///< "#4 Fenwick, #9 Fenwick Mill"
    std::size_t number_length;   ///< "#4+1"
};

/// Where a dot's label went.  For `beside`, `number` and `leader` the text
/// starts at text_x on the baseline text_y and fills `box`; a leader runs
/// from leader_x1, leader_y1 at the dot to leader_x2, leader_y2 at the text.
struct LabelPlace {
    LabelKind kind;
    PixelBox box;
    double text_x;
    double text_y;
    double leader_x1;
    double leader_y1;
    double leader_x2;
    double leader_y2;
};

/// The most dots place_labels() takes.
constexpr int max_labels = 100;

/// Places the labels of `count` dots (at most max_labels) inside `bounds`,
/// into `places`.  Each dot's label is tried in eight places around it, in
/// the order a cartographer prefers (right, upper right, lower right, left,
/// upper left, lower left, above, below), and the dot with the fewest free
/// places left is served first, so that a crowded dot is not shut out by
/// a free one.  A whole label that finds no place falls back to the record
/// number beside the dot, then to the number at the end of a leader line,
/// then to the key alone.  No label overlaps another, a leader or a dot
/// other than its own.
void place_labels(const LabelRequest* requests, int count, const PixelBox& bounds,
                  LabelPlace* places);
