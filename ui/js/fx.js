// Particle overlays over the scenes: fireflies, embers, sparkles and motes,
// drawn from cached glow sprites with additive compositing.
import { animate, composited } from './motion.js';

const U = (a, b) => a + Math.random() * (b - a);

const sprites = new Map();
const sprite = (h, s, l) => {
  const key = `${h},${s},${l}`;
  let canvas = sprites.get(key);
  if (!canvas) {
    canvas = document.createElement('canvas');
    canvas.width = 32;
    canvas.height = 32;
    const g = canvas.getContext('2d');
    const grad = g.createRadialGradient(16, 16, 0, 16, 16, 16);
    grad.addColorStop(0, `hsla(${h},${s}%,${Math.min(100, l + 20)}%,1)`);
    grad.addColorStop(0.22, `hsla(${h},${s}%,${l}%,0.85)`);
    grad.addColorStop(0.5, `hsla(${h},${s}%,${l}%,0.25)`);
    grad.addColorStop(1, `hsla(${h},${s}%,${l}%,0)`);
    g.fillStyle = grad;
    g.fillRect(0, 0, 32, 32);
    sprites.set(key, canvas);
  }
  return canvas;
};

const drawSprite = (g, image, x, y, size) => g.drawImage(image, x - size / 2, y - size / 2, size, size);

const KINDS = {
  fireflies: {
    count: 26,
    spawn: (w, h) => ({ x: U(0, w), y: h * U(0.4, 0.98), vx: U(-7, 7), vy: U(-4, 4), r: U(5, 12), phase: U(0, 6.3), speed: U(0.8, 2.2) }),
    step(p, dt) {
      p.vx = (p.vx + U(-12, 12) * dt) * 0.995;
      p.vy = (p.vy + U(-8, 8) * dt) * 0.995;
      p.x += p.vx * dt;
      p.y += p.vy * dt;
    },
    alive: (p, w, h) => p.x > -20 && p.x < w + 20 && p.y > 0.25 * h && p.y < h + 20,
    draw(g, p, t) {
      g.globalAlpha = 0.2 + 0.8 * Math.max(0, Math.sin(t * p.speed + p.phase));
      drawSprite(g, sprite(72, 100, 64), p.x, p.y, 2 * p.r);
    },
  },
  embers: {
    count: 44,
    spawn: (w, h, first) => ({
      x: U(0, w), y: first ? U(0, h) : h + 10, vy: U(-60, -18), sway: U(10, 30), phase: U(0, 6.3), r: U(2.5, 7), life: 0, max: U(3, 7),
    }),
    step(p, dt, t) {
      p.life += dt;
      p.y += p.vy * dt;
      p.x += Math.sin(1.3 * t + p.phase) * p.sway * dt;
    },
    alive: (p) => p.life < p.max && p.y > -20,
    draw(g, p) {
      const k = p.life / p.max;
      g.globalAlpha = Math.min(1, 4 * k) * (1 - k);
      drawSprite(g, sprite(24, 100, 58), p.x, p.y, 2 * p.r);
    },
  },
  sparkles: {
    count: 24,
    spawn: (w, h) => ({
      x: U(0, w), y: U(0, 0.85 * h), r: U(3, 8), phase: U(0, 6.3), speed: U(0.6, 1.6),
      hue: [320, 190, 50, 280][Math.floor(Math.random() * 4)], life: 0, max: U(4, 9),
    }),
    step(p, dt) {
      p.life += dt;
      p.y -= 4 * dt;
    },
    alive: (p) => p.life < p.max,
    draw(g, p, t) {
      const a = Math.max(0, Math.sin(t * p.speed + p.phase)) * Math.min(1, p.life) * Math.min(1, p.max - p.life);
      g.globalAlpha = a;
      drawSprite(g, sprite(p.hue, 100, 70), p.x, p.y, 4 * p.r);
      g.globalAlpha = 0.9 * a;
      g.fillStyle = '#fff';
      g.fillRect(p.x - 1.6 * p.r, p.y - 0.6, 3.2 * p.r, 1.2);
      g.fillRect(p.x - 0.6, p.y - 1.6 * p.r, 1.2, 3.2 * p.r);
    },
  },
  motes: {
    count: 34,
    spawn: (w, h, first) => ({ x: first ? U(0, w) : -10, y: U(0, h), vx: U(6, 18), phase: U(0, 6.3), r: U(2, 5) }),
    step(p, dt, t) {
      p.x += p.vx * dt;
      p.y += Math.sin(0.8 * t + p.phase) * 6 * dt;
    },
    alive: (p, w) => p.x < w + 10,
    draw(g, p, t) {
      g.globalAlpha = 0.35 + 0.35 * Math.sin(t + p.phase);
      drawSprite(g, sprite(50, 100, 92), p.x, p.y, 2 * p.r);
    },
  },
};

// Where the particles are drawn. Composited, one canvas over the whole
// scene, cleared and redrawn each frame. Without compositing such a canvas
// would repaint the whole scene under it at every frame, and the window
// would copy all of it again: there each of a few particles lives in a
// small canvas of its own, its cell, so a frame repaints only the cells. A
// particle that dies or leaves its cell is born again elsewhere, and its
// cell moves there. Each cell costs a frame a repaint of what lies under it,
// so a smaller scene has fewer.
const CELL = 96; // CSS pixels a side
const REACH = 16; // how far from its centre a particle draws, at most
const ROW = CELL + 2; // from one row of cells to the next

