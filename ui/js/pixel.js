// Pixel art: block-letter logos in a 5 x 7 font, deterministic 8 x 8 player
// heads, a placeholder skin, and the face cropped from a real skin.
import { html, isolate, raw } from './dom.js';
import { hash, rng } from './art.js';

const FONT = {
  A: ['.###.', '#...#', '#...#', '#####', '#...#', '#...#', '#...#'],
  B: ['####.', '#...#', '#...#', '####.', '#...#', '#...#', '####.'],
  C: ['.###.', '#...#', '#....', '#....', '#....', '#...#', '.###.'],
  D: ['####.', '#...#', '#...#', '#...#', '#...#', '#...#', '####.'],
  E: ['#####', '#....', '#....', '####.', '#....', '#....', '#####'],
  F: ['#####', '#....', '#....', '####.', '#....', '#....', '#....'],
  G: ['.###.', '#...#', '#....', '#.###', '#...#', '#...#', '.####'],
  H: ['#...#', '#...#', '#...#', '#####', '#...#', '#...#', '#...#'],
  I: ['###', '.#.', '.#.', '.#.', '.#.', '.#.', '###'],
  J: ['..###', '...#.', '...#.', '...#.', '#..#.', '#..#.', '.##..'],
  K: ['#...#', '#..#.', '#.#..', '##...', '#.#..', '#..#.', '#...#'],
  L: ['#....', '#....', '#....', '#....', '#....', '#....', '#####'],
  M: ['#...#', '##.##', '#.#.#', '#.#.#', '#...#', '#...#', '#...#'],
  N: ['#...#', '#...#', '##..#', '#.#.#', '#..##', '#...#', '#...#'],
  O: ['.###.', '#...#', '#...#', '#...#', '#...#', '#...#', '.###.'],
  P: ['####.', '#...#', '#...#', '####.', '#....', '#....', '#....'],
  Q: ['.###.', '#...#', '#...#', '#...#', '#.#.#', '#..#.', '.##.#'],
  R: ['####.', '#...#', '#...#', '####.', '#.#..', '#..#.', '#...#'],
  S: ['.####', '#....', '#....', '.###.', '....#', '....#', '####.'],
  T: ['#####', '..#..', '..#..', '..#..', '..#..', '..#..', '..#..'],
  U: ['#...#', '#...#', '#...#', '#...#', '#...#', '#...#', '.###.'],
  V: ['#...#', '#...#', '#...#', '#...#', '#...#', '.#.#.', '..#..'],
  W: ['#...#', '#...#', '#...#', '#.#.#', '#.#.#', '#.#.#', '.#.#.'],
  X: ['#...#', '#...#', '.#.#.', '..#..', '.#.#.', '#...#', '#...#'],
  Y: ['#...#', '#...#', '.#.#.', '..#..', '..#..', '..#..', '..#..'],
  Z: ['#####', '....#', '...#.', '..#..', '.#...', '#....', '#####'],
  0: ['.###.', '#...#', '#..##', '#.#.#', '##..#', '#...#', '.###.'],
  1: ['.#.', '##.', '.#.', '.#.', '.#.', '.#.', '###'],
  2: ['.###.', '#...#', '....#', '...#.', '..#..', '.#...', '#####'],
  3: ['####.', '....#', '....#', '.###.', '....#', '....#', '####.'],
  4: ['...#.', '..##.', '.#.#.', '#..#.', '#####', '...#.', '...#.'],
  5: ['#####', '#....', '####.', '....#', '....#', '#...#', '.###.'],
  6: ['.###.', '#....', '#....', '####.', '#...#', '#...#', '.###.'],
  7: ['#####', '....#', '...#.', '..#..', '.#...', '.#...', '.#...'],
  8: ['.###.', '#...#', '#...#', '.###.', '#...#', '#...#', '.###.'],
  9: ['.###.', '#...#', '#...#', '.####', '....#', '....#', '.###.'],
  '-': ['....', '....', '....', '####', '....', '....', '....'],
};

const n2 = (v) => String(Math.round(v * 100) / 100);
let logoCount = 0;

// Letters and spaces a logo draws at most. Past this a word no longer reads
// as a logo on any card, and every letter costs five paths of markup: a name
// from outside of tens of thousands of letters would otherwise take the
// pages half a minute and hundreds of megabytes.
export const LOGO_PLACES = 16;

