// The drawing's own units: the cursor's coordinates (y up for a drawing whose y grows upward),
// the scale bar, the view's scale, and a picked drawable's entity and geometry told in them. A
// list file has no units: its coordinates are shown as they are, in list units.
'use strict';

const units = (() => {
  const { canvas, state } = viewer;
  const CSS_PIXEL_MM = 25.4 / 96;  // the length a CSS pixel stands for
  const BAR_PIXELS = 120;          // the longest scale bar, in CSS pixels

  let known = { name: 'list units', list_per_unit: 1, origin: [0, 0], y_up: false, millimetres_per_unit: 0 };

  // A list point in drawing units.
  function toDrawing(x, y) {
    const k = known.list_per_unit;
    return {
      x: x / k + known.origin[0],
      y: known.y_up ? known.origin[1] - y / k : y / k + known.origin[1],
    };
  }

  // A list length in drawing units.
  const toLength = (listLength) => listLength / known.list_per_unit;

  // Drawing units per canvas pixel, and per CSS pixel.
  const unitsPerPixel = () => toLength(state.scale);
  const unitsPerCssPixel = () => unitsPerPixel() * (canvas.width / Math.max(1, canvas.clientWidth));

  // Decimals that tell a tenth of a pixel.
  function decimals() {
    return Math.min(9, Math.max(0, Math.ceil(-Math.log10(unitsPerPixel() / 10))));
  }

  // A number to `places` decimals at most, without a minus for what rounds to nothing.
  function format(value, places = decimals()) {
    const v = Number(value);
    const shown = Math.abs(v) < 0.5 * 10 ** -places ? 0 : v;
    return shown.toLocaleString('en-US', { minimumFractionDigits: 0, maximumFractionDigits: places });
  }

  const length = (value) => `${format(value)} ${known.name}`;
  const point = (p) => `(${format(p.x)}, ${format(p.y)})`;
  const listPoint = (xy) => point(toDrawing(xy[0], xy[1]));

  // A list box as the drawing's box: its corners swap in y for a drawing with y up.
  function drawingBox(b) {
    const a = toDrawing(b[0], b[1]);
    const c = toDrawing(b[2], b[3]);
    return [Math.min(a.x, c.x), Math.min(a.y, c.y), Math.max(a.x, c.x), Math.max(a.y, c.y)];
  }

  // --- The cursor, the scale bar and the view's scale ----------------------------------

  const cursor = document.getElementById('cursor');
  const bar = document.getElementById('scale-bar');
  const barLabel = document.getElementById('scale-label');
  const viewScale = document.getElementById('view-scale');

  function showCursor(event) {
    const p = viewer.eventPixel(event);
    const world = viewer.toWorld(viewer.viewBox(), p.x, p.y);
    const at = toDrawing(world.x, world.y);
    cursor.textContent = `x ${format(at.x)}  y ${format(at.y)} ${known.name}`;
  }

  // The longest round length (1, 2 or 5 times a power of ten) that fits the bar.
  function barLength() {
    const most = unitsPerCssPixel() * BAR_PIXELS;
    const power = 10 ** Math.floor(Math.log10(most));
    return [5, 2, 1].map((k) => k * power).find((v) => v <= most) || power;
  }

  function showScale() {
    if (!(state.scale > 0)) return;
    const lengthShown = barLength();
    bar.style.width = `${Math.max(1, lengthShown / unitsPerCssPixel())}px`;
    barLabel.textContent = `${format(lengthShown, 9)} ${known.name}`;
    let text = `1 px = ${Number(unitsPerCssPixel().toPrecision(4)).toLocaleString('en-US')} ${known.name}`;
    if (known.millimetres_per_unit > 0) {
      // The drawing as the screen shows it, at 96 CSS pixels to the inch.
      const ratio = (unitsPerCssPixel() * known.millimetres_per_unit) / CSS_PIXEL_MM;
      text += ratio >= 1 ? ` · 1:${format(ratio, ratio < 10 ? 2 : 0)}` : ` · ${format(1 / ratio, 2)}:1`;
    }
    viewScale.textContent = text;
  }

  canvas.addEventListener('pointermove', showCursor);
  canvas.addEventListener('pointerleave', () => { cursor.textContent = ''; });
  viewer.hooks.viewChanged.push(showScale);
  viewer.hooks.figures.push((figures) => {
    if (figures.units) known = figures.units;
    document.getElementById('units').textContent = known.name;
    if (known.name !== 'list units') {
      // The drawing's extents in its own units, beside the list's.
      const b = drawingBox(figures.extents);
      const list = document.getElementById('figures');
      list.append(viewer.element('dt', 'size'),
                  viewer.element('dd', `${format(b[2] - b[0], 3)} × ${format(b[3] - b[1], 3)} ${known.name}`),
                  viewer.element('dt', 'from'),
                  viewer.element('dd', `(${format(b[0], 3)}, ${format(b[1], 3)}) to (${format(b[2], 3)}, ${format(b[3], 3)})`));
    }
    showScale();
  });

  // --- A picked drawable in drawing units ----------------------------------------------

  function pathLength(points, closed) {
    let sum = 0;
    for (let i = 1; i < points.length; ++i) {
      sum += Math.hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1]);
    }
    if (closed && points.length > 2) {
      const [first, last] = [points[0], points[points.length - 1]];
      sum += Math.hypot(first[0] - last[0], first[1] - last[1]);
    }
    return toLength(sum);
  }

  function geometryEntries(d) {
    const entries = [];
    if (d.centre) {
      entries.push(['centre', listPoint(d.centre)]);
      const [rx, ry] = d.radii.map(toLength);
      entries.push(Math.abs(rx - ry) <= 1e-9 * Math.max(rx, ry)
        ? ['radius', `${length(rx)} (diameter ${format(2 * rx)})`]
        : ['radii', `${format(rx)} × ${format(ry)} ${known.name}`]);
      if (d.arc && d.points.length > 1) {
        entries.push(['arc', `${listPoint(d.points[0])} to ${listPoint(d.points[d.points.length - 1])}`]);
      }
    } else if (d.points && d.points.length === 2 && !d.segments) {
      entries.push(['from', listPoint(d.points[0])], ['to', listPoint(d.points[1])],
                   ['length', length(pathLength(d.points, false))]);
    } else if (d.points && d.points.length === 1) {
      entries.push(['at', listPoint(d.points[0])]);
    } else if (d.points && d.points.length > 2 && !d.segments) {
      // A ring repeats its first point at its end.
      const [first, last] = [d.points[0], d.points[d.points.length - 1]];
      const vertices = d.points.length - (first[0] === last[0] && first[1] === last[1] ? 1 : 0);
      entries.push(['points', `${vertices}${d.closed ? ', closed' : ''}`],
                   [d.closed ? 'perimeter' : 'length', length(pathLength(d.points, d.closed))]);
    }
    if (d.insertion) entries.push(['insertion', listPoint(d.insertion)]);
    return entries;
  }

  viewer.hooks.describe.push((d, entries) => {
    const more = [];
    if (d.entity) {
      more.push(['entity', d.entity.kind], ['layer', d.entity.layer]);
      if (d.entity.block) more.push(['block', d.entity.block]);
      more.push(['line type', d.entity.linetype || 'continuous'],
                ['line weight', `${format(d.entity.weight / 100, 2)} mm`]);
    }
    if (d.text !== undefined) more.push(['text', d.text]);
    entries.unshift(...more);
    entries.push(...geometryEntries(d));
    if (known.name !== 'list units') {
      const at = entries.findIndex(([term]) => term === 'bounds');
      const b = drawingBox(d.bounds);
      entries.splice(at, 1, ['bounds', `(${format(b[0])}, ${format(b[1])}) – (${format(b[2])}, ${format(b[3])}) ${known.name}`],
                     ['list bounds', viewer.boxText(d.bounds)]);
    }
  });

  return { toDrawing, toLength, drawingBox, format, length, point, listPoint, get known() { return known; } };
})();
