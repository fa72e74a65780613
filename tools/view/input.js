// How the view is moved: mouse (any button drags, a click picks, shift-drag picks a box, a
// window drag zooms), wheel and trackpad, touch (one finger pans, two pinch), keys, the
// previous views, and the view kept in the page's address so that a reload or a shared link
// shows it again.
'use strict';

const input = (() => {
  const { canvas, state } = viewer;

  const CLICK_SLOP = 3;           // CSS pixels a click may move and still be a click
  const SMALLEST_WINDOW = 4;      // CSS pixels: a smaller zoom window zooms in about its point
  const SETTLED_MS = 600;         // a view unchanged this long is one to go back to
  const HISTORY = 50;             // views kept for zoom previous
  const ADDRESS_DELAY_MS = 300;   // the address follows the view after it rests this long
  const PINCH_STEP = 50;          // wheel pixels: less is a trackpad's pinch, more a notch

  // The mode a plain left click or drag works in: 'pan' (drag pans, click picks), 'window'
  // (drag zooms to the box), or a tool's ('measure', 'area') whose clicks go to it.
  let mode = 'pan';
  const tools = {};    // name -> { click(pixel), leave() }
  const modeButtons = {};

  function setMode(name) {
    const next = mode === name ? 'pan' : name;  // the same button again ends the mode
    if (next !== mode && tools[mode] && tools[mode].leave) tools[mode].leave();
    mode = next;
    canvas.dataset.mode = mode;
    for (const [button, of] of Object.entries(modeButtons)) {
      of.classList.toggle('active', button === mode);
    }
    viewer.paint();
  }

  function addMode(name, button, tool) {
    if (tool) tools[name] = tool;
    if (button) {
      modeButtons[name] = button;
      button.addEventListener('click', () => { setMode(name); canvas.focus(); });
    }
  }

  // --- Views shown as boxes ------------------------------------------------------------

  // Device pixels of the canvas for CSS pixels of the page.
  const devicePixels = (css) => css * (window.devicePixelRatio || 1);

  // Shows the world box whole, centred, at the finest zoom level that holds it `margin` times
  // larger.
  function showBox(x0, y0, x1, y1, margin = 1) {
    jump(() => viewer.showBox(Math.min(x0, x1), Math.min(y0, y1), Math.max(x0, x1), Math.max(y0, y1), margin));
  }

  function zoomToPixels(a, b) {
    const smallest = devicePixels(SMALLEST_WINDOW);
    if (Math.abs(a.x - b.x) < smallest || Math.abs(a.y - b.y) < smallest) {
      jump(() => viewer.zoomAbout(2, b.x, b.y));
      return;
    }
    const box = viewer.viewBox();
    const p = viewer.toWorld(box, a.x, a.y);
    const q = viewer.toWorld(box, b.x, b.y);
    showBox(p.x, p.y, q.x, q.y);
  }

  // --- Zoom previous -------------------------------------------------------------------

  // Each view the page rested on before the view moved again, and each view left by a jump
  // (extents, a zoom window, a text found, a double-click), newest last.
  const previousViews = [];
  let latest = null;
  let latestAt = 0;
  let goingBack = false;
  let jumping = false;

  function noteView() {
    const now = performance.now();
    if (latest && !goingBack && (jumping || now - latestAt > SETTLED_MS)) {
      previousViews.push(latest);
      if (previousViews.length > HISTORY) previousViews.shift();
    }
    latest = viewer.currentView();
    latestAt = now;
  }

  function previous() {
    const view = previousViews.pop();
    if (!view) return;
    goingBack = true;
    viewer.showView(view);
    goingBack = false;
    latestAt = 0;  // however soon the view moves on, previous comes back here
  }

  // Moves the view in one step that zoom previous comes back from.
  function jump(move) {
    jumping = true;
    try {
      move();
    } finally {
      jumping = false;
    }
  }

  // --- The view in the address ---------------------------------------------------------

  let addressTimer = 0;

  function keepInAddress() {
    clearTimeout(addressTimer);
    addressTimer = setTimeout(() => {
      const box = viewer.viewBox();
      window.history.replaceState(null, '', `#view=${box.x0},${box.y0},${box.x1},${box.y1}`);
    }, ADDRESS_DELAY_MS);
  }

  // The world box of '#view=x0,y0,x1,y1', or null for anything else.
  function boxInAddress() {
    const match = /^#view=(-?\d+),(-?\d+),(-?\d+),(-?\d+)$/.exec(location.hash);
    if (!match) return null;
    const [x0, y0, x1, y1] = match.slice(1).map(Number);
    const inWorld = [x0, y0, x1, y1].every((v) => Math.abs(v) <= 2 ** 31);
    return inWorld && x0 < x1 && y0 < y1 ? { x0, y0, x1, y1 } : null;
  }

  function showAddressedView() {
    const box = boxInAddress();
    if (!box) return false;
    showBox(box.x0, box.y0, box.x1, box.y1);
    return true;
  }

  viewer.hooks.viewChanged.push(noteView, keepInAddress);
  viewer.hooks.startView = showAddressedView;
  window.addEventListener('hashchange', showAddressedView);

  // --- Pointers: mouse, pen and touch --------------------------------------------------

  const pointers = new Map();  // pointer id -> its last pixel
  // The gesture under way: 'press' (a click, or a pan once it moves), 'pan', 'box' (a pick
  // box), 'window' (a zoom window) or 'pinch' (two fingers).
  let gesture = null;

  function pinchOf() {
    const [a, b] = [...pointers.values()];
    return { mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }, span: Math.hypot(a.x - b.x, a.y - b.y) };
  }

  canvas.addEventListener('pointerdown', (event) => {
    const p = viewer.eventPixel(event);
    canvas.focus();
    event.preventDefault();
    if (pointers.size >= 2) return;
    pointers.set(event.pointerId, p);
    canvas.setPointerCapture(event.pointerId);
    if (pointers.size === 2) {
      state.band = null;
      gesture = { kind: 'pinch', ...pinchOf() };
      return;
    }
    let kind;
    if (event.button === 1 || event.button === 2) {
      kind = 'pan';
    } else if (event.button !== 0) {
      return;
    } else if (event.shiftKey) {
      kind = 'box';
    } else if (mode === 'window') {
      kind = 'window';
    } else {
      kind = 'press';
    }
    gesture = { kind, x: p.x, y: p.y, lastX: p.x, lastY: p.y, moved: false };
    if (kind === 'pan' || kind === 'press') canvas.classList.add('dragging');
  });

  canvas.addEventListener('pointermove', (event) => {
    if (!pointers.has(event.pointerId) || !gesture) return;
    const p = viewer.eventPixel(event);
    pointers.set(event.pointerId, p);
    if (gesture.kind === 'pinch') {
      if (pointers.size < 2) return;
      const now = pinchOf();
      if (gesture.span > 0 && now.span > 0) viewer.zoomAbout(now.span / gesture.span, now.mid.x, now.mid.y);
      viewer.panPixels(now.mid.x - gesture.mid.x, now.mid.y - gesture.mid.y);
      gesture.mid = now.mid;
      gesture.span = now.span;
      return;
    }
    gesture.moved = gesture.moved || Math.hypot(p.x - gesture.x, p.y - gesture.y) > devicePixels(CLICK_SLOP);
    if (gesture.kind === 'box' || gesture.kind === 'window') {
      state.band = { x0: gesture.x, y0: gesture.y, x1: p.x, y1: p.y, zoom: gesture.kind === 'window' };
      viewer.paint();
    } else if (gesture.moved) {
      viewer.panPixels(p.x - gesture.lastX, p.y - gesture.lastY);
    }
    gesture.lastX = p.x;
    gesture.lastY = p.y;
  });

  function endPointer(event, cancelled) {
    if (!pointers.has(event.pointerId)) return;
    const p = viewer.eventPixel(event);
    pointers.delete(event.pointerId);
    const ended = gesture;
    if (ended && ended.kind === 'pinch') {
      // The finger left after a pinch pans on from where it is, without a click.
      if (pointers.size === 1) {
        const [rest] = pointers.values();
        gesture = { kind: 'pan', x: rest.x, y: rest.y, lastX: rest.x, lastY: rest.y, moved: true };
      } else {
        gesture = null;
      }
      return;
    }
    gesture = null;
    canvas.classList.remove('dragging');
    state.band = null;
    if (!ended || cancelled) {
      viewer.paint();
      return;
    }
    if (ended.kind === 'box' && ended.moved) {
      viewer.pickBox(ended.x, ended.y, p.x, p.y);
    } else if (ended.kind === 'window') {
      zoomToPixels({ x: ended.x, y: ended.y }, p);
    } else if (ended.kind === 'press' && !ended.moved) {
      if (tools[mode]) tools[mode].click(p); else viewer.pick(p.x, p.y);
    } else {
      viewer.paint();
    }
  }

  canvas.addEventListener('pointerup', (event) => endPointer(event, false));
  canvas.addEventListener('pointercancel', (event) => endPointer(event, true));
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());
  canvas.addEventListener('dblclick', (event) => {
    if (tools[mode]) return;  // a tool's clicks are its own
    const p = viewer.eventPixel(event);
    jump(() => viewer.zoomAbout(2, p.x, p.y));
  });

  // A mouse wheel zooms about the cursor; a trackpad's two-finger scroll pans, and its pinch
  // (a wheel with ctrl, as browsers send it) or ctrl with either zooms.
  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    const p = viewer.eventPixel(event);
    const notches = event.deltaMode !== 0 ||
                    (event.deltaX === 0 && event.wheelDeltaY !== 0 && event.wheelDeltaY % 120 === 0);
    const lines = event.deltaMode === 1 ? 40 : event.deltaMode === 2 ? 800 : 1;
    const delta = event.deltaY * lines;
    if (event.ctrlKey) {
      // A pinch comes in small steps, a wheel turned with ctrl in notches.
      viewer.zoomAbout(Math.exp(-delta * (Math.abs(delta) < PINCH_STEP ? 0.01 : 0.0015)), p.x, p.y);
    } else if (notches) {
      viewer.zoomAbout(Math.exp(-delta * 0.0015), p.x, p.y);
    } else {
      viewer.panPixels(-event.deltaX, -event.deltaY);
    }
  }, { passive: false });

  // --- Keys ----------------------------------------------------------------------------

  const keys = {};  // key -> action; the page's other scripts add theirs

  const extents = () => jump(viewer.fit);
  document.getElementById('fit').addEventListener('click', extents);

  function panStep(dx, dy) {
    const { width, height } = viewer.size();
    const step = Math.round(Math.min(width, height) / 8);
    viewer.panPixels(dx * step, dy * step);
  }

  Object.assign(keys, {
    ArrowLeft: () => panStep(1, 0),
    ArrowRight: () => panStep(-1, 0),
    ArrowUp: () => panStep(0, 1),
    ArrowDown: () => panStep(0, -1),
    '+': () => viewer.zoomCentre(1.25),
    '=': () => viewer.zoomCentre(1.25),
    '-': () => viewer.zoomCentre(0.8),
    '_': () => viewer.zoomCentre(0.8),
    f: extents,
    e: extents,
    w: () => setMode('window'),
    p: previous,
    Escape: () => { state.picked = []; setMode('pan'); },
  });

  window.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement) return;
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const action = keys[event.key] || keys[event.key.toLowerCase()];
    if (action) {
      event.preventDefault();
      action();
    }
  });

  addMode('window', document.getElementById('zoom-window'));
  document.getElementById('previous').addEventListener('click', previous);

  return { setMode, addMode, showBox, previous, keys, previousViews, get mode() { return mode; } };
})();