export const pixelLogo = (text, { block = 8, hue = 200, depth = 0.7 } = {}) => {
  const letters = [];
  let x = 0;
  let places = 0;
  for (const ch of String(text).toUpperCase()) {
    const glyph = FONT[ch];
    if (!glyph && ch !== ' ') continue;
    if (places++ === LOGO_PLACES) break;
    if (!glyph) {
      x += 3;
      continue;
    }
    const cells = [];
    glyph.forEach((row, r) => [...row].forEach((c, col) => { if (c === '#') cells.push([x + col, r]); }));
    letters.push(cells);
    x += glyph[0].length + 1;
  }
  const b = block;
  const pad = 0.3 * b;
  const d = depth * b;
  const width = Math.max(1, x - 1) * b + 2 * pad;
  const height = 7 * b + d + 2 * pad;
  const id = `plg${++logoCount}`;
  const path = (cells, rect) => cells.map(([cx, cy]) => {
    const [rx, ry, rw, rh] = rect(pad + cx * b, pad + cy * b);
    return `M${n2(rx)} ${n2(ry)}h${n2(rw)}v${n2(rh)}h${n2(-rw)}z`;
  }).join('');
  const groups = letters.map((cells, i) => `<g class="pl-l" style="--i:${i}">`
    + `<path d="${path(cells, (X, Y) => [X - 0.16 * b, Y - 0.16 * b, 1.32 * b, 1.32 * b + d])}" fill="hsl(${hue}, 45%, 7%)"/>`
    + `<path d="${path(cells, (X, Y) => [X, Y + 0.5 * b, b, 0.5 * b + d])}" fill="hsl(${hue}, 55%, 27%)"/>`
    + `<path d="${path(cells, (X, Y) => [X, Y, b, b])}" fill="url(#${id})"/>`
    + `<path d="${path(cells, (X, Y) => [X, Y, b, 0.18 * b])}" fill="#fff" opacity="0.5"/>`
    + `<path d="${path(cells, (X, Y) => [X, Y + 0.82 * b, b, 0.18 * b])}" fill="#000" opacity="0.14"/>`
    + '</g>').join('');
  return raw(`<svg class="pixel-logo" aria-hidden="true" viewBox="0 0 ${width.toFixed(1)} ${height.toFixed(1)}"`
    + ` width="${Math.round(width)}" height="${Math.round(height)}">`
    + `<defs><linearGradient id="${id}" x1="0" y1="0" x2="0" y2="1">`
    + `<stop offset="0" stop-color="hsl(${hue}, 35%, 97%)"/><stop offset="0.55" stop-color="hsl(${hue}, 60%, 84%)"/>`
    + `<stop offset="1" stop-color="hsl(${hue}, 75%, 63%)"/></linearGradient></defs>${groups}</svg>`);
};

// Whether the logo draws the word whole: every letter in its font, and no
// more letters than it holds.
export const drawsWhole = (word) => {
  const chars = [...String(word).toUpperCase()];
  return chars.length <= LOGO_PLACES && chars.every((ch) => FONT[ch] || ch === ' ');
};
const drawsAny = (word) => [...String(word).toUpperCase()].some((ch) => FONT[ch]);

// A name's logo, drawn from its word, with the name itself as text under it
// when the logo cannot draw the word whole ("Café" would read "CAF", a name
// in Japanese would have no logo at all).
export const nameLogo = (name, word, options) => html`${drawsAny(word) ? pixelLogo(word, options) : ''}${
  drawsWhole(word) ? '' : html`<span class="logo-name">${isolate(name)}</span>`}`;

// ---- player heads ----

const PALETTES = {
  skin: [[30, 62, 82], [28, 54, 72], [26, 48, 62], [24, 44, 50], [22, 42, 38], [20, 36, 28]],
  hair: [[25, 45, 14], [28, 50, 24], [32, 55, 38], [45, 70, 62], [8, 65, 38], [0, 0, 15], [0, 0, 86], [265, 55, 55], [190, 70, 42], [330, 70, 60]],
  eyes: [[210, 70, 48], [120, 45, 38], [30, 55, 28], [270, 50, 55], [200, 15, 42]],
  caps: [[0, 70, 45], [215, 70, 45], [140, 45, 35], [45, 90, 52], [280, 45, 40]],
  shirts: [[200, 55, 45], [150, 40, 38], [12, 60, 50], [265, 35, 45], [40, 70, 50], [0, 0, 30]],
  trousers: [[220, 35, 28], [30, 25, 26], [0, 0, 22], [200, 20, 34]],
};

const pick = (next, palette) => palette[Math.floor(next() * palette.length)];

