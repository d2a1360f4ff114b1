// Markup and small helpers shared by every page module. Markup is only ever
// built through `html`, which escapes everything it is given unless it is
// already markup, so text from the player or the backend cannot become markup.

class Raw {
  constructor(text) { this.text = text; }
  toString() { return this.text; }
}

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export const esc = (text) => String(text).replace(/[&<>"']/g, (c) => ESCAPES[c]);
export const raw = (text) => new Raw(String(text));

const piece = (value) => {
  if (value === null || value === undefined || value === false) return '';
  if (value instanceof Raw) return value.text;
  if (Array.isArray(value)) return value.map(piece).join('');
  return esc(value);
};

export const html = (strings, ...values) => {
  let out = strings[0];
  for (let i = 0; i < values.length; i++) out += piece(values[i]) + strings[i + 1];
  return new Raw(out);
};

// A text from outside (a friend, a server, a pack, a tag, a date) set among
// the launcher's own words: in an isolate of its own, so that right-to-left
// letters in it act on it alone and never reorder the words around it. The
// direction controls it holds (embeddings, overrides, isolates) are left
// out: U+202E would turn the rest of a line around, and "\u202Egnp.exe"
// would read "exe.png".
const DIRECTION_CONTROLS = /[\u202A-\u202E\u2066-\u2069]/g;
export const isolate = (text) => html`<bdi>${String(text ?? '').replace(DIRECTION_CONTROLS, '')}</bdi>`;

// What the player typed, echoed in a sentence ("No results for …"): its
// first letters in an isolate, with "…" when it was longer, on one line cut
// to its box (`.echo`), so a query of any length is one line however narrow
// the place. Whole characters only, never half of a pair.
const ECHOED_LETTERS = 60;
export const echoed = (text) => {
  const chars = [...String(text ?? '')];
  return html`<span class="echo">${isolate(chars.length > ECHOED_LETTERS ? `${chars.slice(0, ECHOED_LETTERS).join('')}…` : chars.join(''))}</span>`;
};


export const el = (markup) => {
  const t = document.createElement('template');
  t.innerHTML = String(markup).trim();
  return t.content.firstElementChild;
};

export const setHTML = (node, markup) => { node.innerHTML = String(markup); };

export const $ = (selector, root = document) => root.querySelector(selector);
export const $$ = (selector, root = document) => [...root.querySelectorAll(selector)];

export const on = (target, type, selector, handler, options) => {
  const listener = (e) => {
    const match = e.target instanceof Element ? e.target.closest(selector) : null;
    if (match && (target === match || target.contains(match))) handler(e, match);
  };
  target.addEventListener(type, listener, options);
  return () => target.removeEventListener(type, listener, options);
};

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
export const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
export const reducedMotion = () => matchMedia('(prefers-reduced-motion: reduce)').matches;

const grouped = new Intl.NumberFormat('en-US');
// Counts come from outside (players online, downloads, sizes): one no server
// has (1e300) is shown as the largest the pages spell out, so it keeps to
// the width of its line.
const LARGEST_SHOWN = 999_999_999_999;
export const fmt = (n) => {
  const value = Math.round(Number(n) || 0);
  if (Math.abs(value) > LARGEST_SHOWN) return `${value < 0 ? '-' : ''}${grouped.format(LARGEST_SHOWN)}+`;
  return grouped.format(value);
};

export const gb = (mb, decimals = 1) => {
  let text = (Number(mb) / 1024).toFixed(decimals);
  if (text.includes('.')) text = text.replace(/\.?0+$/, '');
  return `${text} GB`;
};

// Removes a node when its own exit animation ends, or after the delay plus a
// margin when no animation runs (reduced motion, a hidden window).
export const removeAfter = (node, delay = 300) => {
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    node.removeEventListener('animationend', onEnd);
    node.remove();
  };
  const onEnd = (e) => { if (e.target === node) finish(); };
  node.addEventListener('animationend', onEnd);
  const timer = setTimeout(finish, delay + 80);
};
