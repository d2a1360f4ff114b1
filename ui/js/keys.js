// Typed keys before a click. WebKitGTK hands the page key presses one at a
// time, each after the page has taken the one before, and pointer presses on
// a queue of their own: on a busy machine a click on a form's button reaches
// the page while keys typed before it are still on their way, each landing
// later than the last. An event's timeStamp is when the player made it, so
// the page can tell how far behind the keyboard it is; a form reads its
// fields once the keys made before its click have landed.
import { sleep } from './dom.js';

// Quiet after the last key, at the least, before a form reads its fields:
// longer than a loaded page takes between two late keys, short enough to go
// unnoticed after a click.
export const KEYS_PAUSE_MS = 250;
// A key landing this long after it was made shows the page behind the keyboard.
const BEHIND_MS = 100;
// Nobody is waited for beyond this.
export const KEYS_WAIT_MAX_MS = 3000;

export const keyWatch = (root) => {
  let landed = -Infinity; // when the last key reached the page
  let made = -Infinity; // when the player pressed it
  let gap = 0; // between the last two keys reaching a page that is behind
  let trigger = -Infinity; // when the last click or Enter was made
  let byKey = false; // that was Enter: keys arrive in order, so all are in
  root.addEventListener('keydown', (e) => {
    const now = performance.now();
    gap = now - e.timeStamp > BEHIND_MS && landed > -Infinity ? now - landed : 0;
    landed = now;
    made = e.timeStamp;
    if (e.key === 'Enter') {
      trigger = e.timeStamp;
      byKey = true;
    }
  }, true);
  root.addEventListener('click', (e) => {
    trigger = e.timeStamp;
    byKey = false;
  }, true);
  // Late keys go where the focus is: a press on a form's button leaves it in
  // the form's field, so that they still land there.
  root.addEventListener('mousedown', (e) => {
    const button = e.target instanceof Element ? e.target.closest('button[type=submit]') : null;
    if (button?.form && button.form.contains(document.activeElement) && document.activeElement.matches('input')) e.preventDefault();
  }, true);

  return {
    async settled() {
      const start = performance.now();
      const clicked = trigger > start - KEYS_WAIT_MAX_MS ? trigger : start;
      if (byKey && trigger === clicked) return;
      const behind = () => (landed > -Infinity ? Math.max(0, landed - made) : 0);
      // The first late key comes about as far behind as the last one did.
      const lag = behind();
      for (;;) {
        const now = performance.now();
        // A key made after the click has landed, and every one before it.
        if (made > clicked || now - start >= KEYS_WAIT_MAX_MS) return;
        // Late keys come about as far apart as the last two did; a page far
        // behind can stall for longer between them.
        const quiet = Math.max(KEYS_PAUSE_MS, 3 * gap, behind() / 2);
        const due = Math.max(start + KEYS_PAUSE_MS, clicked + lag + KEYS_PAUSE_MS, landed + quiet);
        if (now >= due) return;
        await sleep(Math.min(50, due - now) + 1);
      }
    },
  };
};
