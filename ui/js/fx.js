// Particle overlays over the scenes: fireflies, embers, sparkles and motes,
// drawn from cached glow sprites with additive compositing.
import { animate } from './motion.js';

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

export const createFx = (canvas, kind) => {
  const g = canvas.getContext('2d');
  let spec = KINDS[kind] ?? null;
  let particles = [];
  let w = 0;
  let h = 0;
  const born = performance.now();

  const respawn = () => { particles = spec ? Array.from({ length: spec.count }, () => spec.spawn(w, h, true)) : []; };

  const observer = new ResizeObserver(() => {
    const dpr = Math.min(devicePixelRatio || 1, 2);
    w = canvas.clientWidth;
    h = canvas.clientHeight;
    canvas.width = Math.max(1, Math.round(w * dpr));
    canvas.height = Math.max(1, Math.round(h * dpr));
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    respawn();
  });
  observer.observe(canvas);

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
    g.clearRect(0, 0, w, h);
    if (spec) {
      g.globalCompositeOperation = 'lighter';
      particles = particles.map((p) => {
        spec.step(p, dt, t);
        const live = spec.alive(p, w, h) ? p : spec.spawn(w, h, false);
        spec.draw(g, live, t);
        return live;
      });
      g.globalAlpha = 1;
      g.globalCompositeOperation = 'source-over';
    }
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
