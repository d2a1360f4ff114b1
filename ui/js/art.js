// Procedural artwork: four pixel-art scenes painted from a seeded generator
// and a hue into cached 1600 x 900 masters, cropped into the pages' art
// canvases; the contour texture behind the content area; the live, layered
// scene behind the sign-in screen.
import { reducedMotion } from './dom.js';
import { createFx } from './fx.js';
import { WIDE_FLAT_FPS, animate, composited } from './motion.js';

export const ART_W = 1600;
export const ART_H = 900;
const W = ART_W;
const H = ART_H;

// Mulberry32.
export const rng = (seed) => {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
};

// FNV-1a over UTF-16 code units.
export const hash = (text) => {
  let h = 2166136261;
  const s = String(text);
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
};

export const hsl = (h, s, l, a = 1) => `hsla(${h},${s}%,${l}%,${a})`;
const c3 = ([h, s, l], a = 1, dl = 0) => hsl(h, s, l + dl, a);

export const makeCanvas = (w, h) => {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  return canvas;
};

// ---- drawing primitives ----

const vgrad = (g, y0, y1, stops) => {
  const grad = g.createLinearGradient(0, y0, 0, y1);
  for (const [at, colour] of stops) grad.addColorStop(at, colour);
  return grad;
};

const sky = (g, stops) => {
  g.fillStyle = vgrad(g, 0, H, stops.map(([at, c]) => [at, c3(c)]));
  g.fillRect(0, 0, W, H);
};

const glow = (g, x, y, r, c, a) => {
  const grad = g.createRadialGradient(x, y, 0, x, y, r);
  grad.addColorStop(0, c3(c, a));
  grad.addColorStop(0.35, c3(c, 0.4 * a));
  grad.addColorStop(1, c3(c, 0));
  g.fillStyle = grad;
  g.fillRect(x - r, y - r, 2 * r, 2 * r);
};

const disc = (g, x, y, r, fill) => {
  g.fillStyle = fill;
  g.beginPath();
  g.arc(x, y, r, 0, Math.PI * 2);
  g.fill();
};

const stars = (g, rnd, count, maxY, tint) => {
  for (let i = 0; i < count; i++) {
    const x = rnd() * W;
    const y = rnd() ** 1.6 * maxY;
    const big = rnd() < 0.07;
    const r = big ? 1.6 + rnd() * 1.4 : 0.6 + rnd() * 1.1;
    const alpha = 0.35 + rnd() * 0.65;
    if (big) glow(g, x, y, 7 * r, [tint, 60, 85], 0.5 * alpha);
    disc(g, x, y, r, hsl(tint, 40, 96, alpha));
  }
};

const vignette = (g, strength) => {
  const grad = g.createRadialGradient(W / 2, 0.45 * H, 0.3 * H, W / 2, 0.5 * H, 0.72 * W);
  grad.addColorStop(0, 'rgba(0,0,0,0)');
  grad.addColorStop(1, `rgba(0,0,0,${strength})`);
  g.fillStyle = grad;
  g.fillRect(0, 0, W, H);
};

const ridge = (rnd, rough) => {
  let pts = [rnd(), rnd()];
  let d = 0.6;
  while (pts.length < 129) {
    const next = [];
    for (let i = 0; i < pts.length - 1; i++) next.push(pts[i], (pts[i] + pts[i + 1]) / 2 + (rnd() - 0.5) * d);
    next.push(pts[pts.length - 1]);
    pts = next;
    d *= rough;
  }
  const lo = Math.min(...pts);
  const span = Math.max(...pts) - lo || 1;
  return pts.map((p) => (p - lo) / span);
};

const mountains = (g, rnd, y, amp, fill, rough = 0.52, rim) => {
  const pts = ridge(rnd, rough);
  g.beginPath();
  g.moveTo(0, H);
  pts.forEach((p, i) => g.lineTo((i / 128) * W, y - p * amp));
  g.lineTo(W, H);
  g.closePath();
  g.fillStyle = c3(fill);
  g.fill();
  if (rim) {
    g.beginPath();
    pts.forEach((p, i) => g.lineTo((i / 128) * W, y - p * amp));
    g.strokeStyle = rim;
    g.lineWidth = 2;
    g.stroke();
  }
};

const valueNoise = (rnd, size = 64) => {
  const values = Array.from({ length: size }, () => rnd());
  return (x) => {
    const i = Math.floor(x);
    const f = x - i;
    const a = values[((i % size) + size) % size];
    const b = values[(((i + 1) % size) + size) % size];
    return a + (b - a) * f * f * (3 - 2 * f);
  };
};

const block = (g, x, y, s, [h, sat, l], rnd, shade = 0) => {
  g.fillStyle = hsl(h, sat, l + shade);
  g.fillRect(x, y, s, s);
  const q4 = s / 4;
  for (let row = 0; row < 4; row++) {
    for (let col = 0; col < 4; col++) {
      const q = rnd();
      if (q > 0.36) continue;
      g.fillStyle = hsl(h, sat, l + shade + (q < 0.18 ? 3.5 : -3.5));
      g.fillRect(x + col * q4, y + row * q4, q4, q4);
    }
  }
};

