// The overlays every page shares: toasts and notices, popovers, modal dialogs
// and drawers, the chip pill, the clipboard and the theme switch. Escape
// closes the most recently opened layer only.
import { appWindow } from './api.js';
import { $, $$, el, frame, html, isolate, reducedMotion, removeAfter } from './dom.js';
import { focusedControl, tabbable } from './focus.js';
import { icon } from './icons.js';
import { keyOf, withCommand } from './keys.js';
import { emit } from './state.js';

const appRoot = () => document.getElementById('app') ?? document.body;

// One stack of close functions for popovers, modals and drawers.
const layers = [];
const pushLayer = (close) => { layers.push(close); };
const dropLayer = (close) => {
  const at = layers.lastIndexOf(close);
  if (at >= 0) layers.splice(at, 1);
};
document.addEventListener('keydown', (e) => {
  if (keyOf(e) !== 'Escape' || layers.length === 0) return;
  e.preventDefault();
  e.stopPropagation();
  layers[layers.length - 1]();
}, true);

// ---- toasts and notices ----

const TONE_ICONS = { ok: 'check', error: 'x', warn: 'info', info: 'info' };
const MAX_TOASTS = 4;

const TOAST_MARGIN = 20;
// A toast stays at least as long as its words take to read.
const READ_MS_PER_LETTER = 60;

// The panel the toasts keep clear of: the dialog or drawer on top, if one is
// open, else a view's form that toasts answer (`data-toasts-clear`, the
// sign-in card), so that a long sentence never covers the fields it is about.
const openPanel = () => $$('.overlay:not(.out) > .modal, .overlay:not(.out) > .drawer').pop()
  ?? $('[data-toasts-clear]', appRoot());

// Toasts never cover the controls of the dialog or drawer that is open. The
// stack moves beside the panel (left of a drawer) or above it where there is
// room; where there is none (a dialog that fills the window) they stand
// above the panel's footer, so its buttons stay in sight, and let the
// pointer through to whatever else is under them, fading while it is there.
// Layout boxes are used, not drawn ones: the panel may still be sliding in.
const offsetWithin = (node, panel) => {
  let y = 0;
  for (let n = node; n && n !== panel; n = n.offsetParent) y += n.offsetTop;
  return y;
};

const placeToasts = () => {
  const host = $('.toasts', appRoot());
  if (!host) return;
  host.classList.remove('is-beside', 'is-above', 'is-through');
  host.style.removeProperty('right');
  host.style.removeProperty('bottom');
  const panel = openPanel();
  if (!panel || !host.childElementCount) {
    uncoverFocus();
    return;
  }
  const p = { left: panel.offsetLeft, top: panel.offsetTop, right: panel.offsetLeft + panel.offsetWidth, bottom: panel.offsetTop + panel.offsetHeight };
  const width = host.offsetWidth;
  const height = host.offsetHeight;
  const m = TOAST_MARGIN;
  const clear = innerWidth - m - width >= p.right || innerHeight - m - height >= p.bottom;
  if (clear) return;
  if (p.left >= width + 2 * m) {
    host.classList.add('is-beside');
    host.style.right = `${innerWidth - p.left + m}px`;
  } else if (p.top >= height + 2 * m) {
    host.classList.add('is-above');
  } else {
    host.classList.add('is-through');
    const foot = $$('.dialog-actions, .friends-add', panel).pop();
    if (foot) host.style.bottom = `${innerHeight - (p.top + offsetWithin(foot, panel)) + m / 2}px`;
  }
  uncoverFocus();
};

// A toast or notice never hides the control that has the keyboard: one that
// lies over it fades and lets the pointer through until the keyboard moves
// on (to the notice's own buttons, say).
function uncoverFocus() {
  const active = document.activeElement;
  const r = active && active !== document.body ? active.getBoundingClientRect() : null;
  for (const node of $$('.toasts > .toast')) {
    const t = r && !node.contains(active) ? node.getBoundingClientRect() : null;
    node.classList.toggle('is-over-focus', Boolean(t && t.left < r.right && r.left < t.right && t.top < r.bottom && r.top < t.bottom));
  }
}
document.addEventListener('focusin', uncoverFocus);
document.addEventListener('focusout', () => setTimeout(uncoverFocus));

// A toast that lets the pointer through fades while the pointer is over it,
// so what is under it can be seen.
document.addEventListener('pointermove', (e) => {
  for (const node of $$('.toasts.is-through > .toast:not(.notice)')) {
    const r = node.getBoundingClientRect();
    node.classList.toggle('is-faded', e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom);
  }
}, { passive: true });
addEventListener('resize', placeToasts);

