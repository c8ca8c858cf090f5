/*
 * Writes the web page around a map drawn in SVG: print_page_head() opens the document and stops
 * inside the element meant for the picture, and print_page_foot() closes it and adds the records,
 * the label rules and the script. All of it goes out in sequence through map_output.hpp, so the
 * order of calls is the order of the page. In the browser the script works from what it finds
 * there: dots with their data attributes in the SVG, listing lines in a hidden list. A spot's
 * index in the map ties the two together.
 */
#include "map_page.hpp"

#include "escape.hpp"
#include "map_labels.hpp"
#include "map_output.hpp"
#include "map_text.hpp"
#include "record_line.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <cstdio>

namespace {

// Ends in the middle of a declaration: print_page_head() writes this piece, then map_font_family,
// then style_after_font, whose first characters close the declaration. A rule added at the end
// here or at the start of the next piece would break that join. The selectors of both pieces use
// ids written further down and classes the script sets (dragging, zoomed, placed, found, current),
// so a rename has to be made in all those places.
const char* const style_before_font = R"css(
body { margin: 0; font-family: DejaVu Sans, sans-serif; background: #f4f4f4; color: #000; }
/* The first screen is the map: the header and the record line above it,
   the map in all the rest; the legend and the key below, a scroll away. */
#screen { height: 100vh; display: flex; flex-direction: column; }
header { display: flex; gap: 1em; align-items: baseline; flex-wrap: wrap; padding: 0.5em 1em;
         flex: none; }
h1 { font-size: 1.1em; margin: 0; }
#status { color: #444; min-width: 0; overflow-wrap: anywhere; }
#record, #matches, #about { font-family: )css";

// The map's own fonts, for its records' listing lines to line up as in the
// editor.
const char* const style_after_font = R"css(; }
#record { white-space: pre; flex: none;
          min-height: 2.6em; padding: 0.3em 1em; background: #fff; border-top: 1px solid #ccc;
          border-bottom: 1px solid #ccc; overflow-x: auto; }
#main { flex: 1; min-height: 12em; position: relative; margin: 0.5em 1em; }
#view { position: absolute; inset: 0; background: #fff; border: 1px solid #999;
        overflow: hidden; touch-action: none; cursor: grab; }
#view.dragging { cursor: grabbing; }
#view svg { width: 100%; height: 100%; display: block; user-select: none; }
/* Below the map on the page, not in it. */
#view #legend, #view #key { display: none; }
/* Zoomed in, the labels placed again stand for the map's own. */
#view svg.zoomed .spot > :is(text, line):not(.placed) { display: none; }
/* Never wider than the map: a long name wraps inside it rather than
   pushing the list's start out past the window's left edge; and no lower
   than above the map's middle, where the city found is centred. */
#matches { position: absolute; top: 0.5em; right: 0.5em; max-height: calc(50% - 1.5em);
           max-width: calc(100% - 1em); box-sizing: border-box; overflow: auto; margin: 0;
           padding: 0.3em 0.8em 0.3em 3em; background: #fffffff0; border: 1px solid #999;
           white-space: pre-wrap; overflow-wrap: anywhere; cursor: pointer; }