const ground = (g, rnd, base, s, amp, freq = 0.2, palette, rim) => {
  const n = valueNoise(rnd);
  const columns = Math.ceil(W / s);
  const tops = [];
  for (let c = 0; c <= columns; c++) {
    const v = n(c * freq) * 0.75 + n(c * freq * 2.7 + 17) * 0.25;
    tops.push(base - Math.round(v * amp) * s);
  }
  for (let c = 0; c <= columns; c++) {
    const x = c * s;
    const top = tops[c];
    for (let row = 0, y = top; y < H; row++, y += s) {
      const colour = row === 0 ? palette.top : row <= 2 ? palette.middle : palette.deep;
      block(g, x, y, s, colour, rnd, -2.2 * row);
    }
    if (palette.lip) {
      const u = s / 4;
      g.fillStyle = c3(palette.lip);
      g.fillRect(x, top, s, u);
      for (let k = 0; k < 4; k++) if (rnd() < 0.45) g.fillRect(x + k * u, top + u, u, u);
    }
    if (c > 0 && tops[c - 1] < top) {
      const grad = g.createLinearGradient(x, 0, x + 0.6 * s, 0);
      grad.addColorStop(0, 'rgba(0,0,0,0.28)');
      grad.addColorStop(1, 'rgba(0,0,0,0)');
      g.fillStyle = grad;
      g.fillRect(x, top, 0.6 * s, s);
    }
    if (rim) {
      g.fillStyle = rim;
      g.fillRect(x, top, s, 3);
    }
  }
  return tops;
};

const PINE_TIERS = [9, 7, 5, 7, 5, 3, 5, 3, 1];
const pine = (g, x, groundY, px, [h, s, l], rim) => {
  g.fillStyle = hsl(25, 30, Math.max(4, l - 4));
  g.fillRect(x - px / 2, groundY - 2 * px, px, 2 * px);
  let y = groundY - 2 * px;
  for (const tier of PINE_TIERS) {
    y -= px;
    const w = tier * px;
    g.fillStyle = hsl(h, s, l);
    g.fillRect(x - w / 2, y, w, px);
    g.fillStyle = hsl(h, s, l - 4);
    g.fillRect(x, y, w / 2, px);
    if (rim) {
      g.fillStyle = rim;
      g.fillRect(x - w / 2, y, Math.max(px, 0.45 * w), Math.max(2, px / 4));
    }
  }
};

const OAK_LEAVES = ['.###.', '#####', '#####', '.###.'];
const oak = (g, rnd, x, groundY, px, palette) => {
  g.fillStyle = c3(palette.trunk);
  g.fillRect(x, groundY - 3 * px, px, 3 * px);
  const [h, s, l] = palette.leaf;
  OAK_LEAVES.forEach((row, r) => {
    for (let col = 0; col < row.length; col++) {
      if (row[col] !== '#') continue;
      const lift = r === 0 ? 7 : r === OAK_LEAVES.length - 1 ? -6 : 0;
      g.fillStyle = hsl(h, s, l + lift + (rnd() - 0.5) * 7);
      g.fillRect(x - 2 * px + col * px, groundY - 7 * px + r * px, px, px);
    }
  });
};

const cloud = (g, rnd, x, y, u, colour) => {
  const w = 7 + Math.floor(rnd() * 9);
  const b = 1 + Math.floor(rnd() * 2);
  g.fillStyle = colour;
  g.fillRect(x, y, w * u, 2 * u);
  g.fillRect(x + b * u, y - u, (w - b - 1 - Math.floor(rnd() * 2)) * u, u);
  if (w > 11) g.fillRect(x + (b + 2) * u, y - 2 * u, (w - b - 6) * u, u);
};

const birds = (g, rnd, n, x0, y0, colour) => {
  g.strokeStyle = colour;
  g.lineWidth = 3;
  g.lineCap = 'round';
  for (let i = 0; i < n; i++) {
    const x = x0 + rnd() * 260;
    const y = y0 + rnd() * 120;
    const w = 9 + rnd() * 7;
    g.beginPath();
    g.moveTo(x - w, y - w / 2);
    g.lineTo(x, y);
    g.lineTo(x + w, y - w / 2);
    g.stroke();
  }
};

const face = (g, points, fill) => {
  g.beginPath();
  points.forEach(([x, y], i) => (i ? g.lineTo(x, y) : g.moveTo(x, y)));
  g.closePath();
  g.fillStyle = fill;
  g.fill();
};

const cube = (g, x, y, s, [h, sat, l], glowAlpha) => {
  const w = 0.866 * s;
  const q = 0.5 * s;
  if (glowAlpha > 0) glow(g, x, y + s, 1.7 * s, [h, 100, 60], glowAlpha);
  face(g, [[x, y], [x + w, y + q], [x, y + 2 * q], [x - w, y + q]], hsl(h, sat, l + 16));
  face(g, [[x - w, y + q], [x, y + 2 * q], [x, y + 2 * q + s], [x - w, y + q + s]], hsl(h, sat, l));
  face(g, [[x, y + 2 * q], [x + w, y + q], [x + w, y + q + s], [x, y + 2 * q + s]], hsl(h, sat, l - 13));
  g.beginPath();
  g.moveTo(x - w, y + q);
  g.lineTo(x, y + 2 * q);
  g.lineTo(x + w, y + q);
  g.moveTo(x, y + 2 * q);
  g.lineTo(x, y + 2 * q + s);
  g.strokeStyle = hsl(h, 100, 92, 0.55);
  g.lineWidth = Math.max(1.2, s / 36);
  g.stroke();
};

