// The shell's API as the launcher's pages reach it.
const shell = window.__HEARTHLODE__;
export const invoke = shell.core.invoke;
export const listen = shell.event.listen;
export const appWindow = shell.appWindow;

// Resolves with the next delivery of the event, or null after `ms`.
export function nextEvent(name, ms = 2000) {
  return new Promise((resolve) => {
    let unlisten = null;
    const timer = setTimeout(() => { unlisten?.(); resolve(null); }, ms);
    listen(name, (message) => { clearTimeout(timer); unlisten?.(); resolve(message); }).then((u) => { unlisten = u; });
  });
}