#matches li.current { background: #d8e2ff; }
#hint { margin: 0 1em; color: #444; font-size: 0.9em; }
/* Wrapped in a narrow window rather than widening the page past it. */
#about { margin: 0.5em 1em 1em; white-space: pre-wrap; overflow-wrap: anywhere; }
#about p { margin: 0; }
#about h2 { font-size: 1em; margin: 0.8em 0 0.2em; }
#about ul { margin: 0; padding: 0; list-style: none; columns: 22em; }
/* Lines as thin on the screen zoomed in as out. */
#view svg line, #view svg rect { vector-effect: non-scaling-stroke; }
.spot { outline: none; }
.spot:hover circle, .spot:focus circle { stroke: #000; stroke-width: 2.5; }
.spot:focus text { fill: #0030c0; }
.spot.found circle { stroke: #0050ff; stroke-width: 3; }
)css";

// Body of the function print_page_foot() opens. show() is the one path to the screen: after box or
// the window has changed, it sets the viewBox, scales each spot about its own dot and places the
// labels again. With box half as wide as home, in a window large enough for readable labels,
// label_scale() gives 0.5; place_again() then works with distances doubled and label sizes
// unchanged, and the 0.5 on each spot brings its label back to the size it had on the screen. The
// home view ends 8 units below #axes, or at the SVG's own bottom if that comes first.
const char* const page_script = R"js(
  const view = document.getElementById('view');
  const svg = view.querySelector('svg');
  const record = document.getElementById('record');
  const search = document.getElementById('search');
  const status = document.getElementById('status');
  const matches_list = document.getElementById('matches');
  const items = Array.from(document.querySelectorAll('#records li'));
  const start = svg.viewBox.baseVal;

  // The page sizes the map; its own size is only its shape.
  svg.removeAttribute('width');
  svg.removeAttribute('height');
  svg.setAttribute('preserveAspectRatio', 'xMidYMid meet');
  // Tab goes from city to city, not to the map as a whole first.
  svg.setAttribute('tabindex', '-1');

  // The legend and the key go below the map as text of the page, so that
  // the whole window is the map: it shows the title, the frame and its
  // tick values.
  const about = document.getElementById('about');
  for (const line of svg.querySelectorAll('#legend text')) {
    const p = document.createElement('p');
    p.textContent = line.textContent;
    about.appendChild(p);
  }
  const key_entries = svg.querySelectorAll('#key .key-entry');
  if (key_entries.length > 0) {
    const heading = document.createElement('h2');
    heading.textContent = 'Key';
    const list = document.createElement('ul');
    for (const entry of key_entries) {
      const li = document.createElement('li');
      li.textContent = entry.textContent;
      list.appendChild(li);
    }
    about.append(heading, list);
  }
  const axes = svg.querySelector('#axes').getBBox();
  const home = { x: start.x, y: start.y, w: start.width,
                 h: Math.min(start.height, axes.y + axes.height + 8 - start.y) };
  let box = Object.assign({}, home);

  // Zoomed in, a city's dot and label keep their size on the screen and
  // only the places spread apart, so that a crowd of dots parts instead of
  // growing into one blot; the labels are then placed again for what is
  // in view, by the rules the program placed them by (label_rules).
  // The places as the program computed them, not as the picture rounds
  // them to hundredths: a label that just fits there must fit here too.
  const frame = label_rules.plot;
  const spots = Array.from(svg.querySelectorAll('.spot')).map(function (spot) {
    return { spot: spot, x: Number(spot.dataset.px), y: Number(spot.dataset.py),
             full: spot.dataset.label, number: spot.dataset.number };
  });

  // ------------------------------------------------- placing labels again

  const R = label_rules;
  const kinds = {
    label: { size: R.label_size, text: 'full', places: 8, leader: false },
    number: { size: R.number_size, text: 'number', places: 8, leader: false },
    leader: { size: R.number_size, text: 'number',
              places: R.leader_lengths.length * R.leader_directions, leader: true },
  };

  function text_width(characters, size) { return characters * R.char_width * size; }
  function text_height(size) { return (R.ascent + R.descent) * size; }
  function padded(b) {
    return { left: b.left - R.padding, top: b.top - R.padding,
             right: b.right + R.padding, bottom: b.bottom + R.padding };
  }
  function inside(b, bounds) {
    return b.left >= bounds.left && b.top >= bounds.top && b.right <= bounds.right &&
           b.bottom <= bounds.bottom;
  }
  function overlap(a, b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  }
  function dot_box(d) {
    return { left: d.x - R.dot_reach, top: d.y - R.dot_reach,
             right: d.x + R.dot_reach, bottom: d.y + R.dot_reach };
  }
  // Liang and Barsky: whether the segment passes through the box's inside.
  function segment_touches(s, b) {
    const dx = s[2] - s[0], dy = s[3] - s[1];
    let enter = 0, leave = 1;
    const p = [-dx, dx, -dy, dy];
    const q = [s[0] - b.left, b.right - s[0], s[1] - b.top, b.bottom - s[1]];
    for (let i = 0; i < 4; ++i) {
      if (p[i] === 0) {
        if (q[i] <= 0)
          return false;
        continue;
      }
      const t = q[i] / p[i];
      if (p[i] < 0)
        enter = Math.max(enter, t);
      else
        leave = Math.min(leave, t);
    }
    return enter < leave;
  }
  function text_at(x, y, horizontal, vertical, width, height, size) {
    const left = horizontal > 0 ? x : horizontal < 0 ? x - width : x - width / 2;
    const top = vertical > 0 ? y : vertical < 0 ? y - height : y - height / 2;
    return { box: { left: left, top: top, right: left + width, bottom: top + height },
             text_x: left, text_y: top + R.ascent * size, leader: null };
  }
  function beside_place(dot, characters, size, which) {
    const w = text_width(characters, size), h = text_height(size), x = dot.x, y = dot.y;
    const side = R.side_gap, corner = R.corner_gap, above = R.above_gap;
    switch (which) {
    case 0: return text_at(x + side, y, 1, 0, w, h, size);
    case 1: return text_at(x + corner, y - corner, 1, -1, w, h, size);
    case 2: return text_at(x + corner, y + corner, 1, 1, w, h, size);
    case 3: return text_at(x - side, y, -1, 0, w, h, size);
    case 4: return text_at(x - corner, y - corner, -1, -1, w, h, size);
    case 5: return text_at(x - corner, y + corner, -1, 1, w, h, size);
    case 6: return text_at(x, y - above, 0, -1, w, h, size);
    default: return text_at(x, y + above, 0, 1, w, h, size);
    }
  }
  function leader_place(dot, characters, size, which) {
    const length = R.leader_lengths[Math.floor(which / R.leader_directions)];
    const step = which % R.leader_directions;
    const turn = Math.floor((step + 1) / 2) * (step % 2 === 1 ? 1 : -1);
    const angle = 2 * Math.PI * turn / R.leader_directions;
    const dx = Math.cos(angle), dy = Math.sin(angle);
    const end_x = dot.x + length * dx, end_y = dot.y + length * dy;
    const place = text_at(end_x, end_y, dx > 0.3 ? 1 : dx < -0.3 ? -1 : 0,
                          dy > 0.3 ? 1 : dy < -0.3 ? -1 : 0, text_width(characters, size),
                          text_height(size), size);
    place.leader = [dot.x + R.dot_reach * dx, dot.y + R.dot_reach * dy, end_x, end_y];
    return place;
  }
  function place_for(kind, dot, which) {
    const k = kinds[kind];
    return (k.leader ? leader_place : beside_place)(dot, dot[k.text].length, k.size, which);
  }
  function is_free(placer, own, place) {
    const box = padded(place.box);
    if (!inside(place.box, placer.bounds))
      return false;
    for (let i = 0; i < placer.dots.length; ++i) {
      const dot = dot_box(placer.dots[i]);
      if (i !== own && overlap(box, dot))
        return false;
      if (place.leader && i !== own && segment_touches(place.leader, dot))
        return false;
      const other = placer.places[i];
      if (!other)
        continue;
      if (overlap(box, padded(other.box)))
        return false;
      if (other.leader && segment_touches(other.leader, box))
        return false;
      if (place.leader && segment_touches(place.leader, padded(other.box)))
        return false;
    }
    return true;
  }
  function free_places(placer, kind, i) {
    let free = 0, first = null;
    for (let which = 0; which < kinds[kind].places && free < R.free_enough; ++which) {
      const place = place_for(kind, placer.dots[i], which);
      if (!is_free(placer, i, place))
        continue;
      if (free++ === 0)
        first = place;
    }
    return { free: free, first: first };
  }
  function stage_reach(dot, kind) {
    const k = kinds[kind];
    const text = text_width(dot[k.text].length, k.size) + text_height(k.size) + 2 * R.padding;
    return (k.leader ? R.leader_lengths[R.leader_lengths.length - 1] : R.side_gap) + text;
  }
  function taken_by(place) {
    const box = padded(place.box);
    if (place.leader) {
      const s = place.leader;
      box.left = Math.min(box.left, s[0], s[2]);
      box.right = Math.max(box.right, s[0], s[2]);
      box.top = Math.min(box.top, s[1], s[3]);
      box.bottom = Math.max(box.bottom, s[1], s[3]);
    }
    return box;
  }
  function within_reach(dot, box, reach) {
    const dx = Math.max(box.left - dot.x, 0, dot.x - box.right);
    const dy = Math.max(box.top - dot.y, 0, dot.y - box.bottom);
    return dx <= reach && dy <= reach;
  }
  // The dots still without a label get one of this kind where they have a
  // free place, the most crowded first; only the dots within reach of a
  // label placed are counted again.
  function run_stage(placer, kind) {
    const found = placer.dots.map(function (dot, i) {
      return placer.places[i] || dot.obstacle ? { free: 0, first: null }
                                              : free_places(placer, kind, i);
    });
    for (;;) {
      let best = -1;
      for (let i = 0; i < found.length; ++i) {
        if (!placer.places[i] && found[i].free > 0 &&
            (best < 0 || found[i].free < found[best].free))
          best = i;
      }
      if (best < 0)
        return;
      const place = found[best].first;
      place.kind = kind;
      placer.places[best] = place;
      const taken = taken_by(place);
      for (let i = 0; i < found.length; ++i) {
        if (!placer.places[i] && found[i].free > 0 &&
            within_reach(placer.dots[i], taken, stage_reach(placer.dots[i], kind)))
          found[i] = free_places(placer, kind, i);
      }
    }
  }
  function place_labels(dots, bounds) {
    const placer = { dots: dots, bounds: bounds, places: dots.map(function () { return null; }) };
    for (const kind of ['label', 'number', 'leader'])
      run_stage(placer, kind);
    return placer.places;
  }

  function add_svg(parent, name, attributes) {
    const element = document.createElementNS(svg.namespaceURI, name);
    for (const [key, value] of Object.entries(attributes))
      element.setAttribute(key, value);
    element.classList.add('placed');
    parent.appendChild(element);
    return element;
  }

  // How large a city's dot and label are in the map's units, against the
  // static map's: zoomed in, smaller by the zoom, so that they keep their
  // size on the screen; in a window too small for the whole map to show
  // its labels at least readable_label_pixels tall, larger by as much as
  // that takes, at any zoom.
  const readable_label_pixels = 13;
  function label_scale() {
    const shrink = Math.min(1, box.w / home.w);
    const window_box = view.getBoundingClientRect();
    const home_pixels = R.label_size * Math.min(window_box.width / home.w,
                                                window_box.height / home.h);
    return home_pixels > 0 ? shrink * Math.max(1, readable_label_pixels / home_pixels) : shrink;
  }

  // The view as the labels see it: the map's units at the labels' scale,
  // so that a label's size and room are those of the static map, whatever
  // the zoom.
  function place_again(scale) {
    for (const old of svg.querySelectorAll('.placed'))
      old.remove();
    svg.classList.toggle('zoomed', scale !== 1);
    if (scale === 1)
      return;
    const grow = 1 / scale;
    const to_x = function (x) { return home.x + (x - box.x) * grow; };
    const to_y = function (y) { return home.y + (y - box.y) * grow; };
    // What the window shows of the frame: the window may be wider or
    // taller than the box it shows.
    const window_box = view.getBoundingClientRect();
    const seen_from = map_point(window_box.left, window_box.top);
    const seen_to = map_point(window_box.right, window_box.bottom);
    const bounds = { left: to_x(Math.max(frame.left, seen_from.x)),
                     top: to_y(Math.max(frame.top, seen_from.y)),
                     right: to_x(Math.min(frame.right, seen_to.x)),
                     bottom: to_y(Math.min(frame.bottom, seen_to.y)) };
    // The dots in view get labels; those a label's reach outside it are
    // kept clear of all the same.
    const near = R.leader_lengths[R.leader_lengths.length - 1] + R.dot_reach;
    const dots = [];
    for (const s of spots) {
      const x = to_x(s.x), y = to_y(s.y);
      const seen = x >= bounds.left && x <= bounds.right && y >= bounds.top && y <= bounds.bottom;
      if (seen || (x >= bounds.left - near && x <= bounds.right + near &&
                   y >= bounds.top - near && y <= bounds.bottom + near))
        dots.push({ x: x, y: y, full: s.full, number: s.number, of: s, obstacle: !seen });
    }
    const places = place_labels(dots, bounds);
    places.forEach(function (place, i) {
      if (!place)
        return;
      const s = dots[i].of, dx = s.x - dots[i].x, dy = s.y - dots[i].y;
      if (place.leader) {
        const [x1, y1, x2, y2] = place.leader;
        for (const stroke of [['#ffffff', 2.4], ['#333333', 0.8]])
          add_svg(s.spot, 'line', { class: 'leader', x1: x1 + dx, y1: y1 + dy, x2: x2 + dx,
                                    y2: y2 + dy, stroke: stroke[0], 'stroke-width': stroke[1] });
      }
      const k = kinds[place.kind];
      const text = add_svg(s.spot, 'text', {
          class: place.kind === 'label' ? 'label' : 'number', x: place.text_x + dx,
          y: place.text_y + dy, 'font-size': k.size, stroke: '#ffffff', 'stroke-width': 3,
          'stroke-linejoin': 'round', 'paint-order': 'stroke' });
      text.textContent = dots[i][k.text];
    });
  }

  function show() {
    svg.setAttribute('viewBox', box.x + ' ' + box.y + ' ' + box.w + ' ' + box.h);
    const scale = label_scale();
    for (const s of spots) {
      if (scale === 1)
        s.spot.removeAttribute('transform');
      else
        s.spot.setAttribute('transform', 'translate(' + s.x + ' ' + s.y + ') scale(' +
                            scale + ') translate(' + -s.x + ' ' + -s.y + ')');
    }
    place_again(scale);
  }
  show();
  // A window made larger or smaller shows another part of the frame, at
  // another size.
  window.addEventListener('resize', show);
)js";

// The rest of the script: zooming, panning, pointing and searching.
const char* const page_script_rest = R"js(
  // A point of the window as a point of the map.
  function map_point(client_x, client_y) {
    const matrix = svg.getScreenCTM().inverse();
    const p = new DOMPoint(client_x, client_y).matrixTransform(matrix);
    return { x: p.x, y: p.y };
  }

  function pixels_per_unit() {
    return svg.getScreenCTM().a;
  }

  // Zooms by `factor` (below 1 is closer) keeping the map point under the
  // window point where it is, from a 60th of the map to twice all of it.
  function zoom(factor, client_x, client_y) {
    const least = home.w / 60, most = home.w * 2;
    factor = Math.min(Math.max(factor, least / box.w), most / box.w);
    const p = map_point(client_x, client_y);
    box.x = p.x - (p.x - box.x) * factor;
    box.y = p.y - (p.y - box.y) * factor;
    box.w *= factor;
    box.h *= factor;
    show();
  }

  function centre_on(x, y) {
    box.x = x - box.w / 2;
    box.y = y - box.h / 2;
    show();
  }
  view.addEventListener('wheel', function (event) {
    event.preventDefault();
    // A pinch on a touchpad comes as a wheel with Ctrl: finer steps.
    const rate = event.ctrlKey ? 0.01 : 0.0015;
    zoom(Math.exp(event.deltaY * rate), event.clientX, event.clientY);
  }, { passive: false });

  // Pointers down: one drags, two pinch.
  const pointers = new Map();
  let drag = null;
  let pinch = null;

  function pinch_state() {
    const [a, b] = Array.from(pointers.values());
    return { distance: Math.hypot(a.x - b.x, a.y - b.y) || 1,
             x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
  }

  view.addEventListener('pointerdown', function (event) {
    if (event.button !== 0)
      return;
    view.setPointerCapture(event.pointerId);
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    if (pointers.size === 1) {
      drag = { x: event.clientX, y: event.clientY, box_x: box.x, box_y: box.y,
               scale: pixels_per_unit() };
      view.classList.add('dragging');
    } else if (pointers.size === 2) {
      drag = null;
      pinch = pinch_state();
    }
  });

  view.addEventListener('pointermove', function (event) {
    if (!pointers.has(event.pointerId))
      return;
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    if (drag) {
      box.x = drag.box_x - (event.clientX - drag.x) / drag.scale;
      box.y = drag.box_y - (event.clientY - drag.y) / drag.scale;
      show();
    } else if (pinch && pointers.size === 2) {
      const now = pinch_state();
      zoom(pinch.distance / now.distance, now.x, now.y);
      const scale = pixels_per_unit();
      box.x -= (now.x - pinch.x) / scale;
      box.y -= (now.y - pinch.y) / scale;
      show();
      pinch = now;
    }
  });

  function pointer_up(event) {
    pointers.delete(event.pointerId);
    if (pointers.size === 0) {
      drag = null;
      view.classList.remove('dragging');
    }
    if (pointers.size < 2)
      pinch = null;
  }
  view.addEventListener('pointerup', pointer_up);
  view.addEventListener('pointercancel', pointer_up);

  function records_of(spot) {
    const index = spot.id.slice('spot-'.length);
    return items.filter(function (item) { return item.dataset.spot === index; });
  }

  function show_record(spot) {
    record.textContent = records_of(spot).map(function (item) {
      return item.textContent;
    }).join('\n');
  }

  svg.addEventListener('pointerover', function (event) {
    const spot = event.target.closest('.spot');
    if (spot)
      show_record(spot);
  });
  svg.addEventListener('focusin', function (event) {
    const spot = event.target.closest('.spot');
    if (spot) {
      show_record(spot);
      const dot = spot.querySelector('circle');
      const x = dot.cx.baseVal.value, y = dot.cy.baseVal.value;
      if (x < box.x || x > box.x + box.w || y < box.y || y > box.y + box.h)
        centre_on(x, y);
    }
  });

  // ---------------------------------------------------------- the search

  // Every record that matches, each once: the record of that number ("7"
  // or "#7"), then the names that start with the text, then those that
  // only hold it, upper or lower case alike, each in record order.
  function find_all(text) {
    const wanted = text.trim();
    if (wanted === '')
      return [];
    const found = [];
    const number = /^#?([0-9]+)$/.exec(wanted);
    if (number)
      found.push(...items.filter(function (item) {
        return Number(item.dataset.record) === Number(number[1]);
      }));
    const lower = wanted.toLowerCase();
    const name = function (item) { return item.dataset.name.toLowerCase(); };
    found.push(...items.filter(function (item) { return name(item).startsWith(lower); }));
    found.push(...items.filter(function (item) { return name(item).includes(lower); }));
    return found.filter(function (item, i) { return found.indexOf(item) === i; });
  }

  let matches = [];
  let current = -1;

  function found_spot() {
    return current < 0 ? null
                       : document.getElementById('spot-' + matches[current].dataset.spot);
  }

  // Centres match `index` and marks it, on the map and in the list.
  function go_to(index) {
    const old = found_spot();
    if (old)
      old.classList.remove('found');
    current = (index + matches.length) % matches.length;
    const item = matches[current];
    const spot = found_spot();
    const dot = spot.querySelector('circle');
    if (box.w > home.w / 3) {
      box.w = home.w / 3;
      box.h = home.h / 3;
    }
    centre_on(dot.cx.baseVal.value, dot.cy.baseVal.value);
    spot.classList.add('found');
    status.textContent = 'Found #' + item.dataset.record + ' ' + item.dataset.name + ', ' +
                         (current + 1) + ' of ' + matches.length +
                         (matches.length > 1 ? ': Enter or the arrow keys for the others.'
                                             : '.');
    record.textContent = item.textContent;
    Array.from(matches_list.children).forEach(function (li, i) {
      li.classList.toggle('current', i === current);
      li.setAttribute('aria-selected', i === current ? 'true' : 'false');
    });
    const shown = matches_list.children[current];
    if (shown)
      shown.scrollIntoView({ block: 'nearest' });
  }

  function run_search() {
    const old = found_spot();
    if (old)
      old.classList.remove('found');
    matches = find_all(search.value);
    current = -1;
    matches_list.replaceChildren(...matches.map(function (item, i) {
      const li = document.createElement('li');
      li.textContent = '#' + item.dataset.record + ' ' + item.dataset.name;
      li.setAttribute('role', 'option');
      li.addEventListener('click', function () { go_to(i); });
      return li;
    }));
    matches_list.hidden = matches.length === 0;
    if (matches.length === 0) {
      status.textContent = search.value.trim() === '' ? '' : 'No city matches that.';
      return;
    }
    go_to(0);
  }

  search.addEventListener('input', run_search);
  search.addEventListener('keydown', function (event) {
    if (matches.length === 0)
      return;
    const back = event.key === 'ArrowUp' || (event.key === 'Enter' && event.shiftKey);
    if (event.key === 'Enter' || event.key === 'ArrowDown' || back) {
      event.preventDefault();
      go_to(current + (back ? -1 : 1));
    } else if (event.key === 'Tab' && !event.shiftKey && found_spot()) {
      // On from the city found, not from the first city of the map.
      event.preventDefault();
      found_spot().focus();
    }
  });

  document.addEventListener('keydown', function (event) {
    // With Ctrl, Alt or Cmd these keys are the browser's own (Ctrl and +
    // zooms the whole page), not the map's.
    if (event.target === search || event.ctrlKey || event.altKey || event.metaKey)
      return;
    const middle = view.getBoundingClientRect();
    const x = middle.left + middle.width / 2, y = middle.top + middle.height / 2;
    if (event.key === '+' || event.key === '=')
      zoom(0.8, x, y);
    else if (event.key === '-')
      zoom(1.25, x, y);
    else if (event.key === '0') {
      box = Object.assign({}, home);
      show();
    }
  });
})();
)js";