// ---- composite pieces ----

const ISLAND = {
  grass: [118, 42, 44], lip: [104, 55, 56], dirt: [26, 40, 34], stone: [210, 10, 46], trunk: [28, 38, 28], leaf: [126, 45, 36],
};

const island = (g, rnd, cx, top, width, s, { tree = false, waterfall } = {}) => {
  const rows = [];
  let left = Math.round(cx - (width * s) / 2);
  let w = width;
  for (let i = 0; i < 12 && w > 0; i++) {
    rows.push([left, w]);
    if (i >= 1) {
      const cutLeft = (rnd() < 0.7 ? 1 : 0) + (rnd() < 0.15 ? 1 : 0);
      const cutRight = (rnd() < 0.7 ? 1 : 0) + (rnd() < 0.15 ? 1 : 0);
      left += cutLeft * s;
      w -= cutLeft + cutRight;
    }
  }
  rows.forEach(([rowLeft, rowW], i) => {
    const colour = i === 0 ? ISLAND.grass : i <= 2 ? ISLAND.dirt : ISLAND.stone;
    for (let k = 0; k < rowW; k++) block(g, rowLeft + k * s, top + i * s, s, colour, rnd, -2 * i - (8 * k) / Math.max(1, rowW - 1));
  });
  const [left0, w0] = rows[0];
  const u = s / 4;
  g.fillStyle = c3(ISLAND.lip);
  g.fillRect(left0, top, w0 * s, u);
  for (let j = 0; j < w0 * 4; j++) if (rnd() < 0.4) g.fillRect(left0 + j * u, top + u, u, u);
  g.fillStyle = 'hsla(110,35%,30%,0.9)';
  rows.slice(0, 4).forEach(([rowLeft, rowW], i) => {
    const bottom = top + (i + 1) * s;
    for (const x of [rowLeft, rowLeft + rowW * s - u]) {
      if (rnd() < 0.6) g.fillRect(x, bottom, u, u * (1 + Math.floor(rnd() * 4)));
    }
  });
  if (tree) {
    const trees = w0 > 8 ? 2 : 1;
    for (let t = 0; t < trees; t++) {
      const col = Math.min(w0 - 2, 1 + Math.floor(rnd() * Math.max(1, w0 - 3)) + t * Math.floor(w0 / 2));
      oak(g, rnd, left0 + col * s, top, s / 2, ISLAND);
    }
  }
  if (waterfall !== undefined) {
    const x = left0 + (w0 - 2) * s;
    g.fillStyle = vgrad(g, top, H, [[0, hsl(waterfall - 10, 85, 82, 0.95)], [1, hsl(waterfall - 10, 80, 90, 0)]]);
    g.fillRect(x, top + u, s, H - top - u);
    g.fillStyle = hsl(waterfall - 15, 90, 95, 0.55);
    for (let i = 0; i < 10; i++) g.fillRect(x + Math.floor(rnd() * 4) * u, top + u + rnd() * 60, 3, 60 + rnd() * 160);
    glow(g, x + s / 2, top + u, 1.2 * s, [waterfall - 10, 80, 95], 0.6);
  }
};

const colosseum = (g, hue, x0, x1, base) => {
  const tier = 84;
  const wallTop = base - 2 * tier - 26;
  g.fillStyle = hsl(hue - 8, 42, 9);
  g.fillRect(x0, wallTop, x1 - x0, base - wallTop);
  for (let x = x0; x + 18 <= x1; x += 30) g.fillRect(x, wallTop - 16, 18, 16);
  for (let t = 0; t < 2; t++) {
    const y = base - (t + 1) * tier;
    g.fillStyle = vgrad(g, y, y + 62, [[0, hsl(hue + 30, 95, 62, 0.95)], [1, hsl(hue + 12, 85, 34, 0.95)]]);
    for (let x = x0 + 16; x + 44 <= x1; x += 64) {
      g.fillRect(x, y + 14, 44, 48);
      g.fillRect(x + 6, y + 7, 32, 7);
      g.fillRect(x + 14, y, 16, 7);
    }
  }
  g.fillStyle = hsl(hue - 8, 40, 15);
  for (let t = 0; t < 3; t++) g.fillRect(x0, base - t * tier - 6, x1 - x0, 6);
  for (let x = x0 + 60; x < x1; x += 190) {
    g.fillStyle = hsl(hue - 8, 30, 14);
    g.fillRect(x, wallTop - 76, 4, 76);
    g.fillStyle = hsl(hue, 85, 46);
    g.fillRect(x + 4, wallTop - 72, 28, 22);
    g.fillRect(x + 4, wallTop - 50, 12, 10);
    g.fillStyle = hsl(hue, 85, 34);
    g.fillRect(x + 18, wallTop - 50, 14, 6);
  }
};

