#!/usr/bin/env python3
"""cityloc-map in a real browser: headless Chromium, driven through its
DevTools protocol on a pipe (--remote-debugging-pipe: no port, no socket,
nothing but the standard library here).

Every text of the map is measured as the browser lays it out (getBBox) and
no two may overlap, nor a label another city's dot, on random tables of 100
cities and on crowded ones.  The page of --html is zoomed with the wheel and
two fingers, panned by dragging, pointed at, reached with Tab and searched,
and must make no request and print no error while doing it.

Usage: map_page_test.py CITYLOC_MAP_BINARY.  Exits 77 (a skip for ctest)
when chromium is not installed; scripts/deps installs it, so CI has it.
"""
import fcntl
import json
import os
import random
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

MAP_BINARY = None
CHROMIUM = shutil.which('chromium')

# ------------------------------------------------------------ the files


def record(name, x, y, datfile=b'CITY.DAT'):
    if isinstance(name, str):
        name = name.encode()
    return struct.pack('<16s6i20s', name, x, y, 3, 4, 5, 6, datfile)


def table(cities):
    """A data file of {record number: (name, x, y)}; the rest zeros."""
    records = [bytes(60)] * 100
    for number, (name, x, y) in cities.items():
        records[number] = record(name, x, y)
    return b''.join(records)


def png(width, height, pixel):
    """A PNG of pixel(x, y) -> (r, g, b), written with zlib alone."""
    rows = b''.join(b'\0' + b''.join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))
    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def random_cities(seed, count, width, height, x0=0, y0=0):
    rng = random.Random(seed)
    return {n: ('City%02d' % n, x0 + rng.randrange(width), y0 + rng.randrange(height))
            for n in range(count)}


# ------------------------------------------------------------- the browser

class Browser:
    """Chromium on a pipe: messages are JSON, each ended by a zero byte,
    written to its descriptor 3 and read from its descriptor 4."""

    def __init__(self, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        # Far above 4, so that putting them in place cannot clobber another.
        high_r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD_CLOEXEC, 20)
        high_w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD_CLOEXEC, 20)
        for fd in (to_browser_r, from_browser_w):
            os.close(fd)

        def child_pipes():
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)

        self.process = subprocess.Popen(
            [CHROMIUM, '--headless', '--no-sandbox', '--disable-gpu',
             '--remote-debugging-pipe', '--user-data-dir=' + profile,
             '--no-first-run', '--no-default-browser-check', '--disable-extensions',
             '--disable-background-networking', '--disable-component-update',
             '--disable-sync', '--window-size=1280,1000', 'about:blank'],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=child_pipes, close_fds=False)
        os.close(high_r)
        os.close(high_w)
        self.buffer = b''
        self.next_id = 0
        self.events = []
        self.session = None
        target = self.call('Target.createTarget', {'url': 'about:blank'})['targetId']
        self.session = self.call('Target.attachToTarget',
                                 {'targetId': target, 'flatten': True})['sessionId']
        for domain in ('Page', 'Runtime', 'Network', 'Log'):
            self.call(domain + '.enable')

    def close(self):
        try:
            self.call('Browser.close', session=False)
        except Exception:   # already gone: nothing left to end
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)

    def _read_message(self, deadline):
        while b'\0' not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError('no answer from chromium')
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                data = os.read(self.from_browser, 1 << 16)
                if not data:
                    raise EOFError('chromium closed its pipe')
                self.buffer += data
        message, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(message)

    def call(self, method, params=None, session=True, timeout=30):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session and self.session:
            message['sessionId'] = self.session
        data = json.dumps(message).encode() + b'\0'
        while data:
            data = data[os.write(self.to_browser, data):]
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get('id') == self.next_id:
                if 'error' in answer:
                    raise RuntimeError('%s: %s' % (method, answer['error']))
                return answer.get('result', {})
            self.events.append(answer)

    def wait_for(self, method, timeout=30):
        deadline = time.monotonic() + timeout
        for i, event in enumerate(self.events):
            if event.get('method') == method:
                return self.events.pop(i)
        while True:
            event = self._read_message(deadline)
            if event.get('method') == method:
                return event
            self.events.append(event)

    def open(self, path):
        self.events.clear()
        self.call('Page.navigate', {'url': 'file://' + path})
        self.wait_for('Page.loadEventFired')

    def js(self, expression):
        result = self.call('Runtime.evaluate', {'expression': expression,
                                                'returnByValue': True,
                                                'awaitPromise': True})
        if 'exceptionDetails' in result:
            raise RuntimeError(json.dumps(result['exceptionDetails']))
        return result['result'].get('value')

    def mouse(self, kind, x, y, **extra):
        params = {'type': kind, 'x': x, 'y': y}
        params.update(extra)
        self.call('Input.dispatchMouseEvent', params)

    def key(self, key, code, key_code):
        for kind in ('keyDown', 'keyUp'):
            self.call('Input.dispatchKeyEvent', {'type': kind, 'key': key, 'code': code,
                                                 'windowsVirtualKeyCode': key_code})

    def problems(self):
        """Requests other than the page itself, and errors it printed."""
        found = []
        for event in self.events:
            method, params = event.get('method'), event.get('params', {})
            if method == 'Network.requestWillBeSent':
                url = params['request']['url']
                # The page itself, and the image inside it: no network.
                if not (url.startswith('file://') and params.get('type') == 'Document' or
                        url.startswith('data:')):
                    found.append('request: ' + url[:80])
            elif method == 'Runtime.exceptionThrown':
                found.append('exception: ' + json.dumps(params)[:300])
            elif method == 'Runtime.consoleAPICalled' and params.get('type') in ('error',
                                                                                 'assert'):
                found.append('console: ' + json.dumps(params.get('args'))[:300])
            elif method == 'Log.entryAdded' and params['entry'].get('level') == 'error':
                found.append('log: ' + params['entry'].get('text', '')[:300])
        return found


