// Measuring in drawing units: the distance between two clicked points, each snapped to the end,
// middle or centre of what lies under the cursor, and the area and perimeter of a clicked closed
// outline.
'use strict';

const measure = (() => {
  const { state } = viewer;
  const SNAP_PIXELS = 10;     // how near a click an end, middle or centre catches it
  const PICK_TOLERANCE = 6;   // pixels around a click that the server looks at

  // { points: [{ x, y, snap }], outline: [[x, y]...] | null, result: text } in list coordinates.
  // hover: the snap point under the cursor while measuring.
  const shown = { points: [], outline: null, circle: null, hover: null };
  const panel = document.getElementById('measured');
  const section = document.getElementById('measure-section');

  async function pickAt(p, tolerance) {
    const query = `${viewer.viewQuery(viewer.viewBox())}&x=${Math.round(p.x)}&y=${Math.round(p.y)}&tolerance=${tolerance}`;
    let response;
    try {
      response = await fetch(`/pick?${query}`, { cache: 'no-store' });
    } catch (error) {
      viewer.setStatus('server unreachable');
      return null;
    }
    if (!response.ok) {
      viewer.setStatus(`pick refused: ${(await response.text()).trim()}`);
      return null;
    }
    const result = await response.json();
    // A drawable of a nested list is told in the top list's coordinates: its geometry is the
    // entity's own, the instance's only its insertion point.
    return result.drawable ? (result.drawable.inside || result.drawable) : null;
  }

  // The points a drawable offers to snap to: ends of its segments, their middles, centres.
  function snapPoints(d) {
    const found = [];
    const add = (xy, snap) => found.push({ x: xy[0], y: xy[1], snap });
    const points = d.points || [];
    if (d.centre) {
      add(d.centre, 'centre');
      if (points.length > 1 && d.arc) {
        add(points[0], 'end');
        add(points[points.length - 1], 'end');
        add(points[Math.floor(points.length / 2)], 'middle');
      }
    } else {
      const step = d.segments ? 2 : 1;
      points.forEach((p) => add(p, 'end'));
      for (let i = 0; i + 1 < points.length; i += step) {
        add([(points[i][0] + points[i + 1][0]) / 2, (points[i][1] + points[i + 1][1]) / 2], 'middle');
      }
      if (d.closed && points.length > 2) {
        const [a, b] = [points[points.length - 1], points[0]];
        add([(a[0] + b[0]) / 2, (a[1] + b[1]) / 2], 'middle');
      }
    }
    if (d.insertion) add(d.insertion, 'insertion');
    return found;
  }

  // The world point a click at pixel p means: the nearest snap point within reach, or the
  // point under the cursor.
  async function snappedPoint(p) {
    const box = viewer.viewBox();
    const under = viewer.toWorld(box, p.x, p.y);
    const d = await pickAt(p, PICK_TOLERANCE);
    let best = { x: under.x, y: under.y, snap: null };
    let bestDistance = SNAP_PIXELS;
    let centre = null;
    for (const candidate of d ? snapPoints(d) : []) {
      const at = viewer.toPixel(box, candidate.x, candidate.y);
      const distance = Math.hypot(at.x - p.x, at.y - p.y);
      if (candidate.snap === 'centre') centre = candidate;
      if (distance <= bestDistance) {
        best = candidate;
        bestDistance = distance;
      }
    }
    // On a circle or an arc, away from its ends and middle, the click means its centre.
    return best.snap === null && centre ? centre : best;
  }

  function show(entries) {
    section.hidden = false;
    const list = viewer.element('dl');
    viewer.fillList(list, entries);
    panel.replaceChildren(list);
  }

  async function clickDistance(p) {
    const point = await snappedPoint(p);
    if (shown.points.length >= 2) shown.points = [];
    shown.outline = null;
    shown.circle = null;
    shown.points.push(point);
    const named = (q) => `${units.listPoint([q.x, q.y])}${q.snap ? ` (${q.snap})` : ''}`;
    if (shown.points.length === 1) {
      show([['from', named(point)], ['to', 'click the second point']]);
    } else {
      const [a, b] = shown.points;
      const from = units.toDrawing(a.x, a.y);
      const to = units.toDrawing(b.x, b.y);
      const dx = to.x - from.x;
      const dy = to.y - from.y;
      const angle = (Math.atan2(dy, dx) * 180) / Math.PI;
      show([
        ['from', named(a)], ['to', named(b)],
        ['distance', units.length(Math.hypot(dx, dy))],
        ['Δx, Δy', `${units.format(dx)}, ${units.format(dy)}`],
        ['angle', `${units.format(angle, 2)}°`],
      ]);
    }
    viewer.paint();
  }

  // The closed outline of a drawable as list points, or null when it bounds no area. A strip
  // of triangles (a filled solid) is bounded by its even points forward and its odd ones back.
  function outlineOf(d) {
    const points = d.points || [];
    if (/triangle/i.test(d.class) && points.length >= 3) {
      const even = points.filter((_, i) => i % 2 === 0);
      const odd = points.filter((_, i) => i % 2 === 1).reverse();
      return even.concat(odd);
    }
    if (!d.closed || d.centre || points.length < 3) return null;
    const last = points[points.length - 1];
    const ring = last[0] === points[0][0] && last[1] === points[0][1];
    return ring ? points.slice(0, -1) : points;
  }

  async function clickArea(p) {
    const d = await pickAt(p, 3);
    shown.points = [];
    shown.outline = null;
    shown.circle = null;
    if (!d) {
      show([['area', 'nothing there: click a closed outline']]);
      viewer.paint();
      return;
    }
    const k = units.known.list_per_unit;
    let area;
    let perimeter;
    if (d.centre && d.closed) {
      const [a, b] = d.radii.map(units.toLength);
      area = Math.PI * a * b;
      // Ramanujan's second approximation: exact for a circle.
      const h = ((a - b) / (a + b)) ** 2;
      perimeter = Math.PI * (a + b) * (1 + (3 * h) / (10 + Math.sqrt(4 - 3 * h)));
      shown.circle = d;
    } else {
      const outline = outlineOf(d);
      if (!outline) {
        show([['area', `a ${d.entity ? d.entity.kind : d.class} that is not a closed outline`]]);
        viewer.paint();
        return;
      }
      let twice = 0;
      perimeter = 0;
      outline.forEach((q, i) => {
        const r = outline[(i + 1) % outline.length];
        twice += q[0] * r[1] - r[0] * q[1];
        perimeter += Math.hypot(r[0] - q[0], r[1] - q[1]);
      });
      area = Math.abs(twice) / 2 / (k * k);
      perimeter /= k;
      shown.outline = outline;
    }
    show([
      ['outline', d.entity ? `${d.entity.kind} on ${d.entity.layer}` : d.class],
      ['area', `${units.format(area)} ${units.known.name}²`],
      ['perimeter', units.length(perimeter)],
    ]);
    viewer.paint();
  }

  function clear() {
    shown.points = [];
    shown.outline = null;
    shown.circle = null;
    shown.hover = null;
    viewer.paint();
  }

  // While measuring, the point a click would take is marked under the cursor: one pick at a
  // time, the newest cursor position next.
  let hovering = false;
  let hoverAt = null;

  async function followCursor() {
    hovering = true;
    while (hoverAt) {
      const p = hoverAt;
      hoverAt = null;
      const point = await snappedPoint(p);
      shown.hover = input.mode === 'measure' && point.snap ? point : null;
      viewer.paint();
    }
    hovering = false;
  }

  viewer.canvas.addEventListener('pointermove', (event) => {
    if (input.mode !== 'measure' || event.buttons !== 0) {
      if (shown.hover) {
        shown.hover = null;
        viewer.paint();
      }
      return;
    }
    hoverAt = viewer.eventPixel(event);
    if (!hovering) followCursor();
  });

  viewer.hooks.overlays.push((context, box) => {
    context.strokeStyle = '#d4561a';
    context.fillStyle = 'rgba(212, 86, 26, 0.18)';
    context.lineWidth = 2;
    const at = (x, y) => viewer.toPixel(box, x, y);
    if (shown.outline) {
      context.beginPath();
      shown.outline.forEach((q, i) => {
        const p = at(q[0], q[1]);
        if (i === 0) context.moveTo(p.x, p.y); else context.lineTo(p.x, p.y);
      });
      context.closePath();
      context.fill();
      context.stroke();
    }
    if (shown.circle) {
      const c = at(shown.circle.centre[0], shown.circle.centre[1]);
      const [rx, ry] = shown.circle.radii.map((r) => r / state.scale);
      context.beginPath();
      context.ellipse(c.x, c.y, rx, ry, shown.circle.tilt || 0, 0, 2 * Math.PI);
      context.fill();
      context.stroke();
    }
    const marks = shown.points.map((q) => at(q.x, q.y));
    if (marks.length === 2) {
      context.beginPath();
      context.moveTo(marks[0].x, marks[0].y);
      context.lineTo(marks[1].x, marks[1].y);
      context.stroke();
    }
    for (const m of marks) {
      context.strokeRect(Math.round(m.x) - 4.5, Math.round(m.y) - 4.5, 9, 9);
    }
    if (shown.hover) {
      const h = at(shown.hover.x, shown.hover.y);
      context.strokeStyle = '#1a7f37';
      context.beginPath();
      context.arc(h.x, h.y, 6, 0, 2 * Math.PI);
      context.stroke();
      context.fillStyle = '#1a7f37';
      context.font = '11px system-ui, sans-serif';
      context.fillText(shown.hover.snap, h.x + 9, h.y - 8);
    }
  });

  input.addMode('measure', document.getElementById('measure'), { click: clickDistance, leave: clear });
  input.addMode('area', document.getElementById('area'), { click: clickArea, leave: clear });
  input.keys.m = () => input.setMode('measure');
  input.keys.a = () => input.setMode('area');

  return { shown, snapPoints, outlineOf };
})();
