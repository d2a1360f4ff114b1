// Injected at document start into the top frame of the launcher's pages.
// Defines window.__HEARTHLODE__, the only way the pages reach the native side:
//   core.invoke(name, args)    -> Promise of the command's JSON answer; rejects
//                                 with the command's failure sentence as a string
//   event.listen(name, fn)     -> Promise of an unlisten function; fn gets {event, payload}
//   appWindow.show(), .minimize(), .close(), .startDragging(),
//            .preferDark(), .preferLight()  (the toolkit's own drawing: select lists)
// A left press on an element that itself carries data-drag-region drags the window.
(() => {
  'use strict';
  const port = window.webkit.messageHandlers.hearthlode;
  const call = async (message) => {
    const reply = JSON.parse(await port.postMessage(JSON.stringify(message)));
    if (reply.ok) return reply.value;
    throw reply.error;
  };

  const invoke = (cmd, args) => call({ kind: 'invoke', cmd: String(cmd), args: args ?? null });

  const listeners = new Map();
  const listen = (event, handler) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    // Each call registers once, even when the same function is passed twice.
    const entry = (message) => handler(message);
    listeners.get(name).add(entry);
    return Promise.resolve(() => { listeners.get(name)?.delete(entry); });
  };

  // The native side calls this with the event's JSON text as an argument.
  const deliver = (text) => {
    const { event, payload } = JSON.parse(text);
    for (const entry of [...(listeners.get(event) ?? [])]) {
      try {
        entry({ event, payload });
      } catch (err) {
        console.error(err);
      }
    }
  };

  const windowOp = (op) => () => call({ kind: 'window', op });
  const appWindow = Object.freeze({
    show: windowOp('show'),
    minimize: windowOp('minimize'),
    close: windowOp('close'),
    startDragging: windowOp('startDragging'),
    preferDark: windowOp('preferDark'),
    preferLight: windowOp('preferLight'),
  });

  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });
  Object.defineProperty(window, '__HEARTHLODE__', fixed(Object.freeze({
    core: Object.freeze({ invoke }),
    event: Object.freeze({ listen }),
    appWindow,
  })));
  Object.defineProperty(window, '__hearthlodeDeliver', fixed(deliver));

  // The native side holds a click made while typed keys may still be on their
  // way here, sends a key that means nothing (the marker) behind them and
  // waits on this: keys reach the page one at a time and in order, so every
  // one typed before the click has landed once the marker has. The marker
  // goes no further than this listener, the first the page has.
  let markerLanded = null;
  const keysLanded = () => {
    markerLanded?.();
    return new Promise((resolve) => { markerLanded = () => resolve(null); });
  };
  window.addEventListener('keydown', (e) => {
    if (!markerLanded || !e.isTrusted || e.key !== 'Unidentified') return;
    e.preventDefault();
    e.stopImmediatePropagation();
    const landed = markerLanded;
    markerLanded = null;
    landed();
  }, true);
  Object.defineProperty(window, '__hearthlodeKeysLanded', fixed(keysLanded));

  // Leaving the app is refused natively too, but WebKit connects to a link's
  // host before it asks; stopping the click here keeps that from happening.
  // Dropped files and links would navigate the same way; a page that takes
  // drops still gets its events.
  const leavesApp = (href) => {
    try {
      return new URL(href, location.href).origin !== location.origin;
    } catch {
      return true;
    }
  };
  for (const type of ['click', 'auxclick']) {
    window.addEventListener(type, (e) => {
      const link = e.target instanceof Element ? e.target.closest('a[href], area[href]') : null;
      if (link && leavesApp(link.href)) e.preventDefault();
    }, true);
  }
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => e.preventDefault());

  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-drag-region')) return;
    e.preventDefault();
    appWindow.startDragging().catch(() => {});
  });
})();
