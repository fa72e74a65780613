// Finding texts: the search box lists the texts whose string holds what is typed, those of
// nested lists (blocks) included, and a text chosen from the list is zoomed to and outlined.
'use strict';

const find = (() => {
  const { state } = viewer;
  const LISTED = 200;       // texts listed at most
  const TYPING_MS = 250;    // the search waits this long after the last key
  const AROUND = 4;         // a text chosen fills a quarter of the view's width or height

  const box = document.getElementById('find');
  const section = document.getElementById('found-section');
  const holder = document.getElementById('found');
  let timer = 0;
  let asked = 0;

  function choose(text) {
    const [x0, y0, x1, y1] = text.bounds;
    input.showBox(x0, y0, x1, y1, AROUND);
    state.picked = [[Math.floor(x0), Math.floor(y0), Math.ceil(x1), Math.ceil(y1)]];
    viewer.paint();
  }

  async function search() {
    const needle = box.value;
    const seq = ++asked;
    if (!needle) {
      section.hidden = true;
      return;
    }
    let response;
    try {
      response = await fetch(`/find?text=${encodeURIComponent(needle)}&limit=${LISTED}`, { cache: 'no-store' });
    } catch (error) {
      viewer.setStatus('server unreachable');
      return;
    }
    if (seq !== asked) return;  // a newer search is on its way
    section.hidden = false;
    if (!response.ok) {
      holder.textContent = `search refused: ${(await response.text()).trim()}`;
      return;
    }
    const result = await response.json();
    const list = viewer.element('ol');
    for (const text of result.texts) {
      const item = viewer.element('li');
      const button = viewer.element('button', text.text, 'found-text');
      button.title = text.nested ? 'in a block' : '';
      button.addEventListener('click', () => choose(text));
      item.append(button);
      if (text.nested) item.append(viewer.element('span', ' in a block', 'note'));
      list.append(item);
    }
    const counted = result.count === 1 ? '1 text holds' : `${viewer.number(result.count)} texts hold`;
    const more = result.count > result.texts.length ? `, the first ${result.texts.length} listed` : '';
    holder.replaceChildren(viewer.element('div', `${counted} “${needle}”${more}`), list);
    found.last = result;
  }

  box.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(search, TYPING_MS);
  });
  box.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      clearTimeout(timer);
      search().then(() => {
        if (found.last && found.last.texts.length > 0) choose(found.last.texts[0]);
      });
    } else if (event.key === 'Escape') {
      box.blur();
    }
  });
  input.keys['/'] = () => box.focus();

  const found = { last: null, search, choose };
  return found;
})();