# Every <text> of the map's SVG measured by the browser, and the pairs that
# overlap: two texts, or a label and a dot of another spot.  Which records
# are labelled beside their dot and which are in the key.
MEASURE = r'''
(() => {
  const svg = document.querySelector('#view svg');
  const meets = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width &&
                          a.y < b.y + b.height && b.y < a.y + a.height;
  const texts = Array.from(svg.querySelectorAll('text')).map(t => ({
    text: t.textContent, box: t.getBBox(), spot: t.closest('.spot'),
    kind: t.getAttribute('class') || '', size: parseFloat(getComputedStyle(t).fontSize)}));
  // The program's estimate of a text's width, which its placing relies on,
  // against the width the browser gives it in the font it found.
  const too_wide = texts.filter(t => t.box.width > t.text.length * 0.64 * t.size + 0.01)
                        .map(t => t.text + ': ' + t.box.width);
  const dots = Array.from(svg.querySelectorAll('.spot circle')).map(c => ({
    box: c.getBBox(), spot: c.closest('.spot')}));
  const overlaps = [];
  for (let i = 0; i < texts.length; ++i) {
    for (let j = i + 1; j < texts.length; ++j)
      if (meets(texts[i].box, texts[j].box))
        overlaps.push(texts[i].text + ' / ' + texts[j].text);
    if (!texts[i].spot)
      continue;
    for (const dot of dots)
      if (dot.spot !== texts[i].spot && meets(texts[i].box, dot.box))
        overlaps.push(texts[i].text + ' / the dot of ' + dot.spot.id);
  }
  const frame = svg.querySelector('#axes rect').getBBox();
  const outside = texts.filter(t => t.spot && !(t.box.x >= frame.x && t.box.y >= frame.y &&
      t.box.x + t.box.width <= frame.x + frame.width &&
      t.box.y + t.box.height <= frame.y + frame.height)).map(t => t.text);
  const labelled = [];
  for (const t of texts.filter(t => t.kind === 'label'))
    for (const m of t.text.matchAll(/(?:^|, )#(\d+) /g))
      labelled.push(Number(m[1]));
  const keyed = Array.from(svg.querySelectorAll('.key-entry')).map(
      t => Number(t.dataset.record));
  return {texts: texts.length, overlaps, outside, labelled, keyed, too_wide,
          font: getComputedStyle(svg.querySelector('text')).fontFamily};
})()
'''