// A listing line as text of the page, which is UTF-8: a byte that is not
// part of a well-formed character (a DOS code page's letter, say) as \xhh,
// as the labels show it, rather than a byte the browser can only show as a
// replacement sign.
void print_page_text(const char* line, std::size_t length)
{
    // Plain char may be signed, and then a byte such as 0xE9 reads as -23 and passes the test
    // below for being under 0x80; as unsigned char it is 233 and goes to utf8_length().
    const auto* bytes = reinterpret_cast<const unsigned char*>(line);
    // The step is not in the loop's head because it differs: the size of a whole character, or 1
    // for an escaped byte. Both are above zero, so the loop ends, and a length of 0 writes
    // nothing.
    for (std::size_t i = 0; i < length;) {
        // Bytes under 0x80 are characters by themselves and need no call. For the rest
        // utf8_length() is told how many bytes are left, at least 1 here, and a result of 0 sends
        // the byte to the escape below. The bytes C3 A9 count as 2 and are passed on together,
        // while E9 followed by a plain letter gives 0.
        std::size_t whole = bytes[i] < 0x80 ? 1 : utf8_length(bytes + i, length - i);
        if (whole > 0) {
            print_xml(line + i, whole);
            i += whole;
            continue;
        }
        char escaped[escaped_byte_size];
        // The escape does not go through print_xml(), since a backslash, an x and hex digits mean
        // nothing to HTML. The count escape_byte() returns bounds the output, not a terminating
        // zero; the buffer is filled by the time out_bytes() starts, as arguments are evaluated
        // before the call.
        out_bytes(escaped, escape_byte(escaped, bytes[i]));
        // Only this one byte is given up, as the next may begin a well-formed character: E9 C3 A9
        // comes out as one escape and then the whole two-byte character.
        ++i;
    }
}