const sword = (g, x, groundY, px, hue) => {
  const r = (dx, dy, w, h, fill) => {
    g.fillStyle = fill;
    g.fillRect(x + dx * px, groundY + dy * px, w * px, h * px);
  };
  glow(g, x, groundY - 12 * px, 17 * px, [hue + 30, 100, 65], 0.32);
  r(-1, -16, 1, 16, hsl(210, 22, 86));
  r(0, -16, 1, 16, hsl(214, 18, 62));
  r(-1, -16, 0.35, 15, 'rgba(255,255,255,0.75)');
  r(0.65, -16, 0.35, 15, hsl(hue + 30, 100, 70, 0.6));
  r(-4, -18, 8, 2, hsl(40, 70, 46));
  r(-4, -18, 8, 0.6, hsl(42, 85, 64));
  r(-1, -23, 2, 5, hsl(20, 45, 24));
  for (const i of [0, 2, 4]) r(-1, -23 + i, 2, 1, hsl(20, 40, 36));
  r(-2, -25, 4, 2, hsl(40, 75, 54));
  r(-2, -25, 4, 0.6, hsl(42, 90, 70));
  r(-4, -1, 8, 1, hsl(hue - 10, 10, 19));
  r(-6, 0, 12, 1, hsl(hue - 10, 10, 15));
};

// The aurora: drawn at quarter scale; upscaling gives the soft glow.
const auroraLayer = (hue, seed) => {
  const rnd = rng(seed);
  const canvas = makeCanvas(W / 4, H / 4);
  const g = canvas.getContext('2d');
  const ribbons = [0, 1, 2].map((i) => {
    const ribbon = {
      y: 235 + 72 * i + rnd() * 30,
      amp: 45 + rnd() * 55,
      freq: 0.0022 + rnd() * 0.0018,
      phase: rnd() * 2 * Math.PI,
      height: 190 + rnd() * 90,
      speed: 0.12 + rnd() * 0.12,
    };
    const h = hue + 14 * i;
    const a = 0.6 - 0.13 * i;
    ribbon.strip = makeCanvas(1, 96);
    const sg = ribbon.strip.getContext('2d');
    sg.fillStyle = vgrad(sg, 0, 96, [
      [0, hsl(h + 110, 90, 70, 0)], [0.5, hsl(h + 60, 85, 62, 0.35 * a)], [0.82, hsl(h, 95, 62, a)], [1, hsl(h - 10, 100, 75, 0)],
    ]);
    sg.fillRect(0, 0, 1, 96);
    return ribbon;
  });
  const draw = (t) => {
    g.globalCompositeOperation = 'source-over';
    g.clearRect(0, 0, canvas.width, canvas.height);
    g.globalCompositeOperation = 'lighter';
    for (const r of ribbons) {
      for (let x = 0; x < canvas.width; x++) {
        const X = 4 * x;
        const y = r.y + Math.sin(X * r.freq + r.phase + t * r.speed) * r.amp
          + Math.sin(2.3 * X * r.freq - 1.3 * t * r.speed + 1.7 * r.phase) * 0.35 * r.amp;
        const h = r.height * (0.55 + 0.45 * Math.sin(0.0045 * X + 2 * r.phase + 0.8 * t * r.speed));
        g.drawImage(r.strip, 0, 0, 1, 96, x, (y - h) / 4, 1, h / 4);
      }
    }
    g.globalCompositeOperation = 'source-over';
  };
  draw(0);
  return { canvas, draw };
};

// ---- scenes ----

const neonSun = (hue) => {
  const sun = makeCanvas(440, 440);
  const g = sun.getContext('2d');
  g.fillStyle = vgrad(g, 0, 440, [[0, hsl(50, 100, 68)], [0.55, hsl(hue + 50, 100, 62)], [1, hsl(hue + 20, 100, 55)]]);
  g.beginPath();
  g.arc(220, 220, 220, 0, Math.PI * 2);
  g.fill();
  g.globalCompositeOperation = 'destination-out';
  for (let i = 0; i <= 6; i++) g.fillRect(0, 220 + 3.2 * i * i + 14 * i, 440, 3 + 1.6 * i);
  return sun;
};

