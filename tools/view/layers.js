// The drawing's layers, shown and hidden by this page alone: every view it asks for names the
// layers it hides, so another tab on the same drawing keeps layers of its own. Layers off or
// frozen in the file start hidden and can be shown.
'use strict';

const layers = (() => {
  const section = document.getElementById('layers-section');
  const holder = document.getElementById('layers');
  let all = [];
  const hidden = new Set();  // indices of the layers hidden

  // The hidden layers as the server reads them: ascending indices, runs as FIRST-LAST, so
  // that a drawing of thousands of layers all off still fits an address.
  function query() {
    if (all.length === 0) return '';
    const sorted = [...hidden].sort((a, b) => a - b);
    const runs = [];
    for (let i = 0; i < sorted.length; ++i) {
      let j = i;
      while (j + 1 < sorted.length && sorted[j + 1] === sorted[j] + 1) ++j;
      runs.push(j > i ? `${sorted[i]}-${sorted[j]}` : `${sorted[i]}`);
      i = j;
    }
    return `&hidden=${runs.join(',')}`;
  }

  function changed() {
    for (const box of holder.querySelectorAll('input[type=checkbox]')) {
      box.checked = !hidden.has(Number(box.dataset.index));
    }
    viewer.viewChanged();
  }

  function set(index, visible) {
    if (visible) hidden.delete(index); else hidden.add(index);
    changed();
  }

  function allOn() {
    hidden.clear();
    changed();
  }

  function allOff() {
    all.forEach((_, index) => hidden.add(index));
    changed();
  }

  function only(index) {
    all.forEach((_, i) => { if (i === index) hidden.delete(i); else hidden.add(i); });
    changed();
  }

  function show(figures) {
    all = figures.layers || [];
    section.hidden = all.length === 0;
    hidden.clear();
    all.forEach((layer, index) => { if (layer.off) hidden.add(index); });
    const rows = all.map((layer, index) => {
      const row = viewer.element('div', undefined, 'layer');
      const label = viewer.element('label');
      const box = viewer.element('input');
      box.type = 'checkbox';
      box.checked = !hidden.has(index);
      box.dataset.layer = layer.name;
      box.dataset.index = index;
      box.addEventListener('change', () => set(index, box.checked));
      const swatch = viewer.element('span', '', 'swatch');
      swatch.style.background = layer.color;
      label.append(box, swatch, `${layer.name} (${viewer.number(layer.drawables)})`);
      if (layer.off) label.append(viewer.element('span', ' off in the file', 'note'));
      const alone = viewer.element('button', 'only', 'only');
      alone.title = `Show ${layer.name} alone`;
      alone.dataset.layer = layer.name;
      alone.addEventListener('click', () => only(index));
      row.append(label, alone);
      return row;
    });
    holder.replaceChildren(...rows);
  }

  document.getElementById('layers-on').addEventListener('click', allOn);
  document.getElementById('layers-off').addEventListener('click', allOff);
  viewer.hooks.query.push(query);
  viewer.hooks.figures.push(show);

  return { hidden, set, allOn, allOff, only, query };
})();