export const toastHost = () => {
  let host = $('.toasts', appRoot());
  if (!host) {
    host = el('<div class="toasts" aria-live="polite"></div>');
    appRoot().append(host);
    new MutationObserver(placeToasts).observe(host, { childList: true });
  }
  return host;
};

// What pushing a notice out means to its owner: the same as its dismiss
// button, so an invite that is pushed out is declined, not left unanswered.
const dismissOnEvict = new WeakMap();

// Makes room: plain toasts go first, notices only when nothing else is left.
// A toast that stays (`data-stays`, the update card) is never pushed out:
// its owner keeps updating it.
// A toast already on its way out takes no room from the next one.
// The stack never grows past the window's height either: while it does, the
// oldest plain toast goes (never the one just shown, nor a notice).
const evict = (host) => {
  const live = () => [...host.children].filter((c) => !c.classList.contains('out'));
  while (live().length > MAX_TOASTS) {
    const movable = live().filter((c) => !c.hasAttribute('data-stays'));
    const out = movable.find((c) => !c.classList.contains('notice')) ?? movable[0];
    if (!out) return;
    out.remove();
    dismissOnEvict.get(out)?.();
  }
  const room = innerHeight - 2 * TOAST_MARGIN;
  while (host.offsetHeight > room) {
    const out = live().slice(0, -1).find((c) => !c.classList.contains('notice') && !c.hasAttribute('data-stays'));
    if (!out) return;
    out.remove();
  }
};

const closer = (node, exitMs, after) => {
  let closed = false;
  return () => {
    if (closed) return;
    closed = true;
    node.classList.add('out');
    removeAfter(node, exitMs);
    after?.();
  };
};

// A body given as text is a sentence from outside (a command's failure,
// an address): isolated, so that its direction controls act on it alone.
const outside = (body) => (typeof body === 'string' ? isolate(body) : body);

export const toast = ({ title, body = '', tone = 'info', timeout = 3800 }) => {
  const node = el(html`
    <div class="toast tone-${tone}" role="status">
      <span class="toast-ic">${icon(TONE_ICONS[tone] ?? 'info', 16)}</span>
      <div class="toast-text"><b class="toast-title">${title}</b>${body ? html`<p class="toast-body">${outside(body)}</p>` : ''}</div>
      <button class="toast-x" type="button" aria-label="Dismiss">${icon('x', 14)}</button>
    </div>`);
  let timer = 0;
  const close = closer(node, 240, () => clearTimeout(timer));
  const letters = $('.toast-text', node).textContent.trim().length;
  const arm = (ms) => { clearTimeout(timer); timer = setTimeout(close, ms); };
  node.addEventListener('pointerenter', () => clearTimeout(timer));
  node.addEventListener('pointerleave', () => arm(1600));
  $('.toast-x', node).addEventListener('click', close);
  const host = toastHost();
  host.append(node);
  evict(host);
  arm(Math.max(timeout, READ_MS_PER_LETTER * letters));
  return close;
};

export const notice = ({ title, body = '', tone = 'info', ic, actions = [], onDismiss }) => {
  const node = el(html`
    <div class="toast notice tone-${tone}" role="alertdialog">
      <span class="toast-ic">${icon(ic ?? TONE_ICONS[tone] ?? 'info', 16)}</span>
      <div class="toast-text">
        <b class="toast-title">${title}</b>${body ? html`<p class="toast-body">${outside(body)}</p>` : ''}
        ${actions.length ? html`<div class="notice-actions">${actions.map((a, i) => html`
          <button class="btn sm ${a.primary ? 'btn-primary' : 'btn-ghost'}" type="button" data-action="${i}">${a.label}</button>`)}</div>` : ''}
      </div>
      <button class="toast-x" type="button" aria-label="Dismiss">${icon('x', 14)}</button>
    </div>`);
  // Named by its title as the player reads it: a title may hold markup (a
  // name in its isolate), which an attribute would show as text.
  node.setAttribute('aria-label', $('.toast-title', node).textContent);
  let closed = false;
  const close = closer(node, 240, () => { closed = true; });
  $$('[data-action]', node).forEach((button) => button.addEventListener('click', () => {
    close();
    actions[Number(button.dataset.action)].run?.();
  }));
  // A notice already answered (or closed by its owner) is not dismissed again.
  const dismiss = () => {
    if (closed) return;
    close();
    onDismiss?.();
  };
  $('.toast-x', node).addEventListener('click', dismiss);
  dismissOnEvict.set(node, dismiss);
  const host = toastHost();
  host.append(node);
  evict(host);
  return close;
};