const SCENES = {
  aurora: {
    fx: 'fireflies',
    foci: [[0.74, 0.26], [0.28, 0.8]],
    back(g, rnd, hue) {
      sky(g, [[0, [232, 55, 5]], [0.42, [224, 52, 11]], [0.7, [hue + 30, 45, 19]], [1, [hue + 15, 40, 24]]]);
      stars(g, rnd, 260, 0.62 * H, 220);
      glow(g, 1240, 170, 260, [hue - 20, 70, 75], 0.16);
      disc(g, 1240, 170, 44, hsl(50, 55, 93));
      disc(g, 1226, 160, 9, hsl(45, 20, 80, 0.55));
      disc(g, 1256, 186, 6, hsl(45, 20, 80, 0.5));
      disc(g, 1250, 150, 4, hsl(45, 20, 80, 0.45));
    },
    middle: auroraLayer,
    front(g, rnd, hue) {
      mountains(g, rnd, 600, 250, [hue + 45, 28, 16], 0.55);
      g.fillStyle = vgrad(g, 430, 700, [[0, hsl(hue, 60, 45, 0)], [1, hsl(hue + 10, 50, 35, 0.3)]]);
      g.fillRect(0, 430, W, 270);
      mountains(g, rnd, 690, 170, [hue + 35, 30, 11], 0.5);
      const tops = ground(g, rnd, 780, 40, 3, 0.2,
        { top: [150, 28, 17], middle: [24, 24, 12], deep: [220, 10, 10], lip: [140, 40, 24] }, hsl(hue, 90, 65, 0.45));
      tops.forEach((top, c) => {
        if (rnd() < 0.2) pine(g, c * 40 + 20, top, 8 + 2 * Math.floor(rnd() * 3), [hue - 15, 32, 16], hsl(hue, 85, 62, 0.4));
      });
      vignette(g, 0.55);
    },
  },
  islands: {
    fx: 'motes',
    foci: [[0.21, 0.46], [0.75, 0.58]],
    back(g, rnd, hue) {
      sky(g, [[0, [hue + 8, 72, 50]], [0.5, [hue - 2, 78, 70]], [0.82, [hue - 18, 80, 84]], [1, [38, 90, 88]]]);
      glow(g, 1230, 200, 460, [48, 100, 86], 0.6);
      disc(g, 1230, 200, 62, hsl(52, 100, 95));
      for (let i = 0; i < 9; i++) cloud(g, rnd, rnd() * W - 100, 90 + rnd() * 360, 12 + 4 * Math.floor(rnd() * 3), 'rgba(255,255,255,0.5)');
      for (let i = 0; i < 5; i++) island(g, rnd, 150 + 330 * i + rnd() * 80, 360 + rnd() * 140, 3 + Math.floor(rnd() * 3), 12);
      g.fillStyle = hsl(hue - 8, 70, 82, 0.45);
      g.fillRect(0, 0, W, H);
    },
    front(g, rnd, hue) {
      island(g, rnd, 330, 400, 7, 24, { tree: true });
      island(g, rnd, 1200, 470, 9, 28, { tree: true, waterfall: hue });
      g.fillStyle = hsl(hue - 8, 70, 85, 0.16);
      g.fillRect(0, 0, W, H);
      island(g, rnd, 770, 620, 12, 36, { tree: true });
      for (let i = 0; i < 7; i++) cloud(g, rnd, rnd() * W - 120, 770 + rnd() * 90, 24 + 4 * Math.floor(rnd() * 3), 'rgba(255,255,255,0.92)');
      g.fillStyle = vgrad(g, 640, 900, [[0, hsl(hue - 20, 70, 96, 0)], [1, hsl(hue - 20, 60, 96, 0.85)]]);
      g.fillRect(0, 640, W, 260);
      birds(g, rnd, 5, 520, 120, hsl(hue + 10, 40, 30, 0.55));
    },
  },
  arena: {
    fx: 'embers',
    foci: [[0.33, 0.7], [0.63, 0.48]],
    back(g, rnd, hue) {
      sky(g, [[0, [hue - 25, 50, 8]], [0.38, [hue - 5, 62, 18]], [0.68, [hue + 14, 85, 40]], [1, [hue + 28, 95, 56]]]);
      stars(g, rnd, 90, 0.35 * H, hue);
      glow(g, 1010, 520, 560, [hue + 28, 100, 58], 0.5);
      disc(g, 1010, 530, 240, vgrad(g, 290, 770, [[0, hsl(44, 100, 74)], [1, hsl(hue + 18, 95, 52)]]));
      g.fillStyle = hsl(hue + 10, 80, 45, 0.18);
      for (let i = 0; i < 6; i++) g.fillRect(0, 470 + 46 * i, W, 6 + 2 * i);
      mountains(g, rnd, 700, 150, [hue - 8, 45, 13], 0.62);
    },
    front(g, rnd, hue) {
      colosseum(g, hue, 470, 1640, 770);
      const tops = ground(g, rnd, 810, 40, 2, 0.25,
        { top: [hue - 10, 14, 13], middle: [hue - 10, 12, 9], deep: [hue - 10, 10, 7] }, hsl(hue + 28, 100, 60, 0.75));
      tops.forEach((top, c) => {
        if (rnd() > 0.22) return;
        const y = top + 40 * (1 + Math.floor(rnd() * 2));
        block(g, c * 40, y, 40, [hue + 28, 100, 52], rnd);
        glow(g, c * 40 + 20, y + 20, 70, [hue + 28, 100, 55], 0.35);
      });
      sword(g, 520, tops[13], 12, hue);
      for (let i = 0; i < 70; i++) glow(g, rnd() * W, 300 + rnd() * 560, 4 + rnd() * 8, [hue + 30, 100, 62], 0.6);
      vignette(g, 0.6);
    },
  },
  neon: {
    fx: 'sparkles',
    foci: [[0.74, 0.32], [0.5, 0.45]],
    back(g, rnd, hue) {
      sky(g, [[0, [hue - 40, 60, 7]], [0.35, [hue - 18, 65, 15]], [0.6, [hue + 25, 85, 42]], [0.622, [hue + 45, 100, 70]],
        [0.623, [hue - 30, 65, 8]], [1, [hue - 20, 60, 13]]]);
      stars(g, rnd, 160, 392, hue);
      const sun = neonSun(hue);
      glow(g, 800, 430, 520, [hue + 40, 100, 60], 0.45);
      g.drawImage(sun, 800 - 220, 430 - 220);
      mountains(g, rnd, 560, 110, [hue - 30, 60, 9], 0.6, hsl(hue + 40, 100, 70, 0.8));
    },
    front(g, rnd, hue) {
      g.fillStyle = vgrad(g, 560, 900, [[0, hsl(hue - 30, 70, 8)], [1, hsl(hue - 15, 65, 15)]]);
      g.fillRect(0, 560, W, 340);
      g.beginPath();
      for (let i = 1; i <= 16; i++) {
        const y = 560 + 340 * (i / 16) ** 2.2;
        g.moveTo(0, y);
        g.lineTo(W, y);
      }
      for (let i = -22; i <= 22; i++) {
        g.moveTo(800 + 8 * i, 560);
        g.lineTo(800 + 150 * i, 900);
      }
      for (const [alpha, width] of [[0.12, 7], [0.6, 1.6]]) {
        g.strokeStyle = hsl(hue + 40, 100, 66, alpha);
        g.lineWidth = width;
        g.stroke();
      }
      g.fillStyle = vgrad(g, 530, 590, [[0, hsl(hue + 45, 100, 75, 0)], [0.5, hsl(hue + 45, 100, 75, 0.8)], [1, hsl(hue + 45, 100, 75, 0)]]);
      g.fillRect(0, 530, W, 60);
      const palette = [[hue + 40, 95, 60], [190, 90, 55], [hue, 80, 58], [45, 100, 60]];
      const cubes = [[700, 190, 40, 3], [300, 280, 92, 0], [1190, 240, 124, 2], [540, 460, 58, 1], [1400, 500, 70, 3], [170, 630, 84, 2], [990, 650, 56, 1]];
      for (const [x, y, size, p] of cubes) {
        if (y + 2 * size > 560) {
          g.fillStyle = 'rgba(0,0,0,0.35)';
          g.beginPath();
          g.ellipse(x, y + 2 * size + 26, 0.95 * size, 0.22 * size, 0, 0, Math.PI * 2);
          g.fill();
        }
        cube(g, x, y, size, palette[p], 0.35);
      }
      for (let k = 0; k < 3; k++) cube(g, 1210, 700 - 64 * k, 64, palette[(k + 1) % 4], 0.22);
      vignette(g, 0.5);
    },
  },
};

