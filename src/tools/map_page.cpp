#include "map_page.hpp"

#include "map_labels.hpp"
#include "map_output.hpp"
#include "map_text.hpp"
#include "record_line.hpp"

#include <algorithm>
#include <cstdio>

namespace {

const char* const style_before_font = R"css(
body { margin: 0; font-family: DejaVu Sans, sans-serif; background: #f4f4f4; color: #000; }
header { display: flex; gap: 1em; align-items: baseline; flex-wrap: wrap; padding: 0.5em 1em; }
h1 { font-size: 1.1em; margin: 0; }
#status { color: #444; }
#record { font-family: )css";

// The map's own fonts, for its records' listing lines to line up as in the
// editor.
const char* const style_after_font = R"css(; white-space: pre;
          min-height: 2.6em; padding: 0.3em 1em; background: #fff; border-top: 1px solid #ccc;
          border-bottom: 1px solid #ccc; overflow-x: auto; }
#view { height: 75vh; margin: 0.5em 1em; background: #fff; border: 1px solid #999;
        overflow: hidden; touch-action: none; cursor: grab; }
#view.dragging { cursor: grabbing; }
#view svg { width: 100%; height: 100%; display: block; user-select: none; }
#hint { margin: 0 1em; color: #444; font-size: 0.9em; }
/* Lines as thin on the screen zoomed in as out. */
#view svg line, #view svg rect { vector-effect: non-scaling-stroke; }
.spot { outline: none; }
.spot:hover circle, .spot:focus circle { stroke: #000; stroke-width: 2.5; }
.spot:focus text { fill: #0030c0; }
.spot.found circle { stroke: #0050ff; stroke-width: 3; }
)css";

const char* const page_script = R"js(
'use strict';
(function () {
  const view = document.getElementById('view');
  const svg = view.querySelector('svg');
  const record = document.getElementById('record');
  const search = document.getElementById('search');
  const status = document.getElementById('status');
  const items = Array.from(document.querySelectorAll('#records li'));
  const start = svg.viewBox.baseVal;
  const home = { x: start.x, y: start.y, w: start.width, h: start.height };
  let box = Object.assign({}, home);

  // The page sizes the map; its own size is only its shape.
  svg.removeAttribute('width');
  svg.removeAttribute('height');
  svg.setAttribute('preserveAspectRatio', 'xMidYMid meet');
  // Tab goes from city to city, not to the map as a whole first.
  svg.setAttribute('tabindex', '-1');

  // Zoomed in, a city's dot and label keep their size on the screen and
  // only the places spread apart, so that a crowd of dots parts instead of
  // growing into one blot.
  const spots = Array.from(svg.querySelectorAll('.spot')).map(function (spot) {
    const dot = spot.querySelector('circle');
    return { spot: spot, x: dot.cx.baseVal.value, y: dot.cy.baseVal.value };
  });

  function show() {
    svg.setAttribute('viewBox', box.x + ' ' + box.y + ' ' + box.w + ' ' + box.h);
    const shrink = Math.min(1, box.w / home.w);
    for (const s of spots) {
      if (shrink === 1)
        s.spot.removeAttribute('transform');
      else
        s.spot.setAttribute('transform', 'translate(' + s.x + ' ' + s.y + ') scale(' +
                            shrink + ') translate(' + -s.x + ' ' + -s.y + ')');
    }
  }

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

  // A record number ("7" or "#7"), or a part of a name, upper or lower case
  // alike; a name that starts with the text is taken before one that only
  // holds it.
  function find(text) {
    const wanted = text.trim();
    if (wanted === '')
      return null;
    const number = /^#?([0-9]+)$/.exec(wanted);
    if (number) {
      const found = items.find(function (item) {
        return Number(item.dataset.record) === Number(number[1]);
      });
      if (found)
        return found;
    }
    const lower = wanted.toLowerCase();
    return items.find(function (item) {
      return item.dataset.name.toLowerCase().startsWith(lower);
    }) || items.find(function (item) {
      return item.dataset.name.toLowerCase().includes(lower);
    }) || null;
  }

  function run_search() {
    for (const old of svg.querySelectorAll('.spot.found'))
      old.classList.remove('found');
    const item = find(search.value);
    if (!item) {
      status.textContent = search.value.trim() === '' ? '' : 'No city matches that.';
      return;
    }
    const spot = document.getElementById('spot-' + item.dataset.spot);
    const dot = spot.querySelector('circle');
    if (box.w > home.w / 3) {
      box.w = home.w / 3;
      box.h = home.h / 3;
    }
    centre_on(dot.cx.baseVal.value, dot.cy.baseVal.value);
    spot.classList.add('found');
    status.textContent = 'Found #' + item.dataset.record + ' ' + item.dataset.name + '.';
    record.textContent = item.textContent;
  }

  search.addEventListener('input', run_search);
  search.addEventListener('keydown', function (event) {
    if (event.key === 'Enter')
      run_search();
  });

  document.addEventListener('keydown', function (event) {
    if (event.target === search)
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

// The listing line of every city on the map, for the page to show when a
// city is pointed at or reached with Tab: the editor's own line, its bytes
// made safe as the editor makes them for a terminal.
void print_record_list(const CityRecord* table, const Map& map)
{
    out_format("<ol id=\"records\" hidden>\n");
    for (int i = 0; i < map.spot_count; ++i) {
        for (int j = 0; j < map.spots[i].count; ++j) {
            int number = map.spots[i].records[j];
            char line[record_line_size];
            int length = format_listing_line(line, sizeof line, number, table[number],
                                            FieldBytes::visible);
            length = std::min(length, static_cast<int>(sizeof line) - 1);
            while (length > 0 && line[length - 1] == '\n')
                --length;
            out_format("<li data-record=\"%i\" data-spot=\"%i\" data-name=\"", number, i);
            print_field(table[number].name, sizeof table[number].name);
            out_format("\">");
            print_xml(line, static_cast<std::size_t>(length));
            out_format("</li>\n");
        }
    }
    out_format("</ol>\n");
}

}  // namespace

void print_page_head(const char* path)
{
    out_format("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    // Nothing from anywhere: the page is the whole map.
    out_format("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                "img-src data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n");
    out_format("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    out_format("<title>Cities of ");
    print_path(path);
    out_format("</title>\n<style>\n%s%s%s</style>\n</head>\n<body>\n", style_before_font,
                map_font_family, style_after_font);
    out_format("<header><h1>");
    print_path(path);
    out_format("</h1>\n<label>Find a city <input id=\"search\" type=\"search\" "
                "placeholder=\"name or record number\" autocomplete=\"off\"></label>\n"
                "<output id=\"status\"></output>\n</header>\n");
    out_format("<div id=\"record\" aria-live=\"polite\">Point at a city, or reach it with Tab, "
                "to see its record.</div>\n");
    out_format("<div id=\"view\">\n");
}

void print_page_foot(const CityRecord* table, const Map& map)
{
    out_format("</div>\n<p id=\"hint\">Wheel or pinch to zoom, drag to pan, 0 to see it "
                "all.</p>\n");
    print_record_list(table, map);
    out_format("<script>\n%s</script>\n</body>\n</html>\n", page_script);
}
