#include "map_labels.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr double pi = 3.14159265358979323846;

double text_height(double font_size)
{
    return (ascent_ratio + descent_ratio) * font_size;
}

PixelBox padded(const PixelBox& box)
{
    return {box.left - label_padding, box.top - label_padding, box.right + label_padding,
            box.bottom + label_padding};
}

bool inside(const PixelBox& box, const PixelBox& bounds)
{
    return box.left >= bounds.left && box.top >= bounds.top && box.right <= bounds.right &&
           box.bottom <= bounds.bottom;
}

PixelBox dot_box(const LabelRequest& dot)
{
    return {dot.dot_x - dot_reach, dot.dot_y - dot_reach, dot.dot_x + dot_reach,
            dot.dot_y + dot_reach};
}

// Whether the segment from x1, y1 to x2, y2 passes through the inside of
// the box: the part of it left after cutting it at each of the box's four
// sides (Liang and Barsky) is not empty.
bool segment_touches(double x1, double y1, double x2, double y2, const PixelBox& box)
{
    double dx = x2 - x1, dy = y2 - y1;
    double enter = 0, leave = 1;
    // Each side as p * t <= q: the segment's parameter t on the inner side.
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {x1 - box.left, box.right - x1, y1 - box.top, box.bottom - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] <= 0)
                return false;   // along a side or outside it
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
    }
    return enter < leave;
}

// A text of `width` by `height` whose box has its corner or side at the
// point `x`, `y`: `horizontal` and `vertical` are -1 (the box ends there),
// 0 (the box is centred there) or 1 (the box starts there).
LabelPlace text_at(double x, double y, int horizontal, int vertical, double width,
                   double height, double font_size)
{
    double left = horizontal > 0 ? x : horizontal < 0 ? x - width : x - width / 2;
    double top = vertical > 0 ? y : vertical < 0 ? y - height : y - height / 2;
    LabelPlace place{};
    place.box = {left, top, left + width, top + height};
    place.text_x = left;
    place.text_y = top + ascent_ratio * font_size;
    return place;
}

constexpr int beside_places = 8;

// Place `which` of the eight beside a dot, in the order of preference.
LabelPlace beside_place(const LabelRequest& dot, std::size_t characters, double font_size,
                        int which)
{
    double width = text_width(characters, font_size);
    double height = text_height(font_size);
    double x = dot.dot_x, y = dot.dot_y;
    switch (which) {
    case 0: return text_at(x + side_gap, y, 1, 0, width, height, font_size);
    case 1: return text_at(x + corner_gap, y - corner_gap, 1, -1, width, height, font_size);
    case 2: return text_at(x + corner_gap, y + corner_gap, 1, 1, width, height, font_size);
    case 3: return text_at(x - side_gap, y, -1, 0, width, height, font_size);
    case 4: return text_at(x - corner_gap, y - corner_gap, -1, -1, width, height, font_size);
    case 5: return text_at(x - corner_gap, y + corner_gap, -1, 1, width, height, font_size);
    case 6: return text_at(x, y - above_gap, 0, -1, width, height, font_size);
    default: return text_at(x, y + above_gap, 0, 1, width, height, font_size);
    }
}

constexpr int leader_places = static_cast<int>(std::size(leader_lengths)) * leader_directions;

// Place `which` of the ones at the end of a leader: the nearest ring first,
// and on each ring right first, then round.
LabelPlace leader_place(const LabelRequest& dot, std::size_t characters, double font_size,
                        int which)
{
    double length = leader_lengths[which / leader_directions];
    int step = which % leader_directions;
    // 0, +1, -1, +2, -2, ...: sideways from the right before going round.
    int turn = (step + 1) / 2 * (step % 2 == 1 ? 1 : -1);
    double angle = 2 * pi * turn / leader_directions;
    double dx = std::cos(angle), dy = std::sin(angle);
    double end_x = dot.dot_x + length * dx, end_y = dot.dot_y + length * dy;
    int horizontal = dx > 0.3 ? 1 : dx < -0.3 ? -1 : 0;
    int vertical = dy > 0.3 ? 1 : dy < -0.3 ? -1 : 0;
    LabelPlace place = text_at(end_x, end_y, horizontal, vertical,
                               text_width(characters, font_size), text_height(font_size),
                               font_size);
    place.leader_x1 = dot.dot_x + dot_reach * dx;
    place.leader_y1 = dot.dot_y + dot_reach * dy;
    place.leader_x2 = end_x;
    place.leader_y2 = end_y;
    return place;
}

struct Placer {
    const LabelRequest* dots;
    int count;
    PixelBox bounds;
    LabelPlace* places;
    bool placed[max_labels];
};

bool is_drawn(LabelKind kind)
{
    return kind != LabelKind::key_only;
}