export const SCENE_NAMES = Object.freeze(Object.keys(SCENES));
export const sceneName = (name) => (Object.hasOwn(SCENES, name) ? name : 'aurora');
export const sceneInfo = (name) => SCENES[sceneName(name)];

// Values from the backend reach attributes and cache keys only in these forms.
export const hueOf = (value) => {
  const n = Math.round(Number(value));
  return Number.isFinite(n) ? ((n % 360) + 360) % 360 : 0;
};

const layerSeeds = (seed) => [seed * 7919 + 1, seed * 7919 + 2, seed * 7919 + 3];

// Paints one full scene into a 1600 x 900 drawing context.
export const paintScene = (g, scene, hue, seed = 1) => {
  const info = sceneInfo(scene);
  const [back, middle, front] = layerSeeds(seed);
  info.back(g, rng(back), hue);
  if (info.middle) {
    const layer = info.middle(hue, middle);
    g.globalCompositeOperation = 'lighter';
    g.drawImage(layer.canvas, 0, 0, W, H);
    g.globalCompositeOperation = 'source-over';
  }
  info.front(g, rng(front), hue);
};

// Masters weigh about 6 MB each; colour pickers would make many.
const MAX_MASTERS = 12;
const masters = new Map();

export const master = (scene, hue, seed = 1) => {
  const key = `${sceneName(scene)}:${hue}:${seed}`;
  let canvas = masters.get(key);
  if (!canvas) {
    canvas = makeCanvas(W, H);
    paintScene(canvas.getContext('2d'), scene, hue, seed);
    masters.set(key, canvas);
    while (masters.size > MAX_MASTERS) masters.delete(masters.keys().next().value);
  }
  return canvas;
};

export const cachedMasterKeys = () => [...masters.keys()];

export const prewarm = (items) => {
  const list = [...(items ?? [])];
  list.forEach((item, i) => {
    setTimeout(() => master(sceneName(item?.art), hueOf(item?.hue)), 200 + 60 * i);
  });
};

export const paintCover = (canvas, source, { fx = 0.5, fy = 0.5, zoom = 1, oversample = 1 } = {}) => {
  const cw = canvas.clientWidth;
  const ch = canvas.clientHeight;
  if (!cw || !ch) return false;
  const dpr = Math.min(devicePixelRatio || 1, 2) * oversample;
  const w = Math.round(cw * dpr);
  const h = Math.round(ch * dpr);
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  const k = Math.max(w / W, h / H) * zoom;
  const sw = Math.min(W, w / k);
  const sh = Math.min(H, h / k);
  const sx = Math.min(W - sw, Math.max(0, fx * W - sw / 2));
  const sy = Math.min(H - sh, Math.max(0, fy * H - sh / 2));
  const g = canvas.getContext('2d');
  g.imageSmoothingEnabled = true;
  g.imageSmoothingQuality = 'high';
  g.drawImage(source, sx, sy, sw, sh, 0, 0, w, h);
  return true;
};

