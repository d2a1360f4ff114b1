// Where the keyboard is: the controls Tab reaches, the control the player
// had last, and redraws that keep the keyboard where the player had it.
import { $$ } from './dom.js';

export const TABBABLE = 'a[href], button, input, select, textarea, summary, [tabindex], [contenteditable="true"]';

// The controls under `root` Tab would reach, in order.
export const tabbable = (root) => $$(TABBABLE, root).filter((n) => n.tabIndex >= 0 && !n.disabled && !n.closest('[inert]')
  && n.getClientRects().length > 0 && getComputedStyle(n).visibility === 'visible');

// The control that had the keyboard last. A button that is disabled or
// taken out while it has the keyboard leaves it on the body, before the
// redraw that follows can see where it was.
let lastFocused = null;
document.addEventListener('focusin', (e) => {
  if (e.target instanceof HTMLElement && e.target !== document.body) lastFocused = e.target;
}, true);

// The control the keyboard is on, or the one it was on when that one was
// disabled or made inert under it. A player who put the keyboard on the body
// (a click on nothing) has no control.
export const focusedControl = () => {
  const active = document.activeElement;
  if (active && active !== document.body) return active;
  return lastFocused?.isConnected && (lastFocused.disabled || lastFocused.closest('[inert]')) ? lastFocused : null;
};

// Controls are told apart by the data attributes they carry (and by what
// `data-act` says), not by their values: a redraw may number them anew.
const signature = (n) => [n.tagName, ...[...n.attributes]
  .filter((a) => a.name.startsWith('data-'))
  .map((a) => (a.name === 'data-act' ? `${a.name}=${a.value}` : a.name)).sort()].join(' ');

// The last control before `node` in the document (the first after it when
// none is before), for a container left with no controls of its own.
const nextTo = (node) => {
  const stops = tabbable(document.body);
  const before = stops.filter((n) => node.compareDocumentPosition(n) & Node.DOCUMENT_POSITION_PRECEDING);
  return before.at(-1) ?? stops.find((n) => node.compareDocumentPosition(n) & Node.DOCUMENT_POSITION_FOLLOWING);
};

// A row of controls that belong to one thing (a friend, a mod, a card):
// drawn again, it carries the same key.
const ROW = '[data-key]';

// Runs `redraw`, which replaces what `container` holds, and keeps the
// keyboard where the player had it: on the same control when it is drawn
// again, else on the control that took its place in its row, else on the
// first control of the rows after it (the last of those before it when none
// follows), else on the first control left in the container. Never on the
// body, where the next Tab would start again from the top.
export const keepFocus = (container, redraw) => {
  const had = focusedControl();
  if (!(had instanceof HTMLElement) || had === container || !container.contains(had)) return redraw();
  const liveRows = () => $$(ROW, container).filter((r) => !r.closest('[inert]'));
  const row = had.closest(ROW);
  const rowKey = row && container.contains(row) ? row.dataset.key : null;
  const rows = liveRows();
  const at = rows.indexOf(row);
  const after = at >= 0 ? rows.slice(at + 1).map((r) => r.dataset.key) : [];
  const before = at >= 0 ? rows.slice(0, at).reverse().map((r) => r.dataset.key) : [];
  const siblings = tabbable(rowKey !== null ? row : container);
  const place = Math.max(0, siblings.indexOf(had));
  const sig = signature(had);

  const result = redraw();
  if (document.activeElement === had && had.isConnected && !had.closest('[inert]')) return result;

  const rowNow = (key) => liveRows().find((r) => r.dataset.key === key);
  const inside = (root) => {
    const stops = root ? tabbable(root) : [];
    return stops.find((n) => signature(n) === sig) ?? stops[Math.min(place, stops.length - 1)];
  };
  let target = rowKey !== null ? inside(rowNow(rowKey)) : inside(container);
  for (const key of after) target ??= tabbable(rowNow(key) ?? document.createElement('i'))[0];
  for (const key of before) target ??= tabbable(rowNow(key) ?? document.createElement('i')).at(-1);
  target ??= tabbable(container)[0] ?? nextTo(container);
  // The ring shows as the engine decides: after a key, not after a click.
  target?.focus();
  return result;
};
