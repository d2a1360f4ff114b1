// When the pages' continuous animations run, and how often.
//
// Without compositing (a machine without a GPU) every frame of an animation
// is painted by the CPU over the whole area it covers, by the page process
// and again by the window; a full-speed scene keeps a core busy and makes
// the page so slow to take input that a click can overtake typed keys. The
// shell turns view transitions off exactly when it paints that way, which is
// how the pages can tell. There, continuous animations draw a few frames a
// second and large moving layers stand still.
//
// Whatever the machine, nothing animates while the window is hidden,
// minimised or not focused: <html> then carries "is-still", which pauses the
// CSS animations too, and every loop made here waits.
import { reducedMotion } from './dom.js';

export const composited = typeof document.startViewTransition === 'function';
// Frames a second for a continuous animation painted without compositing.
export const FLAT_FPS = 3;
// The same for one that spans most of the window (a scene, the carousel):
// each of its frames repaints an area that grows with the window.
export const WIDE_FLAT_FPS = 2;

let focused = document.hasFocus();
const loops = new Set();

export const still = () => document.visibilityState === 'hidden' || !focused;

const changed = () => {
  document.documentElement.classList.toggle('is-still', still());
  for (const loop of loops) loop.wake();
};
document.documentElement.classList.toggle('paints-flat', !composited);
document.documentElement.classList.toggle('is-still', still());
window.addEventListener('focus', () => { focused = true; changed(); });
window.addEventListener('blur', () => { focused = false; changed(); });
document.addEventListener('visibilitychange', changed);

// Calls draw(now) on animation frames, at most `fps` times a second
// (`flatFps` without compositing), while started, and never while the window
// is still or, unless `reduced` is set (a view that changes without moving),
// while the player asks for reduced motion. Between frames at a low rate it
// waits on a timer, so the page runs no frames in between.
export const animate = (draw, { fps = 60, flatFps = FLAT_FPS, reduced = false } = {}) => {
  const interval = 1000 / (composited ? fps : flatFps);
  let on = false;
  let raf = 0;
  let timer = 0;
  let last = -Infinity;
  const tick = (now) => {
    raf = 0;
    if (!on || still()) return;
    last = now;
    draw(now);
    plan();
  };
  const plan = () => {
    if (!on || raf || timer || still()) return;
    const wait = last + interval - performance.now();
    if (wait > 8) {
      timer = setTimeout(() => {
        timer = 0;
        if (on && !still()) raf = requestAnimationFrame(tick);
      }, wait);
    } else {
      raf = requestAnimationFrame(tick);
    }
  };
  const loop = { wake: plan };
  return {
    start() {
      if (on || (reducedMotion() && !reduced)) return;
      on = true;
      loops.add(loop);
      plan();
    },
    stop() {
      on = false;
      loops.delete(loop);
      cancelAnimationFrame(raf);
      clearTimeout(timer);
      raf = 0;
      timer = 0;
    },
  };
};

// Runs `change(isStill)` whenever the window becomes still or active again;
// returns the function that stops it.
export const onStill = (change) => {
  const loop = { wake: () => change(still()) };
  loops.add(loop);
  return () => loops.delete(loop);
};