// ---- painting the pages' art canvases ----

const numberOr = (value, fallback) => {
  const n = Number(value);
  return value === undefined || value === null || value === '' || Number.isNaN(n) ? fallback : n;
};

const FRAME_BUDGET_MS = 12;
const queue = [];
let framePending = false;

const paintQueued = () => {
  framePending = false;
  const started = performance.now();
  while (queue.length) {
    if (performance.now() - started > FRAME_BUDGET_MS) {
      requestPaint();
      return;
    }
    const canvas = queue.shift();
    if (!canvas.isConnected) {
      observer.unobserve(canvas);
      continue;
    }
    const d = canvas.dataset;
    const source = master(d.art, hueOf(numberOr(d.hue, 0)), numberOr(d.seed, 1));
    const ok = paintCover(canvas, source, {
      fx: numberOr(d.fx, 0.5), fy: numberOr(d.fy, 0.5), zoom: numberOr(d.zoom, 1), oversample: numberOr(d.oversample, 1),
    });
    if (!ok) continue;
    canvas.classList.add('painted');
    paintedAs.set(canvas, paintKey(canvas, canvas.clientWidth, canvas.clientHeight));
  }
};

const requestPaint = () => {
  if (framePending) return;
  framePending = true;
  requestAnimationFrame(paintQueued);
};

// A canvas is painted again only when what it would show changes: its
// backing size or its keys. A box told of a resize without changing size
// (layout around it moving, text beside it growing) costs no paint.
const paintedAs = new WeakMap();
const paintKey = (canvas, width, height) => {
  const dpr = Math.min(devicePixelRatio || 1, 2) * numberOr(canvas.dataset.oversample, 1);
  const d = canvas.dataset;
  return `${Math.round(width * dpr)}x${Math.round(height * dpr)} ${d.art} ${d.hue} ${d.seed} ${d.fx} ${d.fy} ${d.zoom}`;
};

const observer = new ResizeObserver((entries) => {
  for (const { target, contentRect } of entries) {
    if (paintedAs.get(target) === paintKey(target, contentRect.width, contentRect.height)) continue;
    if (!queue.includes(target)) queue.push(target);
  }
  if (queue.length) requestPaint();
});

const artCanvases = (root) => {
  const found = root.matches?.('canvas[data-art]') ? [root] : [];
  return found.concat([...root.querySelectorAll('canvas[data-art]')]);
};

export const autoPaint = (root) => { for (const canvas of artCanvases(root)) observer.observe(canvas); };
export const releaseArt = (root) => { for (const canvas of artCanvases(root)) observer.unobserve(canvas); };

export const artAttrs = ({ art, hue } = {}, { fx, fy, zoom, oversample } = {}) => {
  let text = `data-art="${sceneName(art)}" data-hue="${hueOf(hue)}"`;
  if (fx !== undefined) text += ` data-fx="${Number(fx)}"`;
  if (fy !== undefined) text += ` data-fy="${Number(fy)}"`;
  if (zoom) text += ` data-zoom="${Number(zoom)}"`;
  if (oversample) text += ` data-oversample="${Number(oversample)}"`;
  return text;
};

// ---- contour texture ----

const noiseGrid = (rnd, cells, rows) => {
  const corners = Array.from({ length: (cells + 1) * (rows + 1) }, () => rnd());
  const at = (i, j) => corners[j * (cells + 1) + i];
  const smooth = (f) => f * f * (3 - 2 * f);
  return (x, y) => {
    const i = Math.min(cells - 1, Math.floor(x));
    const j = Math.min(rows - 1, Math.floor(y));
    const fx = smooth(x - i);
    const fy = smooth(y - j);
    const top = at(i, j) + (at(i + 1, j) - at(i, j)) * fx;
    const bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * fx;
    return top + (bottom - top) * fy;
  };
};