class MapPage(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix='cityloc-map-browser-')
        cls.dir = cls.folder.name
        cls.browser = Browser(os.path.join(cls.dir, 'profile'))
        cls.pages = 0

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.folder.cleanup()

    def page(self, cities, *options):
        """cityloc-map --html on a file of `cities`, opened in the browser."""
        type(self).pages += 1
        base = os.path.join(self.dir, 'map%d' % self.pages)
        with open(base + '.dat', 'wb') as f:
            f.write(table(cities))
        with open(base + '.html', 'wb') as out:
            run = subprocess.run([MAP_BINARY, '--html', *options, base + '.dat'],
                                 stdout=out, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, b'')
        self.browser.open(base + '.html')
        return base + '.html'

    def tearDown(self):
        self.assertEqual(self.browser.problems(), [])

    def assert_readable(self, cities, *options, inside=None):
        self.page(cities, *options)
        got = self.browser.js(MEASURE)
        self.assertEqual(got['overlaps'], [], 'texts that overlap')
        self.assertEqual(got['outside'], [], 'labels outside the frame')
        self.assertEqual(got['too_wide'], [], 'texts wider than the program takes them')
        self.assertIn('Mono', got['font'])
        drawn = sorted(n for n, (x, y) in ((n, c[1:]) for n, c in cities.items())
                       if inside is None or inside(x, y))
        self.assertEqual(sorted(got['labelled'] + got['keyed']), drawn,
                         'every city labelled beside its dot or in the key, once')
        return got

    # -------------------------------------------------------- the labels

    def test_random_tables_of_100_cities_have_no_overlapping_text(self):
        for seed in range(1, 7):
            with self.subTest(seed=seed):
                self.assert_readable(random_cities(seed, 100, 320, 200))

    def test_any_spread_has_no_overlapping_text(self):
        rng = random.Random(9)
        wide = {n: ('W%d' % n, rng.randrange(-2**31, 2**31), rng.randrange(-2**31, 2**31))
                for n in range(100)}
        clustered = {n: ('Cl%02d' % n, int(rng.gauss(0, 4)), int(rng.gauss(0, 4)))
                     for n in range(100)}
        long_names = {n: (bytes([0xff] * 15 + [0x41]), n * 3, n % 7) for n in range(100)}
        for what, cities in (('wide', wide), ('clustered', clustered),
                             ('long escaped names', long_names), ('none', {}),
                             ('one', {42: ('Solo', 5, 5)})):
            with self.subTest(what):
                self.assert_readable(cities)

    def test_crowded_cases_have_no_overlapping_text(self):
        row = {n: ('City%02d' % n, 100 + n, 50) for n in range(20)}
        row[20] = ('Faraway', 3000, 2000)
        one_spot = {n: ('Same%02d' % n, 10, 10) for n in range(100)}
        many_at_spots = {n: ('Pile%02d' % n, 10 * (n % 3), 0) for n in range(60)}
        many_at_spots.update({n: ('Near%02d' % n, n % 9, 2 + n // 9) for n in range(60, 100)})
        for what, cities in (('20 cities one unit apart and one far away', row),
                             ('100 cities at one spot', one_spot),
                             ('many at few spots', many_at_spots)):
            with self.subTest(what):
                got = self.assert_readable(cities)
                self.assertGreater(len(got['keyed']), 0)
        got = self.browser.js("document.querySelector('#legend').textContent")
        self.assertIn('labels moved to the key below', got)

    def test_region_and_background_keep_text_apart(self):
        background = os.path.join(self.dir, 'world.png')
        with open(background, 'wb') as f:
            f.write(png(64, 40, lambda x, y: (40, 90 + x, 160 - y)))
        cities = random_cities(3, 100, 320, 200)
        self.assert_readable(cities, '--background', background, '--extent', '0,0,320,200')
        self.assert_readable(cities, '--region', '100,50,200,150',
                             inside=lambda x, y: 100 <= x <= 200 and 50 <= y <= 150)
        image = self.browser.js('''(() => {
            const image = document.querySelector('#background');
            return image ? 1 : 0; })()''')
        self.assertEqual(image, 0, 'no background asked for')
        self.page(cities, '--background', background)
        href = self.browser.js(
            "document.querySelector('#background').getAttribute('href').slice(0, 22)")
        self.assertEqual(href, 'data:image/png;base64,')

    def test_every_text_stays_inside_the_picture_at_any_box(self):
        """Tick values as wide as the box's furthest coordinates, at the
        frame's very edges, are not cut off by the picture's own edge."""
        inside = '''(() => {
          const svg = document.querySelector('#view svg');
          const all = svg.viewBox.baseVal;
          // The legend and the key stand below the map on the page, as its text.
          return Array.from(svg.querySelectorAll('text')).filter(t => !t.closest('#legend, #key'))
            .map(t => [t.textContent, t.getBBox()])
            .filter(([, b]) => b.x < all.x || b.y < all.y || b.x + b.width > all.x + all.width ||
                               b.y + b.height > all.y + all.height)
            .map(([text, b]) => text + ' at ' + [b.x, b.y, b.width, b.height].map(Math.round));
        })()'''
        cities = random_cities(8, 40, 320, 200)
        for region in ('-1e12,-1e12,1e12,1e12', '0,0,1e12,1', '0,0,1,1e12',
                       '-1e12,0,-999999999999,1', '1e11,1e11,1.0000000001e11,1.0000000001e11',
                       '-2000000000,0,2000000000,1000000000',
                       '-2147483648,-2147483648,2147483647,2147483647'):
            with self.subTest(region):
                x0, y0, x1, y1 = map(float, region.split(','))
                self.assert_readable(cities, '--region', region,
                                     inside=lambda x, y: x0 <= x <= x1 and y0 <= y <= y1)
                self.assertEqual(self.browser.js(inside), [])
        wide = {n: ('W%d' % n, x, y) for n, (x, y) in enumerate(
            [(-2**31, -2**31), (2**31 - 1, 2**31 - 1), (-2**31, 2**31 - 1), (2**31 - 1, -2**31)])}
        with self.subTest('the corners of the int32 range'):
            self.assert_readable(wide)
            self.assertEqual(self.browser.js(inside), [])

    def test_a_long_file_name_does_not_shrink_the_map(self):
        """A file name that escapes to a long text (a stranger's download)
        must not make the picture many times wider than its map, which the
        page would then show a fraction of its size: the title drawn is its
        end, cut to the map's width."""
        cities = random_cities(10, 30, 320, 200)
        widths = {}
        for what, name in (('short', b'short.dat'), ('long', b'\xff' * 240 + b'.dat'),
                           ('long, with control bytes', b'\x1b[2J' * 60 + b'.dat')):
            with self.subTest(what):
                path = os.path.join(self.dir.encode(), name)
                with open(path, 'wb') as f:
                    f.write(table(cities))
                page = os.path.join(self.dir, 'long-name.html')
                with open(page, 'wb') as out:
                    run = subprocess.run([MAP_BINARY, '--html', path], stdout=out,
                                         stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.browser.open(page)
                got = self.browser.js('''(() => {
                  const svg = document.querySelector('#view svg');
                  const title = svg.querySelector('#title');
                  const box = title.getBBox();
                  return {width: svg.viewBox.baseVal.width, right: box.x + box.width,
                          text: title.textContent, whole: document.title}; })()''')
                widths[what] = got['width']
                self.assertLessEqual(got['right'], got['width'], 'the title within the picture')
                self.assertTrue(got['text'].endswith('.dat'), got['text'])
                self.assertIn(got['text'].lstrip('.'), got['whole'],
                              'the page still names the whole path')
                self.assertEqual(self.browser.problems(), [])
        self.assertEqual(widths['long'], widths['short'])
        self.assertEqual(widths['long, with control bytes'], widths['short'])

    # ---------------------------------------------------------- the page

    def view_box(self):
        return self.browser.js("document.querySelector('#view svg').getAttribute('viewBox')"
                               ".split(' ').map(Number)")

    def screen_of(self, selector):
        """The middle of an element, in the window's pixels."""
        return self.browser.js('''(() => {
            const r = document.querySelector(%s).getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2]; })()''' % json.dumps(selector))

    def map_point(self, x, y):
        return self.browser.js('''(() => {
            const svg = document.querySelector('#view svg');
            const p = new DOMPoint(%f, %f).matrixTransform(svg.getScreenCTM().inverse());
            return [p.x, p.y]; })()''' % (x, y))

    def record_shown(self):
        return self.browser.js("document.getElementById('record').textContent")

    def listing_line(self, number):
        return self.browser.js(
            "document.querySelector('#records li[data-record=\"%d\"]').textContent" % number)

    def test_the_page_stands_alone(self):
        path = self.page(random_cities(4, 30, 320, 200))
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
        for outside in ('<script src', '<link', 'url(http', '@import', '@font-face'):
            self.assertNotIn(outside, text)
        addresses = re.findall(r'[a-z]+://[^" ]*', text)
        self.assertEqual(set(addresses), {'http://www.w3.org/2000/svg'})
        # Text as text: the labels are in the page's DOM, not painted.
        self.assertGreater(self.browser.js("document.querySelectorAll('svg .label').length"), 0)

    def test_a_hostile_data_file_cannot_put_markup_or_script_into_the_page(self):
        """Names and a file name made of markup (a stranger's download): the
        page gets them as text, in its labels, its data, its record lines
        and its search, and runs no script but its own."""
        names = {1: b'</script><scrip', 2: b'<img src=x oner', 3: b'"><b>bold</b>', 4: b"a&amp;b 'q'",
                 5: b'<!--', 6: b']]></svg>'}
        folder = os.path.join(self.dir, '<b>x</b>&amp')
        os.makedirs(folder, exist_ok=True)
        data = os.path.join(folder, 'a"b.dat')
        with open(data, 'wb') as f:
            f.write(table({n: (name, 20 * n, 10 * n) for n, name in names.items()}))
        page = os.path.join(self.dir, 'hostile.html')
        with open(page, 'wb') as out:
            run = subprocess.run([MAP_BINARY, '--html', data], stdout=out,
                                 stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.browser.open(page)
        got = self.browser.js(r"""(() => ({
          scripts: document.querySelectorAll('script').length,
          foreign: document.querySelectorAll('body img, body b, #view svg svg').length,
          title: document.title, heading: document.querySelector('h1').textContent,
          labels: Array.from(document.querySelectorAll('#cities .spot')).map(
            s => s.dataset.label),
          lines: Array.from(document.querySelectorAll('#records li')).map(
            li => li.textContent) }))()""")
        self.assertEqual(got['scripts'], 1)
        self.assertEqual(got['foreign'], 0, 'no element made of a name')
        self.assertEqual(got['heading'], data)
        self.assertIn(data, got['title'])
        shown = ['#%d %s' % (n, name.decode()) for n, name in names.items()]
        self.assertEqual(got['labels'], shown)
        for line, text in zip(got['lines'], shown):
            self.assertTrue(line.startswith(text + ' '), line)
        self.assertEqual(len(got['lines']), len(shown))
        for n, name in names.items():
            with self.subTest(name=name):
                self.search_for(name.decode()[1:6])
                self.assertIn('#%d %s' % (n, name.decode()), self.browser.js(
                    "Array.from(document.querySelectorAll('#matches li'))"
                    ".map(li => li.textContent)"))

    def test_the_page_is_utf8_whatever_bytes_the_names_hold(self):
        """A name's bytes that are no UTF-8 (a DOS code page's letters, a
        stray byte) would make the page itself no UTF-8, and the browser
        shows each as a replacement sign: the record line shows them as the
        labels do, \\xhh, and keeps a well-formed character whole."""
        path = self.page({1: (b'Caf\xe9', 10, 10), 2: (b'\xff\xfe\x80\x1b[2J', 50, 20),
                          3: ('Café'.encode(), 90, 30), 4: (b'Plain', 130, 40)})
        with open(path, 'rb') as f:
            f.read().decode('utf-8')   # raises on a byte that is not UTF-8
        shown = {}
        for number in (1, 2, 3, 4):
            line = self.listing_line(number)
            self.assertNotIn('\ufffd', line)
            shown[number] = line.split('  ')[0].strip()
        self.assertEqual(shown[1], '#1 Caf\\xe9')
        self.assertEqual(shown[2], '#2 \\xff\\xfeM-^@^[[2J')
        self.assertEqual(shown[3], '#3 Café')
        self.assertEqual(shown[4], '#4 Plain')

    def test_the_keys_zoom_and_leave_the_browsers_own_shortcuts_alone(self):
        """+, - and 0 zoom the map; with Ctrl (or Alt, or Cmd) they are the
        browser's zoom of the whole page, which must not move the map too."""
        self.page(random_cities(16, 50, 320, 200))
        home = self.view_box()

        def press(key, code, key_code, modifiers=0):
            for kind in ('keyDown', 'keyUp'):
                self.browser.call('Input.dispatchKeyEvent', {
                    'type': kind, 'key': key, 'code': code, 'windowsVirtualKeyCode': key_code,
                    'modifiers': modifiers})
        press('+', 'Equal', 187)
        zoomed = self.view_box()
        self.assertLess(zoomed[2], home[2], '+ zooms in')
        for modifiers in (1, 2, 4):   # Alt, Ctrl, Meta
            for key, code, key_code in (('-', 'Minus', 189), ('+', 'Equal', 187),
                                        ('0', 'Digit0', 48)):
                with self.subTest(key=key, modifiers=modifiers):
                    press(key, code, key_code, modifiers)
                    self.assertEqual(self.view_box(), zoomed)
        press('-', 'Minus', 189)
        self.assertGreater(self.view_box()[2], zoomed[2], '- zooms out')
        press('0', 'Digit0', 48)
        self.assertEqual(self.view_box(), home, '0 shows it all')

    def test_wheel_zooms_around_the_pointer_and_dragging_pans(self):
        self.page(random_cities(5, 50, 320, 200))
        x, y = self.screen_of('#view')
        before = self.view_box()
        under = self.map_point(x + 100, y + 50)
        self.browser.mouse('mouseWheel', x + 100, y + 50, deltaX=0, deltaY=-300)
        zoomed = self.view_box()
        self.assertLess(zoomed[2], before[2] * 0.9, 'the wheel zooms in')
        self.assertAlmostEqual(zoomed[2] / zoomed[3], before[2] / before[3], places=3)
        still = self.map_point(x + 100, y + 50)
        self.assertAlmostEqual(still[0], under[0], delta=0.5)
        self.assertAlmostEqual(still[1], under[1], delta=0.5)
        self.browser.mouse('mouseWheel', x, y, deltaX=0, deltaY=300)
        self.assertGreater(self.view_box()[2], zoomed[2], 'and back out')

        start = self.view_box()
        grabbed = self.map_point(x, y)
        self.browser.mouse('mousePressed', x, y, button='left', buttons=1, clickCount=1)
        for step in range(1, 6):
            self.browser.mouse('mouseMoved', x + 24 * step, y + 12 * step, button='left',
                               buttons=1)
        self.browser.mouse('mouseReleased', x + 120, y + 60, button='left', buttons=0,
                           clickCount=1)
        moved = self.view_box()
        self.assertLess(moved[0], start[0], 'dragging right shows more of the left')
        self.assertLess(moved[1], start[1])
        self.assertAlmostEqual(moved[2], start[2], places=6)
        held = self.map_point(x + 120, y + 60)
        self.assertAlmostEqual(held[0], grabbed[0], delta=0.5, msg='the map moves with the pointer')
        self.assertAlmostEqual(held[1], grabbed[1], delta=0.5)

    def test_zooming_in_parts_a_crowd_of_dots(self):
        row = {n: ('City%02d' % n, 100 + n, 50) for n in range(20)}
        row[20] = ('Faraway', 3000, 2000)
        self.page(row)
        dots = """Array.from(document.querySelectorAll('.spot circle')).slice(0, 20)
            .map(c => { const r = c.getBoundingClientRect();
                        return [r.left, r.top, r.width, r.height]; })"""

        def touching(rects):
            return sum(1 for i, a in enumerate(rects) for b in rects[i + 1:]
                       if abs(a[0] - b[0]) < a[2] and abs(a[1] - b[1]) < a[3])
        before = self.browser.js(dots)
        self.assertGreater(touching(before), 100, 'one blot at first')
        x = sum(r[0] + r[2] / 2 for r in before) / 20
        y = before[0][1] + before[0][3] / 2
        for _ in range(12):
            self.browser.mouse('mouseWheel', x, y, deltaX=0, deltaY=-400)
        after = self.browser.js(dots)
        self.assertEqual(touching(after), 0, 'twenty dots apart')
        self.assertAlmostEqual(after[0][2], before[0][2], delta=0.5,
                               msg='a dot as large on the screen as before')
        self.browser.key('0', 'Digit0', 48)
        self.assertEqual(self.browser.js(dots), before, '0 shows it all as it was')

    def test_two_fingers_pinch_to_zoom(self):
        self.page(random_cities(6, 50, 320, 200))
        self.browser.call('Emulation.setTouchEmulationEnabled', {'enabled': True,
                                                                 'maxTouchPoints': 2})
        x, y = self.screen_of('#view')
        before = self.view_box()

        def touch(kind, spread):
            points = [] if kind == 'touchEnd' else [
                {'x': x - spread, 'y': y, 'id': 1}, {'x': x + spread, 'y': y, 'id': 2}]
            self.browser.call('Input.dispatchTouchEvent', {'type': kind, 'touchPoints': points})
        touch('touchStart', 40)
        for spread in (60, 80, 100, 120):
            touch('touchMove', spread)
        touch('touchEnd', 0)
        self.browser.call('Emulation.setTouchEmulationEnabled', {'enabled': False})
        after = self.view_box()
        self.assertAlmostEqual(after[2], before[2] / 3, delta=before[2] * 0.05,
                               msg='fingers three times as far apart: three times closer')

    def test_pointing_at_a_city_or_tabbing_to_it_shows_its_record(self):
        cities = {3: ('Ashford', 40, 40), 17: ('Brindlemere', 200, 120),
                  42: ('Coldharbor', 290, 30)}
        self.page(cities)
        self.assertNotIn('Brindlemere', self.record_shown())
        x, y = self.screen_of('#spot-1 circle')
        self.browser.mouse('mouseMoved', x, y)
        self.assertEqual(self.record_shown(), self.listing_line(17))
        line = self.listing_line(17)
        for part in ('17', 'Brindlemere', '200', '120', 'CITY.DAT'):
            self.assertIn(part, line)

        self.browser.js("document.activeElement.blur()")
        self.browser.key('Tab', 'Tab', 9)   # the search box
        self.assertEqual(self.browser.js("document.activeElement.id"), 'search')
        for number, spot in ((3, 'spot-0'), (17, 'spot-1'), (42, 'spot-2')):
            self.browser.key('Tab', 'Tab', 9)
            self.assertEqual(self.browser.js("document.activeElement.id"), spot)
            self.assertEqual(self.record_shown(), self.listing_line(number))

    def test_the_search_box_finds_a_city_by_name_or_number_and_centres_it(self):
        cities = random_cities(7, 100, 320, 200)
        cities[57] = ('Quelmark', 300, 190)
        self.page(cities)
        for typed, number in (('quel', 57), ('#12', 12), ('City33', 33), ('9', 9)):
            with self.subTest(typed):
                self.browser.js("document.getElementById('search').value = ''")
                self.browser.js("document.getElementById('search').focus()")
                self.browser.call('Input.insertText', {'text': typed})
                item = "document.querySelector('#records li[data-record=\"%d\"]')" % number
                spot = self.browser.js(item + ".dataset.spot")
                dot = self.browser.js('''(() => {
                    const c = document.querySelector('#spot-%s circle');
                    return [c.cx.baseVal.value, c.cy.baseVal.value]; })()''' % spot)
                box = self.view_box()
                self.assertAlmostEqual(box[0] + box[2] / 2, dot[0], delta=0.01)
                self.assertAlmostEqual(box[1] + box[3] / 2, dot[1], delta=0.01)
                self.assertEqual(self.record_shown(), self.listing_line(number))
                self.assertIn('#%d ' % number,
                              self.browser.js("document.getElementById('status').textContent"))
                self.assertTrue(self.browser.js(
                    "document.getElementById('spot-%s').classList.contains('found')" % spot))
        self.browser.js("document.getElementById('search').value = ''")
        self.browser.call('Input.insertText', {'text': 'Nowhere'})
        self.assertEqual(self.browser.js("document.getElementById('status').textContent"),
                         'No city matches that.')


    # ------------------------------------------- the window, zoom, search

    def test_the_map_takes_the_window_with_legend_and_key_below(self):
        cities = random_cities(11, 100, 320, 200)
        for width, height in ((1280, 900), (1920, 1080)):
            with self.subTest('%dx%d' % (width, height)):
                self.browser.call('Emulation.setDeviceMetricsOverride', {
                    'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': False})
                try:
                    self.page(cities)
                    got = self.browser.js(LAYOUT)
                finally:
                    self.browser.call('Emulation.clearDeviceMetricsOverride')
                self.assertTrue(got['frame'][0] >= 0.6 * width or got['frame'][1] >= 0.75 * height,
                                'the frame %r fills the window, one way or the other' % got['frame'])
                self.assertLessEqual(got['view_bottom'], height, 'the map on the first screen')
                self.assertGreaterEqual(min(got['label_heights']), 14,
                                        'labels as large as text one reads')
                self.assertGreaterEqual(got['about_top'], got['view_bottom'],
                                        'legend and key below the map')
                self.assertEqual(got['legend_lines'], got['about_lines'][:len(got['legend_lines'])])
                self.assertEqual(got['key_entries'], got['about_key'])
                self.assertGreater(len(got['key_entries']), 0)

    def test_a_small_window_keeps_labels_readable_and_the_page_its_width(self):
        """In a window too small for the whole map's labels to be read (a
        small laptop, a phone), the labels are drawn as large as one reads,
        at home and zoomed in, placed again apart; and the page is no wider
        than the window."""
        crowd = {n: ('Crowd%02d' % n, 200 + 10 * (n % 4), 100 + 10 * (n // 4)) for n in range(12)}
        crowd[12] = ('Faraway', 5000, 3000)
        for width, height in ((800, 600), (400, 800)):
            for what, cities, at in (('100 cities', random_cities(11, 100, 320, 200),
                                      '#spot-40 circle'),
                                     ('a crowd', crowd, '#spot-5 circle')):
                with self.subTest(window='%dx%d' % (width, height), cities=what):
                    self.browser.call('Emulation.setDeviceMetricsOverride', {
                        'width': width, 'height': height, 'deviceScaleFactor': 1,
                        'mobile': False})
                    try:
                        self.page(cities)
                        self.assertLessEqual(
                            self.browser.js('document.documentElement.scrollWidth'), width,
                            'no sideways scrolling')
                        levels = [self.browser.js(SEEN)]
                        for _ in range(3):
                            self.zoom_in_on(at, 3)
                            levels.append(self.browser.js(SEEN))
                    finally:
                        self.browser.call('Emulation.clearDeviceMetricsOverride')
                    for level, seen in enumerate(levels):
                        self.assertEqual(seen['overlaps'], [], 'zoom level %d' % level)
                        self.assertEqual(seen['outside'], [], 'zoom level %d' % level)
                        self.assertGreater(len(seen['labelled']), 0, 'zoom level %d' % level)
                        for h in seen['heights']['label']:
                            self.assertGreaterEqual(h, 14, 'labels as large as text one reads')
                        for h in seen['heights']['number']:
                            self.assertGreaterEqual(h, 11.5, 'numbers one can read')
                    if what == 'a crowd':
                        self.assertGreater(len(levels[-1]['labelled']), len(levels[0]['labelled']),
                                           'more of the crowd labelled zoomed in')

    def test_a_window_made_smaller_places_the_labels_again(self):
        """Zoomed in, then the window made small: the labels are placed for
        what the smaller window shows, as large as before on the screen."""
        self.browser.call('Emulation.setDeviceMetricsOverride', {
            'width': 1280, 'height': 900, 'deviceScaleFactor': 1, 'mobile': False})
        try:
            self.page(random_cities(15, 100, 320, 200))
            self.zoom_in_on('#spot-30 circle', 3)
            before = self.browser.js(SEEN)
            self.browser.call('Emulation.setDeviceMetricsOverride', {
                'width': 400, 'height': 800, 'deviceScaleFactor': 1, 'mobile': False})
            self.browser.js('new Promise(done => requestAnimationFrame(() => '
                            'requestAnimationFrame(done)))')
            after = self.browser.js(SEEN)
        finally:
            self.browser.call('Emulation.clearDeviceMetricsOverride')
        self.assertEqual(after['overlaps'], [])
        self.assertEqual(after['outside'], [], 'labels within what the window shows')
        self.assertGreater(len(after['labelled']), 0)
        for h in after['heights']['label']:
            self.assertGreaterEqual(h, 14, 'labels as large as text one reads')
        self.assertNotEqual(after['labelled'], before['labelled'])

    def test_the_matches_stay_inside_the_map_and_off_the_city_found(self):
        """Names escaped to 64 characters, every one a match: the list of
        them stays over the map, each match whole from its record number
        on, clear of the city found (centred), and the page no wider than
        the window, in a phone's window as in a laptop's."""
        cities = {n: (bytes([0xff] * 15 + [0x41 + n]), n * 3, n % 7) for n in range(26)}
        for width, height in ((400, 800), (1280, 900)):
            with self.subTest(window='%dx%d' % (width, height)):
                self.browser.call('Emulation.setDeviceMetricsOverride', {
                    'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': False})
                try:
                    self.page(cities)
                    self.search_for('\\xff')
                    self.browser.key('Enter', 'Enter', 13)
                    got = self.browser.js(r"""(() => {
                      const box = e => e.getBoundingClientRect();
                      const view = box(document.getElementById('view'));
                      const list = box(document.getElementById('matches'));
                      const status = box(document.getElementById('status'));
                      const dot = box(document.querySelector('.spot.found circle'));
                      return {view: [view.left, view.right], list: [list.left, list.right],
                              under: dot.right > list.left && dot.left < list.right &&
                                     dot.bottom > list.top && dot.top < list.bottom,
                              status: [status.left, status.right], items: Array.from(
                                document.querySelectorAll('#matches li')).map(li => box(li).left),
                              width: document.documentElement.scrollWidth}; })()""")
                finally:
                    self.browser.call('Emulation.clearDeviceMetricsOverride')
                self.assertEqual(len(got['items']), 26)
                self.assertGreaterEqual(got['list'][0], got['view'][0], 'the list within the map')
                self.assertLessEqual(got['list'][1], got['view'][1])
                for left in got['items']:
                    self.assertGreaterEqual(left, got['view'][0], 'each match from its start')
                self.assertFalse(got['under'], 'the city found is not under the list')
                self.assertGreaterEqual(got['status'][0], 0)
                self.assertLessEqual(got['status'][1], width, 'the status within the window')
                self.assertLessEqual(got['width'], width, 'no sideways scrolling')

    def zoom_in_on(self, selector, steps):
        x, y = self.screen_of(selector)
        for _ in range(steps):
            self.browser.mouse('mouseWheel', x, y, deltaX=0, deltaY=-400)

    def test_zoomed_in_labels_keep_their_size_and_are_placed_again_apart(self):
        crowd = {n: ('Crowd%02d' % n, 200 + 10 * (n % 4), 100 + 10 * (n // 4)) for n in range(12)}
        crowd[12] = ('Faraway', 5000, 3000)
        row = {n: ('City%02d' % n, 100 + n, 50) for n in range(20)}
        row[20] = ('Faraway', 3000, 2000)
        for what, cities, at in (('a crowd', crowd, '#spot-5 circle'),
                                 ('a row one unit apart', row, '#spot-10 circle'),
                                 ('100 cities', random_cities(12, 100, 320, 200), '#spot-40 circle'),
                                 ('a table\'s spread', random_cities(13, 100, 3000, 2000),
                                  '#spot-7 circle')):
            with self.subTest(what):
                self.page(cities)
                home = self.browser.js(SEEN)
                self.assertEqual(home['overlaps'], [])
                levels = [home]
                for _ in range(4):
                    self.zoom_in_on(at, 3)
                    seen = self.browser.js(SEEN)
                    self.assertEqual(seen['overlaps'], [], 'texts that overlap, zoomed in')
                    self.assertEqual(seen['outside'], [], 'texts outside the frame in view')
                    for kind in ('label', 'number'):
                        for h in seen['heights'][kind]:
                            self.assertAlmostEqual(h, home['heights'][kind][0], delta=0.3,
                                                   msg=kind + ' as large on the screen as before')
                    levels.append(seen)
                drawn = [len(level['labelled']) + len(level['numbered']) for level in levels]
                if what == 'a crowd':
                    self.assertLess(len(home['labelled']), 12, 'a blot at first')
                    self.assertEqual(sorted(levels[-1]['labelled']), list(range(12)),
                                     'every city of the crowd labelled once there is room')
                if what == 'a row one unit apart':
                    self.assertGreater(drawn[-1], drawn[0], 'more of the row labelled')
                self.browser.key('0', 'Digit0', 48)
                self.assertEqual(self.browser.js(SEEN), home, '0: the map as it was')

    def test_zoomed_in_by_a_hair_each_label_stands_where_the_program_put_it(self):
        """The page places labels again by the program's own rules: at
        almost the whole map's scale it finds the program's places."""
        many_at_spots = {n: ('Pile%02d' % n, 10 * (n % 3), 0) for n in range(60)}
        many_at_spots.update({n: ('Near%02d' % n, n % 9, 2 + n // 9) for n in range(60, 100)})
        tables = [random_cities(seed, 100, 320, 200) for seed in (1, 2, 3)]
        tables.append(many_at_spots)
        for number, cities in enumerate(tables):
            with self.subTest(table=number):
                self.page(cities)
                before = self.browser.js(PLACES)
                x, y = self.screen_of('#axes rect')
                self.browser.mouse('mouseWheel', x, y, deltaX=0, deltaY=-0.05)
                self.assertTrue(self.browser.js(
                    "document.querySelector('#view svg').classList.contains('zoomed')"))
                after = self.browser.js(PLACES)
                self.assertEqual([p[:3] for p in after], [p[:3] for p in before],
                                 'each spot labelled the same way')
                for old, new in zip(before, after):
                    self.assertAlmostEqual(new[3], old[3], delta=1.5, msg=old[0])
                    self.assertAlmostEqual(new[4], old[4], delta=1.5, msg=old[0])

    def test_zoomed_in_by_a_thousandth_the_labels_are_the_programs_to_the_last_one(self):
        """The page places labels from the places the program computed, not
        from the picture's numbers rounded to hundredths: a label that just
        fits beside its dot in the program fits in the page too, and no
        city loses its label for a thousandth of a zoom."""
        rng = random.Random(77)
        tables = []
        for t in range(29):
            if t % 3 == 0:
                cities = {n: ('G%02d' % n, int(rng.gauss(100, 15)), int(rng.gauss(60, 10)))
                          for n in range(100)}
            elif t % 3 == 1:
                cities = {n: ('Name%d' % n * (1 + n % 2), rng.randrange(0, 60),
                              rng.randrange(0, 40)) for n in range(100)}
            else:
                continue
            if t in (0, 28):
                tables.append(cities)
        for number, cities in enumerate(tables):
            with self.subTest(table=number):
                self.page(cities)
                before = self.browser.js(PLACES)
                x, y = self.screen_of('#axes rect')
                self.browser.mouse('mouseWheel', x, y, deltaX=0, deltaY=-0.001)
                after = self.browser.js(PLACES)
                self.assertEqual([p[:3] for p in after], [p[:3] for p in before],
                                 'each spot labelled the same way')
                for old, new in zip(before, after):
                    self.assertAlmostEqual(new[3], old[3], delta=0.5, msg=old[0])
                    self.assertAlmostEqual(new[4], old[4], delta=0.5, msg=old[0])

    def search_for(self, text):
        self.browser.js("document.getElementById('search').value = ''")
        self.browser.js("document.getElementById('search').focus()")
        self.browser.call('Input.insertText', {'text': text})

    def found(self):
        """The record shown as found: centred, marked, the only one marked,
        and the current one of the list."""
        got = self.browser.js(FOUND)
        self.assertEqual(len(got['marked']), 1, got)
        self.assertAlmostEqual(got['centre'][0], got['dot'][0], delta=0.01)
        self.assertAlmostEqual(got['centre'][1], got['dot'][1], delta=0.01)
        self.assertEqual(got['current'], got['record'])
        self.assertEqual(self.record_shown(), self.listing_line(got['record']))
        return got['record']

    def test_the_search_lists_every_match_and_steps_through_them(self):
        cities = random_cities(14, 40, 320, 200)
        cities.update({6: ('Stonehound', 40, 40), 8: ('Stonebridge', 200, 150),
                       9: ('Stoneport', 300, 20), 12: ('Milestone', 120, 180),
                       60: ('Brimstone', 10, 190)})
        self.page(cities)
        self.search_for('stone')
        listed = self.browser.js("Array.from(document.querySelectorAll('#matches li'))"
                                 ".map(li => li.textContent)")
        self.assertEqual(listed, ['#6 Stonehound', '#8 Stonebridge', '#9 Stoneport',
                                  '#12 Milestone', '#60 Brimstone'],
                         'those that start with it first, then those that hold it')
        self.assertEqual(self.found(), 6)
        self.assertIn('1 of 5', self.browser.js("document.getElementById('status').textContent"))
        steps = [('Enter', 'Enter', 13, 8), ('Enter', 'Enter', 13, 9),
                 ('ArrowDown', 'ArrowDown', 40, 12), ('ArrowDown', 'ArrowDown', 40, 60),
                 ('Enter', 'Enter', 13, 6), ('ArrowUp', 'ArrowUp', 38, 60),
                 ('ArrowUp', 'ArrowUp', 38, 12)]
        for key, code, key_code, number in steps:
            with self.subTest(key=key, number=number):
                self.browser.key(key, code, key_code)
                self.assertEqual(self.found(), number)
        self.browser.js("document.querySelectorAll('#matches li')[2].click()")
        self.assertEqual(self.found(), 9, 'a match of the list clicked')
        # Tab goes on from the city found, not from the first of the map.
        spot = self.browser.js("document.querySelector('#records li[data-record=\"9\"]').dataset.spot")
        self.browser.key('Tab', 'Tab', 9)
        self.assertEqual(self.browser.js("document.activeElement.id"), 'spot-' + spot)
        self.browser.key('Tab', 'Tab', 9)
        self.assertEqual(self.browser.js("document.activeElement.id"), 'spot-%d' % (int(spot) + 1))
        self.search_for('#8')
        self.assertEqual(self.found(), 8)
        self.assertEqual(self.browser.js("document.querySelectorAll('#matches li').length"), 1)
        self.search_for('Nowhere')
        self.assertTrue(self.browser.js("document.getElementById('matches').hidden"))
        self.assertEqual(self.browser.js("document.querySelectorAll('.spot.found').length"), 0)


# Where the page puts the map, its labels, the legend and the key.
LAYOUT = r"""
(() => {
  const rect = s => document.querySelector(s).getBoundingClientRect();
  const frame = rect('#axes rect');
  const view = rect('#view');
  const texts = s => Array.from(document.querySelectorAll(s)).map(e => e.textContent);
  return {frame: [frame.width, frame.height], view_bottom: view.bottom,
          label_heights: Array.from(document.querySelectorAll('#cities .label'))
                             .map(t => t.getBoundingClientRect().height),
          about_top: rect('#about').top,
          legend_lines: texts('#legend text'), about_lines: texts('#about p'),
          key_entries: texts('#key .key-entry'), about_key: texts('#about li')};
})()
"""

# The texts and dots of the map in the window, as the window shows them:
# the pairs that overlap, the texts outside the frame, which records are
# labelled with their name or their number, and how tall the texts are.
SEEN = r"""
(() => {
  const view = document.getElementById('view').getBoundingClientRect();
  const frame = document.querySelector('#axes rect').getBoundingClientRect();
  const seen = r => r.width > 0 && r.right > view.left && r.left < view.right &&
                    r.bottom > view.top && r.top < view.bottom;
  const texts = Array.from(document.querySelectorAll('#cities text'))
    .map(t => ({text: t.textContent, r: t.getBoundingClientRect(), spot: t.closest('.spot').id,
                kind: t.classList.contains('label') ? 'label' : 'number'}))
    .filter(t => seen(t.r));
  const dots = Array.from(document.querySelectorAll('#cities circle'))
    .map(c => ({r: c.getBoundingClientRect(), spot: c.closest('.spot').id})).filter(d => seen(d.r));
  const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom &&
                          b.top < a.bottom;
  const overlaps = [];
  for (let i = 0; i < texts.length; ++i) {
    for (let j = i + 1; j < texts.length; ++j)
      if (meets(texts[i].r, texts[j].r))
        overlaps.push(texts[i].text + ' / ' + texts[j].text);
    for (const dot of dots)
      if (dot.spot !== texts[i].spot && meets(texts[i].r, dot.r))
        overlaps.push(texts[i].text + ' / the dot of ' + dot.spot);
  }
  const inside = r => r.left >= Math.max(frame.left, view.left) - 0.5 &&
                      r.top >= Math.max(frame.top, view.top) - 0.5 &&
                      r.right <= Math.min(frame.right, view.right) + 0.5 &&
                      r.bottom <= Math.min(frame.bottom, view.bottom) + 0.5;
  const numbers = kind => texts.filter(t => t.kind === kind)
    .flatMap(t => Array.from(t.text.matchAll(/#(\d+)/g)).map(m => Number(m[1])));
  const heights = kind => [...new Set(texts.filter(t => t.kind === kind)
                                           .map(t => Math.round(t.r.height * 10) / 10))];
  return {overlaps, outside: texts.filter(t => !inside(t.r)).map(t => t.text),
          labelled: numbers('label'), numbered: numbers('number'), dots: dots.length,
          heights: {label: heights('label'), number: heights('number')}};
})()
"""

# How each spot is labelled as the window shows it: its label's kind,
# whether a leader leads to it, and where it stands on the screen.
PLACES = r"""
(() => Array.from(document.querySelectorAll('.spot')).map(spot => {
  const shown = e => e.getBoundingClientRect().width > 0;
  const text = Array.from(spot.querySelectorAll('text')).filter(shown)[0];
  const leader = Array.from(spot.querySelectorAll('line')).filter(shown).length > 0;
  if (!text)
    return [spot.id, 'key only', false, 0, 0];
  const r = text.getBoundingClientRect();
  return [spot.id, text.classList.contains('label') ? 'label' : 'number', leader, r.left, r.top];
}))()
"""

# The city the search shows: its record, its dot, the view's centre, the
# spots marked, the current match of the list.
FOUND = r"""
(() => {
  const marked = Array.from(document.querySelectorAll('.spot.found')).map(s => s.id);
  const svg = document.querySelector('#view svg');
  const box = svg.getAttribute('viewBox').split(' ').map(Number);
  const current = document.querySelector('#matches li.current');
  const spot = document.getElementById(marked[0] || 'none');
  const dot = spot ? spot.querySelector('circle') : null;
  const record = spot ? Number(Array.from(document.querySelectorAll('#records li'))
      .find(li => document.getElementById('record').textContent === li.textContent)
      .dataset.record) : -1;
  return {marked, centre: [box[0] + box[2] / 2, box[1] + box[3] / 2],
          dot: dot ? [dot.cx.baseVal.value, dot.cy.baseVal.value] : [],
          record, current: current ? Number(/^#(\d+)/.exec(current.textContent)[1]) : -2};
})()
"""


def main():
    global MAP_BINARY
    if len(sys.argv) < 2:
        print('usage: map_page_test.py CITYLOC_MAP_BINARY [unittest options]', file=sys.stderr)
        return 2
    MAP_BINARY = os.path.abspath(sys.argv[1])
    if not CHROMIUM:
        print('SKIPPED: chromium is not installed (scripts/deps installs it)')
        return 77
    program = unittest.main(argv=[sys.argv[0]] + sys.argv[2:], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