const wholeSurface = (canvas) => {
  const g = canvas.getContext('2d');
  let size = { w: 0, h: 0 };
  return {
    element: canvas,
    count: (spec) => spec.count,
    resize(w, h, dpr) {
      size = { w, h };
      canvas.width = Math.max(1, Math.round(w * dpr));
      canvas.height = Math.max(1, Math.round(h * dpr));
      g.setTransform(dpr, 0, 0, dpr, 0, 0);
    },
    paint(particles, drawOne) {
      g.clearRect(0, 0, size.w, size.h);
      g.globalCompositeOperation = 'lighter';
      for (const p of particles) drawOne(g, p);
      g.globalAlpha = 1;
      g.globalCompositeOperation = 'source-over';
    },
  };
};

const cellSurface = (canvas, count) => {
  // In the canvas's place and with its class, so it covers the same box.
  const host = document.createElement('div');
  host.className = canvas.className;
  host.setAttribute('aria-hidden', 'true');
  host.style.overflow = 'hidden';
  canvas.replaceWith(host);
  let dpr = 1;
  const cells = Array.from({ length: count }, () => {
    const cell = document.createElement('canvas');
    cell.style.cssText = `position:absolute;left:0;top:0;width:${CELL}px;height:${CELL}px`;
    host.append(cell);
    return { canvas: cell, g: cell.getContext('2d'), x: 0, y: 0, placed: null, drawn: false };
  });
  // Cells keep to rows a cell high. The window repaints what changed as a
  // few rectangles only while there are few of them, and rectangles whose
  // tops and bottoms differ are cut into more; cells in rows stay one
  // rectangle each. Rows lie a little apart: where the scene's edge or the
  // zoom puts a row's edge between device pixels, rows that touched would
  // each be repainted a pixel into the other, and the sliver they shared
  // would cut both into more rectangles. A particle born across a row's
  // edge moves into its row.
  const place = (cell, p) => {
    cell.x = Math.round(p.x - CELL / 2);
    cell.y = Math.round((p.y - CELL / 2) / ROW) * ROW;
    p.y = Math.min(Math.max(p.y, cell.y + REACH), cell.y + CELL - REACH);
    cell.canvas.style.left = `${cell.x}px`;
    cell.canvas.style.top = `${cell.y}px`;
  };
  return {
    element: host,
    count: (spec) => Math.min(spec.count, count),
    resize(w, h, ratio) {
      dpr = ratio;
      for (const cell of cells) {
        cell.canvas.width = cell.canvas.height = Math.round(CELL * dpr);
        cell.placed = null;
      }
    },
    // Whether the particle still shows whole inside its cell; one not yet
    // placed gets its cell around it.
    fits: (p, i) => {
      const cell = cells[i];
      return cell.placed !== p || (p.x - REACH >= cell.x && p.x + REACH <= cell.x + CELL
        && p.y - REACH >= cell.y && p.y + REACH <= cell.y + CELL);
    },
    paint(particles, drawOne) {
      cells.forEach((cell, i) => {
        const p = particles[i];
        const { g } = cell;
        // A cell without a particle is cleared once and then left alone.
        if (!p && !cell.drawn) return;
        g.setTransform(1, 0, 0, 1, 0, 0);
        g.clearRect(0, 0, cell.canvas.width, cell.canvas.height);
        cell.drawn = Boolean(p);
        if (!p) return;
        if (cell.placed !== p) {
          place(cell, p);
          cell.placed = p;
        }
        g.setTransform(dpr, 0, 0, dpr, -cell.x * dpr, -cell.y * dpr);
        g.globalCompositeOperation = 'lighter';
        drawOne(g, p);
        g.globalAlpha = 1;
        g.globalCompositeOperation = 'source-over';
      });
    },
  };
};

// Particles of `kind` over the box of `canvas`; without compositing in at
// most `cells` cells, which then take the canvas's place.
export const createFx = (canvas, kind, { cells = 6 } = {}) => {
  const surface = composited ? wholeSurface(canvas) : cellSurface(canvas, cells);
  let spec = KINDS[kind] ?? null;
  let particles = [];
  let w = 0;
  let h = 0;
  const born = performance.now();

  const respawn = () => {
    particles = spec ? Array.from({ length: surface.count(spec) }, () => spec.spawn(w, h, true)) : [];
  };

  const observer = new ResizeObserver(() => {
    w = surface.element.clientWidth;
    h = surface.element.clientHeight;
    surface.resize(w, h, Math.min(devicePixelRatio || 1, 2));
    respawn();
  });
  observer.observe(surface.element);

  let last = performance.now();
  let blank = false;
  const draw = (now) => {
    // Long enough for a frame at the low rate, short enough that a pause
    // does not throw the particles across the scene.
    const dt = Math.min(0.3, (now - last) / 1000);
    last = now;
    const t = (now - born) / 1000;
    // An empty overlay is cleared once, not repainted every frame.
    if (!spec && blank) return;
    blank = !spec;
    if (spec) {
      particles = particles.map((p, i) => {
        spec.step(p, dt, t);
        if (composited) return spec.alive(p, w, h) ? p : spec.spawn(w, h, false);
        // Born again anywhere, not only where the kind enters the scene: an
        // ember born below the edge would never rise out of its cell.
        return spec.alive(p, w, h) && surface.fits(p, i) ? p : spec.spawn(w, h, true);
      });
    }
    surface.paint(particles, (g, p) => spec.draw(g, p, t));
  };
  const loop = animate(draw);

  return {
    setKind(next) {
      spec = KINDS[next] ?? null;
      respawn();
    },
    // One frame, for an owner that draws the particles in its own loop.
    draw,
    start() {
      last = performance.now();
      loop.start();
    },
    stop: loop.stop,
    destroy() {
      loop.stop();
      observer.disconnect();
    },
  };
};