// The listing line of every city on the map, for the page to show when a
// city is pointed at or reached with Tab: the editor's own line, its bytes
// made safe as the editor makes them for a terminal.
void print_record_list(const CityRecord* table, const Map& map)
{
    // The script reads this list into items at start-up, and both the record line and the search
    // draw on it alone, so a record that belongs to no spot is not found by the search. The id and
    // the three data attributes have to change here and in the script together.
    out_format("<ol id=\"records\" hidden>\n");
    // The index i binds an item to its dot: the script looks for the element with the id spot-i,
    // and the other way round it cuts the prefix off the id and compares the rest with data-spot
    // as text. The SVG therefore has to number its spots in the order of map.spots and without
    // padding: spot-7 matches 7, spot-07 would not.
    for (int i = 0; i < map.spot_count; ++i) {
        // One spot can stand for several records, which then share a data-spot value: pointing at
        // the dot shows their lines one under the other, while the search finds each by itself.
        for (int j = 0; j < map.spots[i].count; ++j) {
            // The number is the record's index in the table, with nothing added, so each one in
            // map.spots has to lie within the table passed in. The search compares it as a number
            // and not as text: #007 finds record 7.
            int number = map.spots[i].records[j];
            char line[record_line_size];
            int length = format_listing_line(line, sizeof line, number, table[number],
                                            FieldBytes::visible);
            // Cuts a result larger than the buffer down to what fits before the terminating zero:
            // with a buffer of 100 and a result of 140, length becomes 99. Without it the code
            // below would read past the end of line. The cast is needed because std::min() takes
            // two values of one type and sizeof gives a std::size_t.
            length = std::min(length, static_cast<int>(sizeof line) - 1);
            // The script joins the lines of one spot with a newline of its own and shows them in
            // #record, which keeps white space, so a newline left at the end would show as an
            // empty line between two records. Testing length first keeps line[-1] from being read
            // when nothing is left.
            while (length > 0 && line[length - 1] == '\n')
                --length;
            // data-name is what the search matches, by its start first and then anywhere, and what
            // the list of matches shows; the listing line itself is not searched. The value opens
            // with the last quote here and ends with the one after print_field(), so a raw double
            // quote written in between would cut it short.
            out_format("<li data-record=\"%i\" data-spot=\"%i\" data-name=\"", number, i);
            print_field(table[number].name, sizeof table[number].name);
            out_format("\">");
            print_page_text(line, static_cast<std::size_t>(length));
            out_format("</li>\n");
        }
    }
    out_format("</ol>\n");
}