// ---- popovers ----

let openPopover = null; // { anchor, close }

export const closePopover = () => { openPopover?.close(); };

export const popover = (anchor, render, { align = 'end', side = 'bottom', className = '', onClose } = {}) => {
  if (openPopover?.anchor === anchor) {
    openPopover.close();
    return undefined;
  }
  closePopover();
  const node = el(`<div class="popover ${className}" role="dialog" tabindex="-1"></div>`);
  let closed = false;
  const onPress = (e) => {
    if (!node.contains(e.target) && !anchor.contains(e.target)) close();
  };
  const close = () => {
    if (closed) return;
    closed = true;
    if (openPopover?.node === node) openPopover = null;
    dropLayer(close);
    document.removeEventListener('pointerdown', onPress, true);
    anchor.classList.remove('is-open');
    anchor.setAttribute('aria-expanded', 'false');
    // The keyboard goes back to the button that opened it, unless the player
    // has already put it elsewhere (a click outside, an item that opened a
    // page and focused a field there).
    const active = document.activeElement;
    if ((node.contains(active) || !active || active === document.body) && anchor.isConnected) anchor.focus({ preventScroll: true });
    node.classList.add('out');
    removeAfter(node, 160);
    onClose?.();
  };
  node.append(render(close));
  appRoot().append(node);
  // An open popover holds the keyboard: Tab and Shift+Tab go round its
  // controls, the arrows move down and up them, Home and End to the ends.
  const controls = () => tabbable(node);
  node.addEventListener('keydown', (e) => {
    const key = keyOf(e);
    const step = { Tab: e.shiftKey ? -1 : 1, ArrowDown: 1, ArrowUp: -1, Home: -Infinity, End: Infinity }[key];
    if (step === undefined || withCommand(e)) return;
    // A field keeps its own arrows and Home and End.
    if (key !== 'Tab' && e.target.matches?.('input:not([type="checkbox"]):not([type="radio"]), textarea, select')) return;
    const stops = controls();
    e.preventDefault();
    if (!stops.length) return;
    const at = stops.indexOf(document.activeElement);
    const next = step === -Infinity ? 0 : step === Infinity ? stops.length - 1
      : at < 0 ? (step > 0 ? 0 : stops.length - 1) : (at + step + stops.length) % stops.length;
    stops[next].focus({ focusVisible: true });
  });

  const a = anchor.getBoundingClientRect();
  const h = node.offsetHeight;
  const above = side === 'top' || (a.bottom + 20 + h > innerHeight && a.top - 20 - h >= 0);
  if (above) {
    node.style.bottom = `${innerHeight - a.top + 10}px`;
    node.classList.add('pop-above');
  } else {
    node.style.top = `${a.bottom + 10}px`;
  }
  if (align === 'end') node.style.right = `${Math.max(10, innerWidth - a.right)}px`;
  else node.style.left = `${a.left}px`;
  node.style.transformOrigin = `${above ? 'bottom' : 'top'} ${align === 'end' ? 'right' : 'left'}`;

  anchor.classList.add('is-open');
  anchor.setAttribute('aria-expanded', 'true');
  document.addEventListener('pointerdown', onPress, true);
  pushLayer(close);
  openPopover = { anchor, node, close };
  (controls()[0] ?? node).focus({ preventScroll: true });
  return close;
};

// ---- modal dialogs and drawers ----

// The dialog or drawer on top holds the keyboard. Everything in the app root
// before it is inert (no focus, no clicks); what opened after it (its
// popovers, a dialog it opened) and the toasts stay live. Tab and Shift+Tab
// go round the live controls and never leave them; the notices on screen
// are among them, so an invite can be answered whatever is open.
const heldInert = new Set();
const topOverlay = () => $$(':scope > .overlay:not(.out)', appRoot()).pop() ?? null;

// A dialog or drawer holds the keyboard: the main screen's shortcuts wait.
export const keyboardHeld = () => Boolean(topOverlay());

const holdPage = () => {
  const top = topOverlay();
  const behind = new Set();
  for (const node of top ? appRoot().children : []) {
    if (node === top) break;
    if (!node.classList.contains('toasts')) behind.add(node);
  }
  for (const node of heldInert) {
    if (behind.has(node)) continue;
    node.inert = false;
    heldInert.delete(node);
  }
  for (const node of behind) {
    if (node.inert) continue;
    node.inert = true;
    heldInert.add(node);
  }
};