// The head as 64 colours, row by row.
export const headPixels = (name) => {
  const next = rng(hash(name || 'Player'));
  const skin = pick(next, PALETTES.skin);
  const hair = pick(next, PALETTES.hair);
  const eye = pick(next, PALETTES.eyes);
  const style = Math.floor(next() * 4);
  const beard = next() < 0.18;
  const pixels = new Array(64);
  const paint = (x, y, [h, s, l], offset = 0) => {
    pixels[y * 8 + x] = `hsl(${h}, ${s}%, ${l + offset + (next() - 0.5) * 5}%)`;
  };
  for (let y = 0; y < 8; y++) for (let x = 0; x < 8; x++) paint(x, y, skin);
  for (let x = 0; x < 8; x++) {
    paint(x, 0, hair, 3);
    paint(x, 1, hair);
  }
  if (style === 1) {
    for (const x of [0, 1, 2, 3, 4, 7]) paint(x, 2, hair, -3);
  } else {
    paint(0, 2, hair, -3);
    paint(7, 2, hair, -3);
  }
  if (style === 2) {
    for (let y = 2; y <= 6; y++) {
      paint(0, y, hair, -5);
      paint(7, y, hair, -5);
    }
  }
  if (style === 3) {
    const cap = pick(next, PALETTES.caps);
    for (let x = 0; x < 8; x++) {
      paint(x, 0, cap, 4);
      paint(x, 1, cap, -4);
    }
  }
  paint(1, 4, [0, 0, 96]);
  paint(2, 4, eye);
  paint(5, 4, eye);
  paint(6, 4, [0, 0, 96]);
  paint(3, 5, skin, -9);
  paint(4, 5, skin, -9);
  paint(3, 6, skin, -24);
  paint(4, 6, skin, -24);
  if (beard) {
    for (let x = 1; x <= 6; x++) paint(x, 7, hair);
    for (const x of [1, 2, 5, 6]) paint(x, 6, hair, -3);
  }
  return pixels;
};

const pixelCanvas = (w, h) => {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  return canvas;
};

const headCanvas = (name) => {
  const canvas = pixelCanvas(8, 8);
  const g = canvas.getContext('2d');
  headPixels(name).forEach((colour, i) => {
    g.fillStyle = colour;
    g.fillRect(i % 8, Math.floor(i / 8), 1, 1);
  });
  return canvas;
};

const heads = new Map();
export const headURL = (name) => {
  const key = name || 'Player';
  if (!heads.has(key)) heads.set(key, headCanvas(key).toDataURL('image/png'));
  return heads.get(key);
};

export const placeholderSkinURL = (name) => {
  const next = rng(hash(`${name || 'Player'}:body`));
  const shirt = pick(next, PALETTES.shirts);
  const trousers = pick(next, PALETTES.trousers);
  const head = headCanvas(name || 'Player');
  const skinColour = headPixels(name || 'Player')[7 * 8];
  const css = ([h, s, l]) => `hsl(${h}, ${s}%, ${l}%)`;
  const shoes = css([0, 0, 14]);
  const canvas = pixelCanvas(64, 64);
  const g = canvas.getContext('2d');
  g.imageSmoothingEnabled = false;
  const fill = (colour, x, y, w, h) => {
    g.fillStyle = colour;
    g.fillRect(x, y, w, h);
  };
  fill(skinColour, 0, 0, 32, 16);
  g.drawImage(head, 0, 0, 8, 2, 8, 0, 8, 8);
  for (const x of [0, 16, 24]) g.drawImage(head, 0, 0, 8, 3, x, 8, 8, 3);
  g.drawImage(head, 8, 8);
  fill(css(shirt), 16, 16, 24, 16);
  for (const [x, y] of [[40, 16], [32, 48]]) {
    fill(skinColour, x, y, 16, 16);
    fill(css(shirt), x, y + 4, 16, 4);
    fill(css(shirt), x + 4, y, 4, 4);
  }
  for (const [x, y] of [[0, 16], [16, 48]]) {
    fill(css(trousers), x, y, 16, 16);
    fill(shoes, x, y + 13, 16, 3);
    fill(shoes, x + 8, y, 4, 4);
  }
  return canvas.toDataURL('image/png');
};

export const skinFace = (skinURL) => new Promise((resolve) => {
  const image = new Image();
  image.onload = () => {
    const canvas = pixelCanvas(8, 8);
    const g = canvas.getContext('2d');
    g.imageSmoothingEnabled = false;
    g.drawImage(image, 8, 8, 8, 8, 0, 0, 8, 8);
    g.drawImage(image, 40, 8, 8, 8, 0, 0, 8, 8);
    resolve(canvas.toDataURL('image/png'));
  };
  image.onerror = () => resolve(null);
  image.src = skinURL;
});

export const avatarURL = (session) => session?.face || headURL(session?.username ?? '');