// The rules the labels were placed by, for the script to place them again
// by when zoomed in: the sizes of map_labels.hpp, written once there, and
// the box they were placed in, to the last bit.
void print_label_rules(const PixelBox& plot)
{
    // The script reads these names as properties of label_rules, so renaming one means changing
    // page_script too. The sizes have to stay floating-point constants, and leader_directions and
    // free_enough ints, to fit their conversions. free_enough stops the count of a dot's free
    // places early: were it 3, a dot with five free places would count as 3 and rank level with
    // one that has three when the script looks for the most crowded.
    out_format("  const label_rules = {\n"
               "    char_width: %g, ascent: %g, descent: %g, label_size: %g, number_size: %g,\n"
               "    dot_reach: %g, padding: %g, side_gap: %g, corner_gap: %g, above_gap: %g,\n"
               "    leader_directions: %i, free_enough: %i, leader_lengths: [",
               char_width_ratio, ascent_ratio, descent_ratio, label_font_size, number_font_size,
               dot_reach, label_padding, side_gap, corner_gap, above_gap, leader_directions,
               free_enough);
    const char* comma = "";
    // The order of the lengths matters. The script tries all directions at one length before it
    // goes on to the next, turning by 0 steps, then 1, -1, 2, -2 and so on. It also takes the last
    // length as the longest when it works out how far a leader can reach; a longer one placed
    // earlier would leave out some dots whose free places have to be counted again after a label
    // is placed.
    for (double length : leader_lengths) {
        out_format("%s%g", comma, length);
        comma = ", ";
    }
    // 17 significant digits bring a double back unchanged. The script accepts a label whose box
    // ends exactly on the frame, so a rounded edge could refuse one that fits: a right edge of
    // 1000/3 would be 333.333 in %g, and a label ending at 333.3333 would be turned away.
    out_format("],\n    plot: { left: %.17g, top: %.17g, right: %.17g, bottom: %.17g } };\n",
               plot.left, plot.top, plot.right, plot.bottom);
}

}  // namespace

