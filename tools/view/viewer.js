// The page of `dltool view`: shows views of one drawing that the server draws in tiles, moves
// them and picks drawables. The page's other scripts (input, units, measure, find, layers,
// theme, export) join in through its hooks. Plain JavaScript, no build step.
//
// A view is a world box shown on the canvas: world (x0, y0) lies at the centre of pixel
// (0, 0) and world (x1, y1) at the centre of pixel (width - 1, height - 1), as on the server.
'use strict';

const viewer = (() => {
  const canvas = document.getElementById('canvas');
  const context = canvas.getContext('2d');

  // The view is drawn in square tiles of TILE device pixels, cut from a lattice of zoom
  // levels: a level's tile spans a whole number of world units, so that every tile maps onto
  // the server's whole-unit views exactly and tiles of one level meet without a seam. The
  // view's scale is always a level's, and its offset whole device pixels, so tiles are put
  // on the canvas unscaled at whole pixels.
  const TILE = 512;
  const LEVELS_PER_OCTAVE = 8;            // zoom steps of about 9%
  const MIN_LEVEL = -4 * LEVELS_PER_OCTAVE;  // 1/16 world unit per pixel
  const WORLD_MIN = -(2 ** 31);
  const WORLD_MAX = 2 ** 31 - 1;
  const WORLD_SIDE = 2 ** 32;
  const PICK_TOLERANCE = 3;     // device pixels around a click
  const LISTED_DRAWABLES = 40;  // a box pick lists this many, then counts by class
  const MAX_IN_FLIGHT = 3;      // tiles asked for at once; the server draws one at a time
  const MAX_CACHED = 96;        // tiles kept (4 MB each at most in memory)
  const PREFETCH = 1;           // tiles drawn ahead around the canvas, for pans
  const QUICK_LEVELS = 2 * LEVELS_PER_OCTAVE;  // a first quick picture at a quarter of the detail

  // Where the page's other scripts join in: what every view request adds to its query, what
  // is drawn over the view, how a tile's image is adjusted before it is shown, what a moved
  // view, the figures and a picked drawable's description bring.
  const hooks = {
    query: [],         // () => '&name=value'
    overlays: [],      // (context, box) => void, after the view is painted
    adjustImage: null, // (ImageBitmap) => Promise<ImageBitmap>, which may close the one given
    paper: '#fafaf5',  // what the canvas shows where no tile is drawn
    viewChanged: [],   // () => void, after every move of the view
    figures: [],       // (figures) => void, once the drawing's figures are known
    describe: [],      // (drawable, entries) => void, adds [term, value] pairs to a pick's list
    startView: null,   // () => bool: sets the first view (a shared link's) instead of the fit
  };

  const state = {
    level: 0,                // zoom level: its scale is spanOf(level) / TILE
    levelExact: 0,           // the level a continuous zoom has reached, rounded to `level`
    offset: { x: 0, y: 0 },  // device pixel (0, 0) shows lattice pixel offset, rounded
    scale: 1,                // world units per device pixel, of `level`
    centre: { x: 0, y: 0 },  // world point at the canvas centre, for people and links
    extents: null,           // [x0, y0, x1, y1] of the drawing
    tiles: new Map(),        // key -> { image, level, ix, iy, look, used }
    inFlight: new Map(),     // key -> level of the tile being fetched
    failed: new Set(),       // keys whose fetch failed in this view
    pending: false,          // a paint and a tile round are due at the next frame
    picked: [],              // world boxes outlined
    band: null,              // the pick box or zoom window being dragged, in device pixels
    busy: 0,                 // picks under way
    views: 0,                // tiles received, for tests and people
    ready: false,            // the drawing's figures have come and the first view is set
    lastDraw: null,          // { ms, calls } of the last tile drawn
    firstPictureAt: null,    // performance.now() when the first tile came
    moved: '',               // the view the viewChanged hooks last heard of
  };

  const spanOf = (level) => Math.max(1, Math.round(TILE * 2 ** (level / LEVELS_PER_OCTAVE)));
  const scaleOf = (level) => spanOf(level) / TILE;
  const ratio = () => window.devicePixelRatio || 1;

  function size() {
    return { width: Math.max(1, canvas.width), height: Math.max(1, canvas.height) };
  }

  // The coarsest level whose view still shows the 32-bit world across the canvas's shorter
  // side: zooming out further would show nothing more.
  function maxLevel() {
    const { width, height } = size();
    const limit = WORLD_SIDE / Math.max(1, Math.min(width, height));
    let level = Math.floor(LEVELS_PER_OCTAVE * Math.log2(limit));
    while (level > MIN_LEVEL && scaleOf(level) > limit) level -= 1;
    return level;
  }

  const clampLevel = (level) => Math.min(maxLevel(), Math.max(MIN_LEVEL, level));
  const lattice = () => ({ x: Math.round(state.offset.x), y: Math.round(state.offset.y) });

  // The world point at the centre of device pixel (px, py), and back.
  function worldAt(px, py) {
    const o = lattice();
    return { x: (o.x + px) * state.scale, y: (o.y + py) * state.scale };
  }

  function pixelAt(x, y) {
    const o = lattice();
    return { x: x / state.scale - o.x, y: y / state.scale - o.y };
  }

  function settle() {
    state.scale = scaleOf(state.level);
    const { width, height } = size();
    state.centre = worldAt((width - 1) / 2, (height - 1) / 2);
  }

  // Puts world (x, y) at device pixel (px, py) at `level`.
  function place(level, x, y, px, py) {
    state.level = clampLevel(level);
    state.scale = scaleOf(state.level);
    state.offset = { x: Math.round(x / state.scale - px), y: Math.round(y / state.scale - py) };
    settle();
  }

  // The canvas's world box in whole world units, with the exact mapping beside it; picks and
  // links use it.
  function viewBox() {
    const { width, height } = size();
    const clamp = (v) => Math.min(WORLD_MAX, Math.max(WORLD_MIN, Math.round(v)));
    const a = worldAt(0, 0);
    const b = worldAt(width - 1, height - 1);
    let x0 = clamp(a.x);
    let y0 = clamp(a.y);
    let x1 = clamp(b.x);
    let y1 = clamp(b.y);
    if (x1 <= x0) x1 = x0 + 1;
    if (y1 <= y0) y1 = y0 + 1;
    return { x0, y0, x1, y1, width, height, exact: { offset: lattice(), scale: state.scale } };
  }

  function toPixel(box, x, y) {
    if (box.exact) {
      return { x: x / box.exact.scale - box.exact.offset.x, y: y / box.exact.scale - box.exact.offset.y };
    }
    return {
      x: ((x - box.x0) * (box.width - 1)) / (box.x1 - box.x0),
      y: ((y - box.y0) * (box.height - 1)) / (box.y1 - box.y0),
    };
  }

  function toWorld(box, px, py) {
    if (box.exact) {
      return { x: (box.exact.offset.x + px) * box.exact.scale, y: (box.exact.offset.y + py) * box.exact.scale };
    }
    return {
      x: box.x0 + (px * (box.x1 - box.x0)) / (box.width - 1),
      y: box.y0 + (py * (box.y1 - box.y0)) / (box.height - 1),
    };
  }

  // What the page's scripts add to every request: the layers shown.
  const extraQuery = () => hooks.query.map((part) => part()).join('');

  function viewQuery(box) {
    return `x0=${box.x0}&y0=${box.y0}&x1=${box.x1}&y1=${box.y1}&w=${box.width}&h=${box.height}` +
           extraQuery();
  }

  // What a tile shows besides its place: the layers asked for and the paper it was adjusted
  // to. A tile of another look is stale, but kept: switching back shows it at once.
  const look = () => `${extraQuery()}|${hooks.paper}`;

  // The server's view of lattice pixels [px0, px1] x [py0, py1] at `level`, whose pixel
  // centres are the lattice's: whole world units at both ends, so exact. Null where it leaves
  // the 32-bit world, at its very edge.
  function latticeView(level, px0, py0, px1, py1) {
    const span = spanOf(level);
    const at = (p) => (p * span) / TILE;
    const box = { x0: at(px0), y0: at(py0), x1: at(px1), y1: at(py1), width: px1 - px0 + 1, height: py1 - py0 + 1 };
    const whole = [box.x0, box.y0, box.x1, box.y1].every((v) => Number.isInteger(v) && v >= WORLD_MIN && v <= WORLD_MAX);
    return whole && box.width <= 4096 && box.height <= 4096 ? box : null;
  }

  // The view of tile (ix, iy): one pixel more than the tile each way, so that both ends fall
  // on whole world units; the extra row and column are cut off. At the 32-bit world's edge
  // only the part inside is drawn: { box, dx, dy } tells where it lies in the tile.
  function tileView(level, ix, iy) {
    const exact = latticeView(level, ix * TILE, iy * TILE, (ix + 1) * TILE, (iy + 1) * TILE);
    if (exact) return { box: exact, dx: 0, dy: 0 };
    const s = scaleOf(level);
    const first = (p0) => Math.max(p0, Math.ceil(WORLD_MIN / s));
    const last = (p0) => Math.min(p0 + TILE, Math.floor(WORLD_MAX / s));
    const px0 = first(ix * TILE), px1 = last(ix * TILE), py0 = first(iy * TILE), py1 = last(iy * TILE);
    if (px1 <= px0 || py1 <= py0) return null;  // wholly outside the world: paper
    const clamp = (v) => Math.min(WORLD_MAX, Math.max(WORLD_MIN, Math.round(v)));
    const box = { x0: clamp(px0 * s), y0: clamp(py0 * s), x1: clamp(px1 * s), y1: clamp(py1 * s),
                  width: px1 - px0 + 1, height: py1 - py0 + 1 };
    if (box.x1 <= box.x0 || box.y1 <= box.y0) return null;
    return { box, dx: px0 - ix * TILE, dy: py0 - iy * TILE };
  }

  const tileKey = (level, ix, iy, quick, of = look()) => `${level}/${ix}/${iy}${quick ? 'q' : ''}${of}`;

  // The tiles of `level` over the canvas, widened by `margin` tiles, nearest the centre first.
  function tilesOver(level, margin) {
    const { width, height } = size();
    const s = scaleOf(level);
    const a = worldAt(0, 0);
    const b = worldAt(width, height);
    const ix0 = Math.floor(a.x / s / TILE) - margin, ix1 = Math.floor(b.x / s / TILE) + margin;
    const iy0 = Math.floor(a.y / s / TILE) - margin, iy1 = Math.floor(b.y / s / TILE) + margin;
    const cx = (ix0 + ix1) / 2, cy = (iy0 + iy1) / 2;
    const tiles = [];
    for (let iy = iy0; iy <= iy1; iy += 1) {
      for (let ix = ix0; ix <= ix1; ix += 1) tiles.push({ level, ix, iy, d: Math.hypot(ix - cx, iy - cy) });
    }
    return tiles.sort((p, q) => p.d - q.d);
  }

  // --- Painting the canvas -------------------------------------------------------------

  // Puts a tile where it lies in the current view: unscaled at whole pixels for the view's
  // level, scaled for a quick picture from another level.
  function paintTile(tile) {
    const k = scaleOf(tile.level) / state.scale;
    const o = lattice();
    const x = (tile.ix * TILE + tile.dx) * k - o.x - 0.5 * k + 0.5;
    const y = (tile.iy * TILE + tile.dy) * k - o.y - 0.5 * k + 0.5;
    if (tile.level === state.level) {
      context.drawImage(tile.image, Math.round(x), Math.round(y));
    } else {
      context.imageSmoothingEnabled = k < 1;
      context.drawImage(tile.image, x, y, tile.image.width * k, tile.image.height * k);
    }
  }

  function tileShowsCanvas(tile) {
    const { width, height } = size();
    const k = scaleOf(tile.level) / state.scale;
    const o = lattice();
    const x = tile.ix * TILE * k - o.x, y = tile.iy * TILE * k - o.y;
    return x < width && y < height && x + TILE * k > 0 && y + TILE * k > 0;
  }

  // The tiles drawn for the view, a quick picture from other levels and other looks under the
  // ones still missing, the picked outlines, the box being dragged and the scripts' overlays.
  function paint() {
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.fillStyle = hooks.paper;
    context.fillRect(0, 0, canvas.width, canvas.height);
    const now = look();
    const exact = [];
    const quick = [];
    for (const tile of state.tiles.values()) {
      if (!tileShowsCanvas(tile)) continue;
      (tile.level === state.level && tile.look === now && !tile.quick ? exact : quick).push(tile);
    }
    // Further levels first, so that the nearest detail ends on top, and the current look over
    // others.
    quick.sort((p, q) => Math.abs(q.level - state.level) - Math.abs(p.level - state.level) ||
                         q.quick - p.quick || (p.look === now) - (q.look === now));
    for (const tile of quick) paintTile(tile);
    for (const tile of exact) paintTile(tile);
    context.imageSmoothingEnabled = false;
    context.lineWidth = 2;
    context.strokeStyle = '#e0218a';
    for (const bounds of state.picked) {
      const a = pixelAt(bounds[0], bounds[1]);
      const b = pixelAt(bounds[2], bounds[3]);
      // Two whole pixels wide, just outside the bounds.
      context.strokeRect(Math.round(a.x) - 3, Math.round(a.y) - 3,
                         Math.round(b.x - a.x) + 6, Math.round(b.y - a.y) + 6);
    }
    if (state.band) {
      const { x0, y0, x1, y1 } = state.band;
      context.setLineDash([4, 3]);
      context.lineWidth = 1;
      context.strokeStyle = '#1a5fb4';
      context.strokeRect(Math.round(Math.min(x0, x1)) + 0.5, Math.round(Math.min(y0, y1)) + 0.5,
                         Math.round(Math.abs(x1 - x0)), Math.round(Math.abs(y1 - y0)));
      context.setLineDash([]);
    }
    const box = viewBox();
    for (const overlay of hooks.overlays) {
      context.save();
      overlay(context, box);
      context.restore();
    }
  }

  // --- Asking for tiles ----------------------------------------------------------------

  // Repaints at once from the tiles at hand and asks for those the view lacks at the next
  // frame: one round of requests per frame however fast the view moves. The scripts hear of
  // the view only when it moved (not when a tile came or the layers changed).
  function viewChanged() {
    settle();
    paint();
    const moved = `${state.level}/${state.offset.x}/${state.offset.y}/${canvas.width}/${canvas.height}`;
    if (state.ready && moved !== state.moved) {
      state.moved = moved;
      for (const changed of hooks.viewChanged) changed();
    }
    if (!state.pending) {
      state.pending = true;
      requestAnimationFrame(() => {
        state.pending = false;
        requestTiles();
      });
    }
  }

  // Whether a tile of the view, as the page shows the drawing now, is missing.
  const wanted = (t) => {
    const key = tileKey(t.level, t.ix, t.iy, t.quick);
    return !state.tiles.has(key) && !state.failed.has(key);
  };

  // The tiles to ask for, in order: a quick coarse picture where the canvas has nothing at all,
  // the canvas's own tiles nearest the centre first, then a ring around it for pans.
  function tilesToAsk() {
    const own = tilesOver(state.level, 0).filter((t) => tileView(t.level, t.ix, t.iy));
    // Once the canvas has tiles of its own, or of other levels or looks, they are its quick
    // picture.
    const shown = [...state.tiles.values()].some((t) => !t.quick && tileShowsCanvas(t));
    const quickLevel = clampLevel(state.level + QUICK_LEVELS);
    const quick = shown || quickLevel === state.level ? [] : tilesOver(quickLevel, 0).map((t) => ({ ...t, quick: true }));
    const ring = tilesOver(state.level, PREFETCH).filter((t) => !own.some((o) => o.ix === t.ix && o.iy === t.iy));
    return [...quick, ...own, ...ring].filter((t) => tileView(t.level, t.ix, t.iy) && wanted(t));
  }

  function missingOwnTiles() {
    return tilesOver(state.level, 0).filter((t) => tileView(t.level, t.ix, t.iy) && wanted(t)).length;
  }

  function requestTiles() {
    if (!state.ready) return;  // the first view is the fitted one, once the extents are known
    const ask = tilesToAsk();
    for (const t of ask) {
      if (state.inFlight.size >= MAX_IN_FLIGHT) break;
      const key = tileKey(t.level, t.ix, t.iy, t.quick);
      if (state.inFlight.has(key)) continue;
      fetchTile(t, key);
    }
    showProgress();
  }

  function showProgress() {
    const missing = missingOwnTiles();
    if (state.failed.size > 0) return;  // the failure stays on show until the view moves
    if (missing > 0) {
      const all = tilesOver(state.level, 0).filter((t) => tileView(t.level, t.ix, t.iy)).length;
      setStatus(`drawing… ${all - missing} of ${all} tiles`);
    } else if (state.busy === 0) {
      setStatus('');
    }
  }

  async function fetchTile(t, key) {
    const view = tileView(t.level, t.ix, t.iy);
    const of = look();
    state.inFlight.set(key, t.level);
    try {
      const route = t.quick ? 'quick-tile.png' : 'tile.png';
      const response = await fetch(`/${route}?${viewQuery(view.box)}`, { cache: 'no-store' });
      if (response.status === 409) return;  // stopped by a view of another client: asked again
      if (!response.ok) throw new Error(`tile refused: ${(await response.text()).trim()}`);
      const blob = await response.blob();
      // The extra row and column of an exact tile are cut off.
      const bitmap = await createImageBitmap(blob, 0, 0, Math.min(TILE, view.box.width), Math.min(TILE, view.box.height));
      const image = hooks.adjustImage ? await hooks.adjustImage(bitmap) : bitmap;
      state.tiles.set(key, { image, level: t.level, ix: t.ix, iy: t.iy, dx: view.dx, dy: view.dy, look: of,
                             quick: Boolean(t.quick), used: performance.now() });
      state.views += 1;
      if (state.firstPictureAt === null) state.firstPictureAt = performance.now();
      state.lastDraw = { ms: Number(response.headers.get('X-Draw-Milliseconds')), calls: response.headers.get('X-Device-Calls') };
      showDraw();
      evict();
    } catch (error) {
      state.failed.add(key);
      setStatus(error instanceof TypeError ? 'server unreachable: the view cannot be drawn' : String(error.message || error));
    } finally {
      state.inFlight.delete(key);
      viewChanged();
    }
  }

  // Keeps the most recently useful tiles: those of the view first, then by last use.
  function evict() {
    if (state.tiles.size <= MAX_CACHED) return;
    const now = performance.now();
    for (const tile of state.tiles.values()) if (tileShowsCanvas(tile)) tile.used = now;
    const oldest = [...state.tiles.entries()].sort((p, q) => p[1].used - q[1].used);
    for (const [key, tile] of oldest.slice(0, state.tiles.size - MAX_CACHED)) {
      tile.image.close();
      state.tiles.delete(key);
    }
  }

  // Every tile of the canvas is drawn, of the drawing as the page shows it now.
  function complete() {
    return state.ready && missingOwnTiles() === 0;
  }

  // The canvas is covered: by its own tiles, or by those of the quick picture's level.
  function covered() {
    const has = (t) => state.tiles.has(tileKey(t.level, t.ix, t.iy, true)) ||
                       state.tiles.has(tileKey(t.level, t.ix, t.iy)) || !tileView(t.level, t.ix, t.iy);
    return complete() || (state.ready && tilesOver(clampLevel(state.level + QUICK_LEVELS), 0).every(has));
  }

  // Complete, and no tile (of the ring around the canvas either) is on its way.
  function settled() {
    return state.ready && !state.pending && missingOwnTiles() === 0 && state.inFlight.size === 0 &&
           state.failed.size === 0;
  }

  // The status line may be cut short: the whole of it shows on hovering.
  function setStatus(text) {
    const status = document.getElementById('status');
    status.textContent = text;
    status.title = text;
  }

  // --- Moving the view -----------------------------------------------------------------

  // Zooms by `factor` (above 1: closer) keeping the world point under device pixel (px, py)
  // there; the scale moves in the levels' steps.
  function zoomAbout(factor, px, py) {
    const before = worldAt(px, py);
    state.levelExact = Math.min(maxLevel(), Math.max(MIN_LEVEL, state.levelExact - LEVELS_PER_OCTAVE * Math.log2(factor)));
    const level = Math.round(state.levelExact);
    if (level !== state.level) {
      place(level, before.x, before.y, px, py);
      state.failed.clear();
      viewChanged();
    }
  }

  function panPixels(dx, dy) {
    state.offset.x -= dx;
    state.offset.y -= dy;
    state.failed.clear();
    viewChanged();
  }

  // Shows world box [x0, y0, x1, y1] whole at the finest level that holds it, `margin` times
  // larger. A box of whole world units (a view's, kept in a link) may be up to a unit wider
  // than the view it came from: that unit is let off, so the same level shows it again.
  function showBox(x0, y0, x1, y1, margin = 1.05) {
    const { width, height } = size();
    const across = (span, side) => Math.max(0, span * margin - 1) / Math.max(1, side - 1);
    const scale = Math.max(across(x1 - x0, width), across(y1 - y0, height));
    let level = Math.ceil(LEVELS_PER_OCTAVE * Math.log2(Math.max(scale, 1e-9)));
    while (scaleOf(level) < scale) level += 1;
    place(level, (x0 + x1) / 2, (y0 + y1) / 2, (width - 1) / 2, (height - 1) / 2);
    state.levelExact = state.level;
    state.failed.clear();
    viewChanged();
  }

  function fit() {
    if (!state.extents) return;
    const [x0, y0, x1, y1] = state.extents;
    showBox(x0, y0, x1, y1);
  }

  // The view as it is now, and back to it exactly (zoom previous).
  const currentView = () => ({ level: state.level, offset: { ...state.offset } });

  function showView(view) {
    state.level = clampLevel(view.level);
    state.levelExact = state.level;
    state.offset = { ...view.offset };
    state.failed.clear();
    viewChanged();
  }

  function zoomCentre(factor) {
    const { width, height } = size();
    zoomAbout(factor, (width - 1) / 2, (height - 1) / 2);
  }

  // The device pixel of the canvas under a mouse or pointer event.
  function eventPixel(event) {
    const rect = canvas.getBoundingClientRect();
    const r = canvas.width / Math.max(1, rect.width);
    return { x: (event.clientX - rect.left) * r, y: (event.clientY - rect.top) * r };
  }

  document.getElementById('zoom-in').addEventListener('click', () => zoomCentre(1.25));
  document.getElementById('zoom-out').addEventListener('click', () => zoomCentre(0.8));

  // The canvas has one pixel for each device pixel it covers, and starts on a whole device
  // pixel (a fractional start would smear every line over two rows).
  function resize() {
    const r = ratio();
    canvas.style.transform = '';
    const rect = canvas.getBoundingClientRect();
    const shiftX = Math.round(rect.left * r) / r - rect.left;
    const shiftY = Math.round(rect.top * r) / r - rect.top;
    if (shiftX !== 0 || shiftY !== 0) canvas.style.transform = `translate(${shiftX}px, ${shiftY}px)`;
    const width = Math.max(1, Math.round(rect.width * r));
    const height = Math.max(1, Math.round(rect.height * r));
    if (canvas.width !== width || canvas.height !== height) {
      const centre = state.centre;
      canvas.width = width;
      canvas.height = height;
      if (state.ready) place(state.level, centre.x, centre.y, (width - 1) / 2, (height - 1) / 2);
      viewChanged();
    }
  }
  // Also when only the device pixel ratio changes (a zoom of the page, another screen).
  const observer = new ResizeObserver(resize);
  try {
    observer.observe(canvas, { box: 'device-pixel-content-box' });
  } catch (error) {
    observer.observe(canvas);
  }
  window.addEventListener('resize', resize);
  // Not every browser tells observers of a new ratio alone (an emulated screen does not).
  let lastRatio = ratio();
  setInterval(() => {
    if (ratio() !== lastRatio) {
      lastRatio = ratio();
      resize();
    }
  }, 250);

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

  function showDraw() {
    const draw = state.lastDraw;
    fillList(document.getElementById('draw'), [
      ['time', `${draw.ms.toFixed(1)} ms a tile`],
      ['drawn', `${number(draw.calls)} drawables (device and text calls)`],
      ['scale', `${state.scale.toPrecision(4)} world units per pixel`],
      ['tiles', `${number(state.views)} drawn, ${number(state.tiles.size)} kept`],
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

  // A server view whose pixels are the lattice's around device pixels [x0, x1] x [y0, y1]
  // of the canvas, widened to whole tiles so that both ends are whole world units; where the
  // lattice cannot give one (the 32-bit edge, a box wider than a view), the canvas's own box.
  // { box, x, y }: the view and where device pixel (0, 0) lies in it.
  function pickView(x0, y0, x1, y1) {
    const o = lattice();
    const px0 = (Math.floor((o.x + x0) / TILE) - 1) * TILE;
    const py0 = (Math.floor((o.y + y0) / TILE) - 1) * TILE;
    const px1 = (Math.floor((o.x + x1) / TILE) + 2) * TILE;
    const py1 = (Math.floor((o.y + y1) / TILE) + 2) * TILE;
    const box = latticeView(state.level, px0, py0, px1, py1);
    return box ? { box, x: o.x - px0, y: o.y - py0 } : { box: viewBox(), x: 0, y: 0 };
  }

  // Picks tell that they are under way, and say so when they fail.
  async function askPick(route, query, holder, waiting) {
    state.busy += 1;
    canvas.style.cursor = 'progress';
    holder.textContent = waiting;
    setStatus(waiting);
    try {
      const response = await fetch(`/${route}?${query}`);
      if (!response.ok) {
        holder.textContent = `pick refused: ${(await response.text()).trim()}`;
        return null;
      }
      return await response.json();
    } catch (error) {
      holder.textContent = 'pick failed: the server cannot be reached';
      return null;
    } finally {
      state.busy -= 1;
      if (state.busy === 0) canvas.style.cursor = '';
      showProgress();
    }
  }

  async function pick(px, py) {
    const x = Math.round(px), y = Math.round(py);
    const view = pickView(x, y, x, y);
    const clamp = (v, side) => Math.min(side - 1, Math.max(0, v));
    const query = `${viewQuery(view.box)}&x=${clamp(x + view.x, view.box.width)}` +
                  `&y=${clamp(y + view.y, view.box.height)}&tolerance=${PICK_TOLERANCE}`;
    const holder = document.getElementById('picked');
    const result = await askPick('pick', query, holder, 'picking…');
    if (!result) return;
    state.picked = result.drawable ? [result.drawable.bounds] : [];
    holder.replaceChildren(result.drawable ? describe(result.drawable) : 'Nothing there.');
    viewChanged();
  }

  async function pickBox(ax, ay, bx, by) {
    const x0 = Math.round(Math.min(ax, bx)), x1 = Math.round(Math.max(ax, bx));
    const y0 = Math.round(Math.min(ay, by)), y1 = Math.round(Math.max(ay, by));
    const view = pickView(x0, y0, x1, y1);
    const clampX = (v) => Math.min(view.box.width - 1, Math.max(0, v + view.x));
    const clampY = (v) => Math.min(view.box.height - 1, Math.max(0, v + view.y));
    const query = `${viewQuery(view.box)}&bx0=${clampX(x0)}&by0=${clampY(y0)}` +
                  `&bx1=${clampX(x1)}&by1=${clampY(y1)}&limit=${LISTED_DRAWABLES}`;
    const holder = document.getElementById('picked');
    const result = await askPick('pick-box', query, holder, 'looking in the box…');
    if (!result) {
      viewChanged();
      return;
    }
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
    viewChanged();
  }

  // --- Start ---------------------------------------------------------------------------

  // What went wrong without a handler of its own is said on the page, not only in a console.
  window.addEventListener('unhandledrejection', (event) => {
    setStatus(`error: ${event.reason && event.reason.message ? event.reason.message : event.reason}`);
  });
  window.addEventListener('error', (event) => setStatus(`error: ${event.message}`));

  // The server could not open the file: the page says why where the drawing would be, and
  // the controls that act on a drawing are disabled. The words are set as text, never markup:
  // the name and the reason come from outside.
  function showCannotOpen({ file, reason }) {
    const said = `Cannot open ${file}: ${reason}`;
    document.getElementById('name').textContent = file;
    document.title = `${file} – dltool view`;
    setStatus(said);
    const failure = document.getElementById('failure');
    failure.textContent = said;
    failure.hidden = false;
    canvas.hidden = true;
    document.getElementById('readout').hidden = true;
    document.getElementById('panel').hidden = true;  // figures, picks, layers: there are none
    for (const control of document.querySelectorAll('#toolbar button:not(#theme), #toolbar input')) {
      control.disabled = true;
    }
  }

  async function start() {
    resize();
    setStatus('reading the drawing…');
    let figures;
    try {
      const response = await fetch('/figures');
      figures = await response.json();
      if (response.status === 503 && figures.file !== undefined) return showCannotOpen(figures);
      if (!response.ok || figures.error) throw new Error(figures.error || response.statusText);
    } catch (error) {
      const why = error instanceof TypeError ? 'the server cannot be reached' : error.message;
      setStatus(`the drawing cannot be shown: ${why}`);
      document.getElementById('picked').textContent = `The drawing cannot be shown: ${why}`;
      return;
    }
    state.extents = figures.extents;
    showFigures(figures);
    state.ready = true;
    if (!(hooks.startView && hooks.startView())) fit();
  }
  // Once every script of the page has joined in.
  window.addEventListener('DOMContentLoaded', start);

  // What the page's other scripts, tests and curious people may look at.
  return {
    state, hooks, canvas, viewBox, toPixel, toWorld, viewQuery, fit, showBox, currentView, showView,
    zoomAbout, zoomCentre, panPixels, size, viewChanged, paint, eventPixel, pick, pickBox, setStatus,
    element, fillList, boxText, number, swatch, covered, complete, settled, worldAt, pixelAt,
  };
})();
