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

// A name from outside (a friend, a server, a pack, a player) set among the
// launcher's own words: in an isolate of its own, so that direction
// controls in it (U+202E turns the rest of a line around) and right-to-left
// letters act on the name alone and never reorder the words around it.
export const isolate = (name) => html`<bdi>${name}</bdi>`;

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
export const fmt = (n) => grouped.format(Math.round(Number(n) || 0));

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
