// What the player cannot read or reach in the page as it is drawn now: one
// expression, evaluated in the page by the browser tests and by the window
// tests (in the launcher's own engine). It answers a list of faults, each
// naming its text or control:
// - a text drawn outside the box it sits in (the nearest element around it
//   that draws a box: a background, a border, a button), or outside the
//   window;
// - a text cut short sideways without an ellipsis;
// - a control outside the window or cut off by what holds it, sideways (a
//   page scrolls up and down, never sideways), or covered where it stands
//   by something of its own layer.
(() => {
  const faults = [];
  const name = (text) => JSON.stringify(text.replace(/\s+/g, ' ').trim().slice(0, 24));
  const round = (r) => `${Math.round(r.left)},${Math.round(r.top)}..${Math.round(r.right)},${Math.round(r.bottom)}`;
  const drawsBox = (node) => {
    if (node.tagName === 'BUTTON' || node === document.body) return true;
    const cs = getComputedStyle(node);
    const alpha = cs.backgroundColor.match(/rgba?\(([^)]+)\)/);
    const seen = alpha && (alpha[1].split(',').length < 4 || parseFloat(alpha[1].split(',')[3]) > 0);
    return seen || cs.backgroundImage !== 'none' || parseFloat(cs.borderTopWidth) > 0 || parseFloat(cs.borderLeftWidth) > 0;
  };
  const hidden = (node) => {
    for (let a = node; a && a !== document.documentElement; a = a.parentElement) {
      const cs = getComputedStyle(a);
      if (cs.visibility !== 'visible' || parseFloat(cs.opacity) === 0 || a.inert || a.getAttribute('aria-hidden') === 'true'
        || a.classList.contains('out') || a.classList.contains('page-leave')) return true;
    }
    return false;
  };
  const view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  const app = document.getElementById('app') ?? document.body;

  // ---- texts ----
  const walker = document.createTreeWalker(app, NodeFilter.SHOW_TEXT);
  for (let text = walker.nextNode(); text; text = walker.nextNode()) {
    if (!text.data.trim() || hidden(text.parentElement)) continue;
    const range = document.createRange();
    range.selectNodeContents(text);
    const r = range.getBoundingClientRect();
    if (!r.width || !r.height) continue;
    let { left, right, top, bottom } = r;
    let ellipsis = false;
    let cut = false;
    let scrolls = false;
    for (let a = text.parentElement; a && a !== document.documentElement; a = a.parentElement) {
      const cs = getComputedStyle(a);
      ellipsis ||= cs.textOverflow === 'ellipsis' || cs.webkitLineClamp !== 'none' && cs.webkitLineClamp !== undefined;
      const c = a.getBoundingClientRect();
      if (cs.overflowX !== 'visible') {
        if (r.right > c.right + 1 && !ellipsis && cs.overflowX !== 'auto' && cs.overflowX !== 'scroll') cut = true;
        left = Math.max(left, c.left);
        right = Math.min(right, c.right);
      }
      if (cs.overflowY !== 'visible') {
        scrolls ||= cs.overflowY === 'auto' || cs.overflowY === 'scroll';
        top = Math.max(top, c.top);
        bottom = Math.min(bottom, c.bottom);
      }
    }
    if (right - left < 1 || bottom - top < 1) continue; // scrolled or cut away entirely
    let box = text.parentElement;
    while (box.parentElement && !drawsBox(box)) box = box.parentElement;
    const b = box.getBoundingClientRect();
    const what = `text ${name(text.data)} in <${text.parentElement.tagName.toLowerCase()} class="${text.parentElement.className}">`;
    if (left < b.left - 1 || right > b.right + 1 || top < b.top - 1 || bottom > b.bottom + 1) {
      faults.push(`${what}: drawn at ${round({ left, top, right, bottom })} outside its box <${box.tagName.toLowerCase()} class="${box.className}"> at ${round(b)}`);
    } else if (left < view.left - 1 || right > view.right + 1 || (!scrolls && (top < view.top - 1 || bottom > view.bottom + 1))) {
      faults.push(`${what}: drawn at ${round({ left, top, right, bottom })} outside the window`);
    }
    if (cut) faults.push(`${what}: cut sideways without an ellipsis`);
  }

  // ---- controls ----
  const layerOf = (node) => {
    let n = node;
    while (n && n.parentElement && n.parentElement !== app) n = n.parentElement;
    return n;
  };
  for (const control of app.querySelectorAll('button, a[href], input:not([type="hidden"]), select, [role="tab"], [tabindex="0"]')) {
    if (control.disabled || !control.getClientRects().length || hidden(control)) continue;
    const r = control.getBoundingClientRect();
    if (!r.width || !r.height) continue;
    const label = control.getAttribute('aria-label') || control.textContent || control.getAttribute('name') || control.className;
    const what = `control ${name(label)}`;
    let clipped = null;
    let scrolledAway = false;
    for (let a = control.parentElement; a && a !== document.documentElement; a = a.parentElement) {
      const cs = getComputedStyle(a);
      const c = a.getBoundingClientRect();
      if (cs.overflowX !== 'visible' && (r.left < c.left - 1 || r.right > c.right + 1)) clipped ??= a;
      if (cs.overflowY !== 'visible' && (r.bottom <= c.top || r.top >= c.bottom)) scrolledAway = true;
    }
    if (clipped) {
      faults.push(`${what}: at ${round(r)}, cut off by <${clipped.tagName.toLowerCase()} class="${clipped.className}"> at ${round(clipped.getBoundingClientRect())}`);
      continue;
    }
    if (r.left < view.left - 1 || r.right > view.right + 1) {
      faults.push(`${what}: at ${round(r)}, outside the window sideways`);
      continue;
    }
    if (scrolledAway || r.bottom > view.bottom || r.top < view.top) continue;
    const x = (Math.max(r.left, 0) + Math.min(r.right, innerWidth)) / 2;
    const y = (Math.max(r.top, 0) + Math.min(r.bottom, innerHeight)) / 2;
    const at = document.elementFromPoint(x, y);
    // What floats over the page on purpose, stacked above it (a list of
    // results), may cover it; a name or a label may not cover a button.
    const floats = (node) => {
      for (let a = node; a && !a.contains(control); a = a.parentElement) {
        const cs = getComputedStyle(a);
        if (['absolute', 'fixed'].includes(cs.position) && cs.zIndex !== 'auto') return true;
      }
      return false;
    };
    if (at && !control.contains(at) && layerOf(at) === layerOf(control) && !at.closest('.toasts') && !floats(at)) {
      faults.push(`${what}: at ${round(r)}, covered by <${at.tagName.toLowerCase()} class="${at.className?.baseVal ?? at.className}">`);
    }
  }
  return faults;
})()
