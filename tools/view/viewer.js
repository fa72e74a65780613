// The page of `dltool view`: shows views of one drawing that the server draws, moves them and
// picks drawables. The page's other scripts (input, units, measure, find, layers, theme,
// export) join in through its hooks. Plain JavaScript, no build step.
//
// A view is a world box shown on the canvas: world (x0, y0) lies at the centre of pixel
// (0, 0) and world (x1, y1) at the centre of pixel (width - 1, height - 1), as on the server.
'use strict';

const viewer = (() => {
  const canvas = document.getElementById('canvas');
  const context = canvas.getContext('2d');

  // Smallest and largest world units per pixel, and the 32-bit world the boxes must stay in.
  const MIN_SCALE = 1 / 16;
  const MAX_SCALE = 2 ** 32 / 64;
  const WORLD_MIN = -(2 ** 31);
  const WORLD_MAX = 2 ** 31 - 1;
  const PICK_TOLERANCE = 3;     // pixels around a click
  const LISTED_DRAWABLES = 40;  // a box pick lists this many, then counts by class

  // Where the page's other scripts join in: what every view request adds to its query, what
  // is drawn over the view, how a view's image is adjusted before it is shown, what a new
  // view, the figures and a picked drawable's description bring.
  const hooks = {
    query: [],         // () => '&name=value'
    overlays: [],      // (context, box) => void, after the view is painted
    adjustImage: null, // (ImageBitmap) => Promise<CanvasImageSource>
    paper: '#fafaf5',  // what the canvas shows where no view is drawn
    viewChanged: [],   // () => void, after every change of the view
    figures: [],       // (figures) => void, once the drawing's figures are known
    describe: [],      // (drawable, entries) => void, adds [term, value] pairs to a pick's list
    startView: null,   // () => bool: sets the first view (a shared link's) instead of the fit
  };

  const state = {
    centre: { x: 0, y: 0 },  // world point at the canvas centre
    scale: 1,                // world units per pixel
    extents: null,           // [x0, y0, x1, y1] of the drawing
    shown: null,             // { image, box, width, height, seq }: the newest view drawn
    requested: 0,            // sequence number of the last view asked for
    pending: false,          // a view is to be asked for at the next frame
    picked: [],              // world boxes outlined
    band: null,              // the pick box or zoom window being dragged, in pixels
    views: 0,                // views received, for tests and people
  };

  function size() {
    return { width: Math.max(1, canvas.width), height: Math.max(1, canvas.height) };
  }

  // The view's world box in whole world units.
  function viewBox() {
    const { width, height } = size();
    const halfWidth = (state.scale * (width - 1)) / 2;
    const halfHeight = (state.scale * (height - 1)) / 2;
    const clamp = (v) => Math.min(WORLD_MAX, Math.max(WORLD_MIN, Math.round(v)));
    let x0 = clamp(state.centre.x - halfWidth);
    let y0 = clamp(state.centre.y - halfHeight);
    let x1 = clamp(state.centre.x + halfWidth);
    let y1 = clamp(state.centre.y + halfHeight);
    if (x1 <= x0) x1 = x0 + 1;
    if (y1 <= y0) y1 = y0 + 1;
    return { x0, y0, x1, y1, width, height };
  }

  function toPixel(box, x, y) {
    return {
      x: ((x - box.x0) * (box.width - 1)) / (box.x1 - box.x0),
      y: ((y - box.y0) * (box.height - 1)) / (box.y1 - box.y0),
    };
  }

  function toWorld(box, px, py) {
    return {
      x: box.x0 + (px * (box.x1 - box.x0)) / (box.width - 1),
      y: box.y0 + (py * (box.y1 - box.y0)) / (box.height - 1),
    };
  }

  function viewQuery(box) {
    return `x0=${box.x0}&y0=${box.y0}&x1=${box.x1}&y1=${box.y1}&w=${box.width}&h=${box.height}` +
           hooks.query.map((part) => part()).join('');
  }

  // --- Painting the canvas -------------------------------------------------------------

  // The newest view drawn, moved and scaled to the current view, the picked outlines and the
  // box being dragged.
  function paint() {
    const box = viewBox();
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.fillStyle = hooks.paper;
    context.fillRect(0, 0, canvas.width, canvas.height);
    const shown = state.shown;
    if (shown) {
      // Pixel centres of the old image land on the new view's pixel centres.
      const corner = toPixel(box, shown.box.x0, shown.box.y0);
      const kx = ((shown.box.x1 - shown.box.x0) / (shown.width - 1)) * ((box.width - 1) / (box.x1 - box.x0));
      const ky = ((shown.box.y1 - shown.box.y0) / (shown.height - 1)) * ((box.height - 1) / (box.y1 - box.y0));
      context.imageSmoothingEnabled = kx < 1;
      context.drawImage(shown.image, corner.x + 0.5 - 0.5 * kx, corner.y + 0.5 - 0.5 * ky,
                        shown.width * kx, shown.height * ky);
    }
    context.lineWidth = 2;
    context.strokeStyle = '#e0218a';
    for (const bounds of state.picked) {
      const a = toPixel(box, bounds[0], bounds[1]);
      const b = toPixel(box, bounds[2], bounds[3]);
      // Two whole pixels wide, just outside the bounds.
      context.strokeRect(Math.round(a.x) - 3, Math.round(a.y) - 3,
                         Math.round(b.x - a.x) + 6, Math.round(b.y - a.y) + 6);
    }
    if (state.band) {
      const { x0, y0, x1, y1 } = state.band;
      context.setLineDash([4, 3]);
      context.lineWidth = 1;
      context.strokeStyle = '#1a5fb4';
      context.strokeRect(Math.min(x0, x1) + 0.5, Math.min(y0, y1) + 0.5,
                         Math.abs(x1 - x0), Math.abs(y1 - y0));
      context.setLineDash([]);
    }
    for (const overlay of hooks.overlays) {
      context.save();
      overlay(context, box);
      context.restore();
    }
  }

  // --- Asking for views ----------------------------------------------------------------

  // Repaints at once and asks for the view at the next frame: one request per frame however
  // fast the view moves; the server stops drawing any older one.
  function viewChanged() {
    paint();
    for (const changed of hooks.viewChanged) changed();
    if (!state.pending) {
      state.pending = true;
      requestAnimationFrame(() => {
        state.pending = false;
        requestView();
      });
    }
  }

  async function requestView() {
    const box = viewBox();
    const seq = ++state.requested;
    setStatus('drawing…');
    let response;
    try {
      response = await fetch(`/view.png?${viewQuery(box)}`, { cache: 'no-store' });
    } catch (error) {
      setStatus('server unreachable');
      return;
    }
    if (response.status === 409) {
      return;  // a newer view stopped this one
    }
    if (!response.ok) {
      setStatus(`view refused: ${(await response.text()).trim()}`);
      return;
    }
    const bitmap = await createImageBitmap(await response.blob());
    const image = hooks.adjustImage ? await hooks.adjustImage(bitmap) : bitmap;
    if (state.shown && state.shown.seq > seq) {
      return;  // a newer view is shown already
    }
    state.shown = { image, box, width: box.width, height: box.height, seq };
    state.views += 1;
    showDraw(response.headers);
    if (seq === state.requested) {
      setStatus('');
    }
    paint();
  }

  function setStatus(text) {
    document.getElementById('status').textContent = text;
  }

  // --- Moving the view -----------------------------------------------------------------

  function setScale(scale) {
    state.scale = Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale));
  }

  // Zooms by `factor` (above 1: closer) keeping the world point under pixel (px, py) there.
  function zoomAbout(factor, px, py) {
    const before = toWorld(viewBox(), px, py);
    setScale(state.scale / factor);
    const after = toWorld(viewBox(), px, py);
    state.centre.x += before.x - after.x;
    state.centre.y += before.y - after.y;
    viewChanged();
  }

  function panPixels(dx, dy) {
    state.centre.x -= dx * state.scale;
    state.centre.y -= dy * state.scale;
    viewChanged();
  }

  function fit() {
    if (!state.extents) return;
    const [x0, y0, x1, y1] = state.extents;
    const { width, height } = size();
    const margin = 1.05;
    state.centre = { x: (x0 + x1) / 2, y: (y0 + y1) / 2 };
    setScale(Math.max((x1 - x0) / Math.max(1, width - 1), (y1 - y0) / Math.max(1, height - 1)) * margin);
    viewChanged();
  }

  function zoomCentre(factor) {
    const { width, height } = size();
    zoomAbout(factor, (width - 1) / 2, (height - 1) / 2);
  }

  function eventPixel(event) {
    const rect = canvas.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top };
  }

  document.getElementById('zoom-in').addEventListener('click', () => zoomCentre(1.25));
  document.getElementById('zoom-out').addEventListener('click', () => zoomCentre(0.8));

  // The canvas has as many pixels as it shows.
  function resize() {
    const rect = canvas.getBoundingClientRect();
    const width = Math.max(1, Math.floor(rect.width));
    const height = Math.max(1, Math.floor(rect.height));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      viewChanged();
    }
  }
  new ResizeObserver(resize).observe(canvas);

  // --- The side panel ------------------------------------------------------------------

  function element(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined) node.textContent = text;
    if (className) node.className = className;
    return node;
  }

  function fillList(list, entries) {
    list.replaceChildren();
    for (const [term, value] of entries) {
      list.append(element('dt', term));
      const dd = element('dd');
      if (value instanceof Node) dd.append(value); else dd.textContent = value;
      list.append(dd);
    }
  }

  const number = (n) => Number(n).toLocaleString('en-US');
  const boxText = (b) => `(${number(b[0])}, ${number(b[1])}) – (${number(b[2])}, ${number(b[3])})`;

  function swatch(color) {
    const span = element('span');
    span.append(element('span', '', 'swatch'), color);
    span.firstChild.style.background = color;
    return span;
  }

  function showFigures(figures) {
    document.getElementById('name').textContent = figures.name;
    document.title = `${figures.name} – dltool view`;
    const entries = [
      ['drawables', number(figures.drawables)],
      ['groups', number(figures.groups)],
      ['depth', `${figures.levels} levels`],
    ];
    if (figures.nested_lists !== undefined) {
      entries.push(['nested lists', `${number(figures.nested_lists)} lists, ${number(figures.nested_instances)} instances`]);
    }
    entries.push(['extents', boxText(figures.extents)]);
    fillList(document.getElementById('figures'), entries);
    const table = document.getElementById('classes');
    table.replaceChildren();
    for (const [name, count] of Object.entries(figures.classes)) {
      const row = element('tr');
      row.append(element('td', name), element('td', number(count), 'count'));
      table.append(row);
    }
    for (const known of hooks.figures) known(figures);
  }

  function showDraw(headers) {
    const ms = Number(headers.get('X-Draw-Milliseconds'));
    fillList(document.getElementById('draw'), [
      ['time', `${ms.toFixed(1)} ms`],
      ['drawn', `${number(headers.get('X-Device-Calls'))} drawables (device and text calls)`],
      ['scale', `${state.scale.toPrecision(4)} world units per pixel`],
    ]);
  }

  // --- Picking -------------------------------------------------------------------------

  function describe(drawable) {
    const holder = element('div');
    const list = element('dl');
    const entries = [
      ['class', drawable.class],
      ['colour', drawable.color ? swatch(drawable.color) : 'its drawables\' own'],
      ['bounds', boxText(drawable.bounds)],
    ];
    for (const more of hooks.describe) more(drawable, entries);
    fillList(list, entries);
    holder.append(list, element('div', drawable.dump, 'dump'));
    if (drawable.inside) {
      // A drawable of a nested list: the instance showing it is outlined, and this is what it
      // shows there, in the nested list's own coordinates.
      holder.append(element('h3', 'inside the nested list'), describe(drawable.inside));
    }
    return holder;
  }

  async function pick(px, py) {
    const box = viewBox();
    const response = await fetch(`/pick?${viewQuery(box)}&x=${Math.round(px)}&y=${Math.round(py)}&tolerance=${PICK_TOLERANCE}`);
    const holder = document.getElementById('picked');
    if (!response.ok) {
      holder.textContent = `pick refused: ${(await response.text()).trim()}`;
      return;
    }
    const result = await response.json();
    state.picked = result.drawable ? [result.drawable.bounds] : [];
    holder.replaceChildren(result.drawable ? describe(result.drawable) : 'Nothing there.');
    paint();
  }

  async function pickBox(ax, ay, bx, by) {
    const box = viewBox();
    const clampX = (v) => Math.min(box.width - 1, Math.max(0, Math.round(v)));
    const clampY = (v) => Math.min(box.height - 1, Math.max(0, Math.round(v)));
    const query = `${viewQuery(box)}&bx0=${clampX(Math.min(ax, bx))}&by0=${clampY(Math.min(ay, by))}` +
                  `&bx1=${clampX(Math.max(ax, bx))}&by1=${clampY(Math.max(ay, by))}&limit=${LISTED_DRAWABLES}`;
    const response = await fetch(`/pick-box?${query}`);
    const holder = document.getElementById('picked');
    if (!response.ok) {
      holder.textContent = `pick refused: ${(await response.text()).trim()}`;
      paint();
      return;
    }
    const result = await response.json();
    state.picked = result.drawables.map((d) => d.bounds);
    holder.replaceChildren(element('div', `${number(result.count)} drawables in the box`));
    if (result.count > result.drawables.length) {
      const table = element('table');
      for (const [name, count] of Object.entries(result.classes)) {
        const row = element('tr');
        row.append(element('td', name), element('td', number(count), 'count'));
        table.append(row);
      }
      holder.append(table, element('div', `the first ${result.drawables.length} outlined`));
    } else {
      const list = element('ol');
      for (const drawable of result.drawables) {
        list.append(element('li', `${drawable.class} ${boxText(drawable.bounds)}`));
      }
      holder.append(list);
    }
    paint();
  }

  // --- Start ---------------------------------------------------------------------------

  async function start() {
    resize();
    const response = await fetch('/figures');
    const figures = await response.json();
    state.extents = figures.extents;
    showFigures(figures);
    if (!(hooks.startView && hooks.startView())) fit();
  }
  // Once every script of the page has joined in.
  window.addEventListener('DOMContentLoaded', start);

  // What tests and curious people may look at.
  return {
    state, hooks, canvas, viewBox, toPixel, toWorld, viewQuery, fit, zoomAbout, zoomCentre,
    panPixels, setScale, size, viewChanged, paint, eventPixel, pick, pickBox, setStatus, element,
    fillList, boxText, number, swatch,
  };
})();