// Whether `place` for dot `own` stays inside the map and clear of every
// other dot, every label placed so far and every leader.
bool is_free(const Placer& placer, int own, const LabelPlace& place, bool with_leader)
{
    PixelBox box = padded(place.box);
    if (!inside(place.box, placer.bounds))
        return false;
    for (int i = 0; i < placer.count; ++i) {
        PixelBox dot = dot_box(placer.dots[i]);
        if (i != own && boxes_overlap(box, dot))
            return false;
        if (with_leader && i != own &&
            segment_touches(place.leader_x1, place.leader_y1, place.leader_x2, place.leader_y2,
                            dot))
            return false;
        if (!placer.placed[i] || !is_drawn(placer.places[i].kind))
            continue;
        const LabelPlace& other = placer.places[i];
        if (boxes_overlap(box, padded(other.box)))
            return false;
        if (other.kind == LabelKind::leader &&
            segment_touches(other.leader_x1, other.leader_y1, other.leader_x2, other.leader_y2,
                            box))
            return false;
        if (with_leader && segment_touches(place.leader_x1, place.leader_y1, place.leader_x2,
                                           place.leader_y2, padded(other.box)))
            return false;
    }
    return true;
}

using PlaceMaker = LabelPlace (*)(const LabelRequest&, std::size_t, double, int);

struct Stage {
    LabelKind kind;
    PlaceMaker place_for;
    int place_count;
};

std::size_t characters_for(const LabelRequest& dot, LabelKind kind)
{
    return kind == LabelKind::beside ? dot.full_length : dot.number_length;
}

double font_size_for(LabelKind kind)
{
    return kind == LabelKind::beside ? label_font_size : number_font_size;
}

// The free places of dot `i` at this stage: how many, up to free_enough,
// and the first.
int free_places(const Placer& placer, const Stage& stage, int i, LabelPlace& first)
{
    const LabelRequest& dot = placer.dots[i];
    int free = 0;
    for (int which = 0; which < stage.place_count && free < free_enough; ++which) {
        LabelPlace place = stage.place_for(dot, characters_for(dot, stage.kind),
                                           font_size_for(stage.kind), which);
        if (!is_free(placer, i, place, stage.kind == LabelKind::leader))
            continue;
        if (free++ == 0)
            first = place;
    }
    return free;
}

// How far from its dot a place of this stage reaches, leader and the room
// kept round the text included.
double stage_reach(const LabelRequest& dot, const Stage& stage)
{
    double size = font_size_for(stage.kind);
    double text = text_width(characters_for(dot, stage.kind), size) + text_height(size) +
                  2 * label_padding;
    double gap = stage.kind == LabelKind::leader ? leader_lengths[std::size(leader_lengths) - 1]
                                                 : side_gap;
    return gap + text;
}

// What a placed label takes from the others: its text and its leader.
PixelBox taken_by(const LabelPlace& place)
{
    PixelBox box = padded(place.box);
    if (place.kind == LabelKind::leader) {
        box.left = std::min({box.left, place.leader_x1, place.leader_x2});
        box.right = std::max({box.right, place.leader_x1, place.leader_x2});
        box.top = std::min({box.top, place.leader_y1, place.leader_y2});
        box.bottom = std::max({box.bottom, place.leader_y1, place.leader_y2});
    }
    return box;
}

bool within_reach(const LabelRequest& dot, const PixelBox& box, double reach)
{
    double dx = std::max({box.left - dot.dot_x, 0.0, dot.dot_x - box.right});
    double dy = std::max({box.top - dot.dot_y, 0.0, dot.dot_y - box.bottom});
    return dx <= reach && dy <= reach;
}

// Gives every dot still without a label one of this stage's kind where it
// has a free place, the most crowded first, and leaves the others for the
// next stage.  A label placed takes room and never gives it, and only from
// the dots it is within reach of: only theirs are counted again.
void run_stage(Placer& placer, const Stage& stage)
{
    int free[max_labels] = {};
    LabelPlace first[max_labels] = {};
    for (int i = 0; i < placer.count; ++i) {
        if (!placer.placed[i])
            free[i] = free_places(placer, stage, i, first[i]);
    }
    for (;;) {
        int best = -1;
        for (int i = 0; i < placer.count; ++i) {
            if (!placer.placed[i] && free[i] > 0 && (best < 0 || free[i] < free[best]))
                best = i;
        }
        if (best < 0)
            return;
        LabelPlace& place = placer.places[best];
        place = first[best];
        place.kind = stage.kind;
        placer.placed[best] = true;
        PixelBox taken = taken_by(place);
        for (int i = 0; i < placer.count; ++i) {
            if (!placer.placed[i] && free[i] > 0 &&
                within_reach(placer.dots[i], taken, stage_reach(placer.dots[i], stage)))
                free[i] = free_places(placer, stage, i, first[i]);
        }
    }
}

}  // namespace

double text_width(std::size_t characters, double font_size)
{
    return static_cast<double>(characters) * char_width_ratio * font_size;
}

PixelBox text_box(double x, double baseline, std::size_t characters, double font_size)
{
    return {x, baseline - ascent_ratio * font_size, x + text_width(characters, font_size),
            baseline + descent_ratio * font_size};
}

bool boxes_overlap(const PixelBox& a, const PixelBox& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void place_labels(const LabelRequest* requests, int count, const PixelBox& bounds,
                  LabelPlace* places)
{
    Placer placer{requests, count, bounds, places, {}};
    const Stage stages[] = {
        {LabelKind::beside, beside_place, beside_places},
        {LabelKind::number, beside_place, beside_places},
        {LabelKind::leader, leader_place, leader_places},
    };
    for (const Stage& stage : stages)
        run_stage(placer, stage);
    for (int i = 0; i < count; ++i) {
        if (!placer.placed[i])
            places[i] = LabelPlace{LabelKind::key_only, {}, 0, 0, 0, 0, 0, 0};
    }
}
