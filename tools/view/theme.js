// The background the drawing is shown on. Dark follows the CAD habit: colour 7, black on the
// light paper, shows white, and every colour keeps its hue with its lightness turned over
// (r, g, b each moved by 255 - max - min), so that dark ink turns light and saturated colours
// stay as they are. On the light paper, light saturated colours (yellow, cyan) are darkened
// until they read.
'use strict';

const theme = (() => {
  const LIGHT_PAPER = '#fafaf5';
  const DARK_PAPER = '#0a0a05';      // the light paper, turned over
  const READABLE_LUMA = 0.62;        // the lightest a saturated colour is shown on light paper
  const KEY = 'dltool-view-theme';

  const button = document.getElementById('theme');
  let dark = false;

  // A pixel 0xAABBGGRR (little-endian RGBA) as shown on the dark background.
  function turnedOver(pixel) {
    const r = pixel & 0xff;
    const g = (pixel >>> 8) & 0xff;
    const b = (pixel >>> 16) & 0xff;
    const shift = 255 - Math.max(r, g, b) - Math.min(r, g, b);
    return ((pixel & 0xff000000) | ((b + shift) << 16) | ((g + shift) << 8) | (r + shift)) >>> 0;
  }

  // A pixel as shown on the light paper: a light colour the more darkened the more saturated
  // it is, so that the paper and greys stay as they are.
  function readable(pixel) {
    const r = pixel & 0xff;
    const g = (pixel >>> 8) & 0xff;
    const b = (pixel >>> 16) & 0xff;
    const luma = (0.299 * r + 0.587 * g + 0.114 * b) / 255;
    const saturation = (Math.max(r, g, b) - Math.min(r, g, b)) / 255;
    if (luma <= READABLE_LUMA || saturation < 0.2) return pixel;
    const weight = Math.min(1, (saturation - 0.2) / 0.3);
    const k = 1 - weight * (1 - READABLE_LUMA / luma);
    return ((pixel & 0xff000000) | (Math.round(b * k) << 16) | (Math.round(g * k) << 8) | Math.round(r * k)) >>> 0;
  }

  // The image with every pixel mapped, each colour worked out once.
  function mapped(bitmap, map) {
    const surface = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = surface.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height);
    const pixels = new Uint32Array(data.data.buffer);
    const known = new Map();
    let lastIn = -1;
    let lastOut = 0;
    for (let i = 0; i < pixels.length; ++i) {
      const pixel = pixels[i];
      if (pixel !== lastIn) {
        lastIn = pixel;
        lastOut = known.get(pixel);
        if (lastOut === undefined) {
          lastOut = map(pixel);
          known.set(pixel, lastOut);
        }
      }
      pixels[i] = lastOut;
    }
    context.putImageData(data, 0, 0);
    // A bitmap again, which the canvas draws fastest and which frees its memory when closed.
    bitmap.close();
    return surface.transferToImageBitmap();
  }

  async function adjust(bitmap) {
    return mapped(bitmap, dark ? turnedOver : readable);
  }

  function apply(isDark) {
    dark = isDark;
    document.body.classList.toggle('dark', dark);
    viewer.hooks.paper = dark ? DARK_PAPER : LIGHT_PAPER;
    button.classList.toggle('active', dark);
    button.textContent = dark ? 'light' : 'dark';
    try { localStorage.setItem(KEY, dark ? 'dark' : 'light'); } catch (error) { /* private mode */ }
  }

  function toggle() {
    apply(!dark);
    viewer.viewChanged();  // tiles of the other paper are asked for
  }

  viewer.hooks.adjustImage = adjust;
  let stored = null;
  try { stored = localStorage.getItem(KEY); } catch (error) { /* private mode */ }
  apply(stored === 'dark');
  button.addEventListener('click', toggle);
  input.keys.d = toggle;

  return { toggle, turnedOver, readable, get dark() { return dark; } };
})();
