// Typed keys before a click. WebKitGTK hands the page key presses one at a
// time, each after the page has taken the one before, and pointer presses on
// a queue of their own: on a busy machine a click on a form's button can
// reach the page while keys typed before it are still on their way. A form
// that reads its fields only once typing into it has paused reads every key.
import { sleep } from './dom.js';

// Longer than the page takes for one key on a loaded machine, short enough
// not to be noticed after a click.
export const KEYS_PAUSE_MS = 150;
// A player who goes on typing is not waited for beyond this.
export const KEYS_WAIT_MAX_MS = 2000;

// Watches key presses and input in `root`; `settled()` resolves once none
// has arrived for KEYS_PAUSE_MS, counted from the call at the earliest.
export const keyWatch = (root) => {
  let lastKey = -Infinity;
  const mark = () => { lastKey = performance.now(); };
  for (const type of ['keydown', 'input']) root.addEventListener(type, mark, true);
  return {
    async settled() {
      const start = performance.now();
      let since = start;
      for (;;) {
        const now = performance.now();
        since = Math.max(since, lastKey);
        if (now - since >= KEYS_PAUSE_MS || now - start >= KEYS_WAIT_MAX_MS) return;
        await sleep(KEYS_PAUSE_MS - (now - since));
      }
    },
  };
};