const tabStops = (top) => {
  const live = [top];
  for (let n = top.nextElementSibling; n; n = n.nextElementSibling) if (!n.classList.contains('toasts')) live.push(n);
  const host = $(':scope > .toasts', appRoot());
  if (host) live.push(host);
  return live.flatMap(tabbable);
};

document.addEventListener('keydown', (e) => {
  if (keyOf(e) !== 'Tab' || withCommand(e) || e.defaultPrevented) return;
  const top = topOverlay();
  if (!top) {
    // Past the last control (or before the first) the engine would leave
    // the page with no ring anywhere for a press: Tab goes round instead.
    const stops = tabbable(appRoot());
    const at = stops.indexOf(document.activeElement);
    if (at >= 0 && at === (e.shiftKey ? 0 : stops.length - 1)) {
      e.preventDefault();
      stops.at(e.shiftKey ? -1 : 0).focus();
    }
    return;
  }
  e.preventDefault();
  const stops = tabStops(top);
  if (!stops.length) return;
  // From the body, the ring goes on from the control the keyboard was on.
  const at = stops.indexOf(focusedControl());
  const next = at < 0 ? (e.shiftKey ? stops.length - 1 : 0) : (at + (e.shiftKey ? -1 : 1) + stops.length) % stops.length;
  stops[next].focus({ focusVisible: true });
});

// `className` is the panel's from the start, so the toasts on screen are
// placed clear of it as it will be drawn.
const overlay = (kind, content, { label = '', onClose, className = '' } = {}) => {
  const node = el(html`
    <div class="overlay overlay-${kind}">
      <div class="overlay-scrim" data-close></div>
      <div class="${kind} ${className}" role="dialog" aria-modal="true" aria-label="${label}"></div>
    </div>`);
  $(`.${kind}`, node).append(content);
  const before = document.activeElement;
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    dropLayer(close);
    node.classList.add('out');
    removeAfter(node, 260);
    placeToasts();
    holdPage();
    if (before instanceof HTMLElement && before.isConnected) before.focus({ preventScroll: true });
    onClose?.();
  };
  node.addEventListener('click', (e) => {
    if (e.target instanceof Element && e.target.closest('[data-close]')) close();
  });
  appRoot().append(node);
  pushLayer(close);
  placeToasts();
  holdPage();
  frame().then(() => $('[autofocus]', node)?.focus());
  return close;
};

export const modal = (content, options) => overlay('modal', content, options);
export const drawer = (content, options) => overlay('drawer', content, options);

// ---- chips, clipboard, theme ----

export const movePill = (group, active) => {
  const pill = $('.chips-pill', group);
  if (pill && active) {
    pill.style.width = `${active.offsetWidth}px`;
    pill.style.transform = `translate(${active.offsetLeft}px, ${active.offsetTop}px)`;
  }
  for (const chip of $$('.chip-tab', group)) {
    chip.classList.toggle('is-active', chip === active);
    chip.setAttribute('aria-selected', String(chip === active));
  }
};

export const copyText = async (text) => {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const area = el('<textarea class="copy-area" readonly></textarea>');
    area.value = text;
    document.body.append(area);
    area.select();
    let ok = false;
    try { ok = document.execCommand('copy'); } catch { ok = false; }
    area.remove();
    return ok;
  }
};

export const applyTheme = (theme, origin) => {
  const root = document.documentElement;
  // Told on the bus, so that a page showing the theme follows a switch made
  // elsewhere (the account menu) while it is open.
  const set = () => {
    root.dataset.theme = theme === 'light' ? 'light' : 'dark';
    emit('theme', root.dataset.theme);
  };
  // What the toolkit draws itself (the list a select opens) follows the theme.
  (theme === 'light' ? appWindow.preferLight : appWindow.preferDark)?.()?.catch?.(() => {});
  if (!origin || !document.startViewTransition || reducedMotion()) {
    set();
    return;
  }
  const { x, y } = origin;
  const r = Math.hypot(Math.max(x, innerWidth - x), Math.max(y, innerHeight - y));
  try {
    const transition = document.startViewTransition(set);
    transition.ready.then(() => {
      root.animate(
        { clipPath: [`circle(0px at ${x}px ${y}px)`, `circle(${r}px at ${x}px ${y}px)`] },
        { duration: 650, easing: 'cubic-bezier(.2,.8,.2,1)', pseudoElement: '::view-transition-new(root)' },
      );
    }).catch(() => {});
    transition.finished.catch(() => {});
  } catch {
    set();
  }
};