export const contourSegments = ({ w = 1800, h = 1100, seed = 4, step = 8, levels = 18 } = {}) => {
  const rnd = rng(seed);
  const n1 = noiseGrid(rnd, 5, 3);
  const n2 = noiseGrid(rnd, 12, 7);
  const n3 = noiseGrid(rnd, 26, 16);
  const cols = Math.ceil(w / step) + 1;
  const rows = Math.ceil(h / step) + 1;
  const field = new Float64Array(cols * rows);
  let lo = Infinity;
  let hi = -Infinity;
  for (let j = 0; j < rows; j++) {
    for (let i = 0; i < cols; i++) {
      const x = i / (cols - 1);
      const y = j / (rows - 1);
      const v = 0.6 * n1(5 * x, 3 * y) + 0.3 * n2(12 * x, 7 * y) + 0.1 * n3(26 * x, 16 * y);
      field[j * cols + i] = v;
      lo = Math.min(lo, v);
      hi = Math.max(hi, v);
    }
  }
  const segments = [];
  const t = (iso, p, q) => (iso - p) / (q - p || 1e-9);
  for (let l = 1; l < levels; l++) {
    const iso = lo + ((hi - lo) * l) / levels;
    for (let j = 0; j < rows - 1; j++) {
      for (let i = 0; i < cols - 1; i++) {
        const a = field[j * cols + i];
        const b = field[j * cols + i + 1];
        const c = field[(j + 1) * cols + i + 1];
        const d = field[(j + 1) * cols + i];
        const kind = 8 * (a > iso) + 4 * (b > iso) + 2 * (c > iso) + (d > iso);
        if (kind === 0 || kind === 15) continue;
        const x0 = i * step;
        const y0 = j * step;
        const top = [x0 + t(iso, a, b) * step, y0];
        const right = [x0 + step, y0 + t(iso, b, c) * step];
        const bottom = [x0 + t(iso, d, c) * step, y0 + step];
        const left = [x0, y0 + t(iso, a, d) * step];
        const add = (p, q) => segments.push([p[0], p[1], q[0], q[1]]);
        switch (kind) {
          case 1: case 14: add(left, bottom); break;
          case 2: case 13: add(bottom, right); break;
          case 3: case 12: add(left, right); break;
          case 4: case 11: add(top, right); break;
          case 5: add(left, top); add(bottom, right); break;
          case 6: case 9: add(top, bottom); break;
          case 7: case 8: add(left, top); break;
          case 10: add(top, right); add(left, bottom); break;
          default: break;
        }
      }
    }
  }
  return segments;
};

export const topoMaskURL = async (options = {}) => {
  const { w = 1800, h = 1100 } = options;
  const canvas = makeCanvas(w, h);
  const g = canvas.getContext('2d');
  g.beginPath();
  for (const [x1, y1, x2, y2] of contourSegments(options)) {
    g.moveTo(x1, y1);
    g.lineTo(x2, y2);
  }
  g.strokeStyle = '#000';
  g.lineWidth = 1.3;
  g.stroke();
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  return blob ? URL.createObjectURL(blob) : '';
};

// ---- the live scene ----

export const mountLiveScene = (host, { kind = 'aurora', hue = 165, seed = 1 } = {}) => {
  const info = sceneInfo(kind);
  const [backSeed, middleSeed, frontSeed] = layerSeeds(seed);
  const layer = (className, paint) => {
    const canvas = makeCanvas(W, H);
    canvas.className = className;
    paint?.(canvas.getContext('2d'));
    return canvas;
  };
  const back = layer('ls-layer ls-back', (g) => info.back(g, rng(backSeed), hue));
  const aurora = info.middle ? info.middle(hue, middleSeed) : null;
  if (aurora) aurora.canvas.className = 'ls-layer ls-mid';
  const front = layer('ls-layer ls-front', (g) => info.front(g, rng(frontSeed), hue));
  const particles = document.createElement('canvas');
  particles.className = 'ls-fx';
  host.append(...[back, aurora?.canvas, front, particles].filter(Boolean));
  // Without compositing each particle's cell costs every frame a repaint
  // (and the window a copy) of what lies under it, and the sign-in card
  // hides the scene's right two fifths: there the particles keep to the part
  // in sight (login.css narrows their box), and four cells over it are as
  // dense as six over the whole scene.
  const fx = createFx(particles, info.fx, { cells: 4 });

  // The parallax moves every layer, which without compositing repaints the
  // whole scene: there it stays put.
  let onMove = null;
  let tx = 0;
  let ty = 0;
  let mx = 0;
  let my = 0;
  let shown = '0.0000 0.0000';
  if (!reducedMotion() && composited) {
    onMove = (e) => {
      tx = e.clientX / innerWidth - 0.5;
      ty = e.clientY / innerHeight - 0.5;
    };
    window.addEventListener('pointermove', onMove);
  }
  let time = 0;
  let lastAurora = 0;
  let last = performance.now();
  const loop = animate((now) => {
    const dt = Math.min(0.3, (now - last) / 1000);
    last = now;
    time += dt;
    // Without compositing the aurora is a large moving layer, whose every
    // frame repaints the whole scene: there it stands still.
    if (aurora && composited && time - lastAurora > 1 / 30) {
      aurora.draw(time);
      lastAurora = time;
    }
    fx.draw(now);
    mx += (tx - mx) * 0.05;
    my += (ty - my) * 0.05;
    // Only a change is written: each write restyles all four layers.
    const next = `${mx.toFixed(4)} ${my.toFixed(4)}`;
    if (next !== shown) {
      shown = next;
      host.style.setProperty('--px', mx.toFixed(4));
      host.style.setProperty('--py', my.toFixed(4));
    }
    // The scene fills the window: without compositing each frame repaints
    // all of it, so it draws fewer of them than smaller animations do.
  }, { flatFps: WIDE_FLAT_FPS });
  loop.start();
  return {
    destroy() {
      loop.stop();
      fx.destroy();
      if (onMove) window.removeEventListener('pointermove', onMove);
    },
  };
};
