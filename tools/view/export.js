// Exporting the view: what the canvas shows, at a size of the user's choosing, as a PNG, SVG or
// PDF that the server paints through the render command's device (vectors in SVG and PDF).
'use strict';

const exporter = (() => {
  const { state } = viewer;
  const LARGEST = 4096;

  const form = document.getElementById('export-form');
  const format = document.getElementById('export-format');
  const width = document.getElementById('export-width');
  const height = document.getElementById('export-height');
  const said = document.getElementById('export-said');

  document.getElementById('export').addEventListener('click', () => {
    form.hidden = !form.hidden;
    if (!form.hidden) {
      const { width: w, height: h } = viewer.size();
      width.value = Math.min(LARGEST, w);
      height.value = Math.min(LARGEST, h);
    }
  });

  // The view's world box on a picture of w x h: the same centre, all that the canvas shows
  // and no less, the picture's pixels square.
  function exportBox(w, h) {
    const box = viewer.viewBox();
    const scale = Math.max((box.x1 - box.x0) / Math.max(1, w - 1), (box.y1 - box.y0) / Math.max(1, h - 1));
    const clamp = (v) => Math.min(2 ** 31 - 1, Math.max(-(2 ** 31), Math.round(v)));
    const x0 = clamp(state.centre.x - (scale * (w - 1)) / 2);
    const y0 = clamp(state.centre.y - (scale * (h - 1)) / 2);
    const x1 = Math.max(x0 + 1, clamp(state.centre.x + (scale * (w - 1)) / 2));
    const y1 = Math.max(y0 + 1, clamp(state.centre.y + (scale * (h - 1)) / 2));
    return { x0, y0, x1, y1, width: w, height: h };
  }

  function side(field) {
    const value = Number(field.value);
    return Number.isInteger(value) && value >= 1 && value <= LARGEST ? value : null;
  }

  async function exportView(event) {
    if (event) event.preventDefault();
    const w = side(width);
    const h = side(height);
    if (!w || !h) {
      said.textContent = `width and height are whole numbers of pixels from 1 to ${LARGEST}`;
      return null;
    }
    const kind = format.value;
    said.textContent = 'exporting…';
    let response;
    try {
      response = await fetch(`/export?${viewer.viewQuery(exportBox(w, h))}&format=${kind}`, { cache: 'no-store' });
    } catch (error) {
      said.textContent = 'server unreachable';
      return null;
    }
    if (!response.ok) {
      said.textContent = `export refused: ${(await response.text()).trim()}`;
      return null;
    }
    const blob = await response.blob();
    const name = `${document.getElementById('name').textContent.replace(/\.[^.]*$/, '')}-view.${kind}`;
    const link = viewer.element('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    said.textContent = `${name}: ${w} × ${h}, ${viewer.number(Math.ceil(blob.size / 1024))} kB`;
    exporter.last = { name, type: blob.type, size: blob.size, head: await blob.slice(0, 8).text() };
    return exporter.last;
  }

  form.addEventListener('submit', exportView);

  const exporter = { last: null, exportView, exportBox };
  return exporter;
})();