// Has to be written first, with the SVG right after it: body, #screen, #main and #view are left
// open, and print_page_foot() closes them. The script takes the first svg inside #view as the map.
// Nothing is returned here; whether the output succeeded shows in the status of
// finish_map_output().
void print_page_head(const char* path)
{
    // The character set is declared before the title, the first place where text from outside the
    // program appears. Under the policy below inline styles, inline scripts and images from data:
    // URLs work, while a linked style sheet, a web font or a fetch added to the page is blocked by
    // the browser until the policy allows it.
    out_format("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    // Nothing from anywhere: the page is the whole map.
    out_format("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                "img-src data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n");
    out_format("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    out_format("<title>Cities of ");
    print_path(path);
    // The style goes in through %s and not as part of the format, as it holds percent signs
    // (height: 100%) that would be taken for conversions. map_font_family has to be plain CSS,
    // since HTML entities are not decoded inside a style element.
    out_format("</title>\n<style>\n%s%s%s</style>\n</head>\n<body>\n", style_before_font,
                map_font_family, style_after_font);
    out_format("<div id=\"screen\">\n<header><h1>");
    print_path(path);
    // The script handles the arrow keys, Enter and Tab in this field while there are matches; with
    // autocomplete off, no list of the browser's own competes for them. #matches, named in
    // aria-controls, is written later by print_page_foot(): the reference holds by id, wherever
    // the element stands.
    out_format("</h1>\n<label>Find a city <input id=\"search\" type=\"search\" "
               "placeholder=\"name or record number\" autocomplete=\"off\" "
               "aria-controls=\"matches\"></label>\n"
               "<output id=\"status\"></output>\n</header>\n");
    // This text stands until the first city is pointed at, focused or found. From then on the
    // script replaces it whole and does not bring it back, even when the search field is emptied.
    out_format("<div id=\"record\" aria-live=\"polite\">Point at a city, or reach it with Tab, "
               "to see its record.</div>\n");
    out_format("<div id=\"main\">\n<div id=\"view\">\n");
}

// Has to be given the map and the plot box that the SVG was drawn with: other spots would tie
// records to the wrong dots, and another box would have the script place labels in a frame that is
// not the one in the picture. The order inside is fixed too: the script runs as soon as the
// browser has read it and looks up its elements at once, so each of them has to be written before
// it.
void print_page_foot(const CityRecord* table, const Map& map, const PixelBox& plot)
{
    // The first closing tag ends #view; the list of matches comes after it but still inside #main,
    // against which it is positioned, and the last two end #main and #screen. Were the list inside
    // #view, pressing on a match would also start a drag, and the wheel would zoom the map instead
    // of scrolling the list.
    out_format("</div>\n<ol id=\"matches\" role=\"listbox\" aria-label=\"Cities found\" "
               "hidden></ol>\n</div>\n</div>\n");
    // The section is empty here: at start-up the script copies the text of the SVG's #legend and
    // #key into it, while the style hides the originals inside #view. Without key entries it gets
    // no Key heading.
    out_format("<p id=\"hint\">Wheel or pinch to zoom, drag to pan, 0 to see it all; the "
               "legend and the key are below.</p>\n<section id=\"about\"></section>\n");
    // The script gathers the items once and does not look again. Written after it, the list would
    // be missed: the search would find nothing, and the record line would go blank when a city is
    // pointed at.
    print_record_list(table, map);
    // Opens a function that the end of page_script_rest closes and calls. It keeps names such as
    // status, which window has too, local to the script. The 'use strict' counts only ahead of all
    // other statements, so none may be put before it.
    out_format("<script>\n'use strict';\n(function () {\n");
    // Comes before page_script, which reads label_rules while it starts up: a const cannot be read
    // before its declaration has run.
    print_label_rules(plot);
    // The two strings are one function body. show() is called near the end of the first and needs
    // map_point() from the second, which works because function declarations hold throughout their
    // function. The let and const variables of the second, such as pointers and matches, are not
    // ready at that moment, so nothing show() reaches may use them. Both strings go through %s
    // because they may hold percent signs, as the remainder operator does. Neither may contain a
    // closing script tag, even in a string or a comment, as HTML would end the script there.
    out_format("%s%s</script>\n</body>\n</html>\n", page_script, page_script_rest);
}
