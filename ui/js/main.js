// Boot: loads the first data in parallel, starts the page modules, shows the
// sign-in view or the main screen, and only then shows the hidden window.
// Also installs the global listeners and mirrors page errors to the native log.
import { appWindow, inShell, invoke, listen } from './api.js';
import { frame } from './dom.js';
import { applyCatalog, emit, state } from './state.js';
import { applyTheme, toast } from './ui.js';
import { prewarm, topoMaskURL } from './art.js';
import { skinFace } from './pixel.js';
import { initLaunch } from './launch.js';
import { initUpdates } from './updates.js';
import { initPacks } from './packs.js';
import { initSkins, withTextures } from './skins.js';
import { initFriends } from './friends.js';
import { updateSettings } from './prefs.js';
import { renderLogin } from './views/login.js';
import { renderShell } from './views/shell.js';

const app = document.getElementById('app');
let current = null; // the view in the app root

const log = (level, message) => {
  if (!inShell) return;
  invoke('log_frontend', { level, message: String(message) }).catch(() => {});
};

// ---- global listeners ----

document.addEventListener('click', (e) => {
  const control = e.target instanceof Element ? e.target.closest('[data-wc]') : null;
  const op = control?.dataset.wc;
  if (op === 'minimize' || op === 'close') appWindow[op]().catch?.(() => {});
});

if (inShell) {
  document.addEventListener('contextmenu', (e) => {
    if (!(e.target instanceof Element && e.target.closest('input, textarea'))) e.preventDefault();
  });
  window.addEventListener('error', (e) => {
    log('error', `${e.message} (${[e.filename, e.lineno].join(':')})`);
  });
  document.addEventListener('securitypolicyviolation', (e) => {
    // Chromium names inline content "inline", WebKit leaves the address empty.
    const blocked = e.blockedURI && e.blockedURI !== 'inline' ? e.blockedURI : 'inline content';
    log('warn', `CSP blocked ${blocked} (${e.violatedDirective})`);
  });
  const consoleError = console.error.bind(console);
  console.error = (...args) => {
    consoleError(...args);
    log('error', args.map((a) => (a && a.stack) || String(a)).join(' '));
  };
}

window.addEventListener('unhandledrejection', (e) => {
  const reason = e.reason;
  console.error(inShell ? ((reason && reason.stack) || reason) : reason);
  toast({ title: 'Something went wrong', body: reason?.message ?? String(reason), tone: 'error' });
});

// ---- views ----

const swap = (view, boot = false) => {
  const enter = boot ? 'view-boot' : 'view-enter';
  const previous = current;
  current = view;
  view.el.classList.add(enter);
  app.append(view.el);
  setTimeout(() => view.el.classList.remove(enter), 1400);
  if (previous) {
    previous.el.classList.add('view-leave');
    let gone = false;
    const remove = () => { if (!gone) { gone = true; previous.el.remove(); } };
    previous.el.addEventListener('animationend', (e) => { if (e.target === previous.el) remove(); });
    setTimeout(remove, 780);
    setTimeout(() => previous.destroy?.(), 700);
  }
};

const withFace = async (session) => {
  if (!session) return session;
  const full = await withTextures(session);
  if (full?.skin) full.face = (await skinFace(full.skin)) ?? undefined;
  return full;
};

const setTheme = (theme, origin) => {
  applyTheme(theme, origin);
  return updateSettings({ theme });
};

const showShell = (boot = false) => {
  const view = renderShell({
    onSignOut: () => {
      state.session = null;
      showLogin();
    },
    setTheme,
  });
  swap(view, boot);
  view.go('home');
};

const showLogin = (boot = false, carried = null) => {
  const view = renderLogin({
    carried,
    onSignedIn: async (session) => {
      state.session = await withFace(session);
      if (state.catalog?.source !== 'server') applyCatalog(await invoke('get_catalog'));
      showShell();
    },
  });
  swap(view, boot);
  // A player typing when the view is rebuilt goes on typing in the new one.
  if (view.carries()) view.focus();
  else setTimeout(() => view.focus?.(), boot ? 400 : 700);
};

const signature = (c) => JSON.stringify([c?.name, c?.auth, c?.links, (c?.profiles ?? []).length]);

// ---- boot ----

const boot = async () => {
  document.documentElement.dataset.platform = state.platform;
  const [settings, session, catalog, installed, version] = await Promise.all([
    invoke('get_settings'), invoke('restore_session'), invoke('get_catalog'), invoke('list_installed'), invoke('app_version'),
  ]);
  state.settings = settings;
  state.installed = installed ?? {};
  state.version = version;
  applyCatalog(catalog);
  state.session = await withFace(session);
  applyTheme(settings?.theme);

  await Promise.all([initLaunch(), initFriends(), initSkins(), initUpdates(), initPacks()]);

  await listen('catalog:updated', ({ payload }) => {
    const before = state.catalog;
    applyCatalog(payload);
    prewarm(state.profiles);
    emit('catalog', { before, after: payload });
    if (!state.session && signature(before) !== signature(payload)) showLogin(false, current?.carry?.());
  });
  await listen('account:ended', ({ payload }) => {
    if (!state.session) return;
    state.session = null;
    toast({ title: 'You were signed out', body: payload?.message || 'Sign in again to keep playing.', tone: 'warn', timeout: 8000 });
    showLogin();
  });

  if (state.session) showShell(true);
  else showLogin(true);

  await frame();
  await frame();
  await appWindow.show();
  log('info', state.session ? 'ready: app view' : 'ready: sign-in view');

  // Artwork comes after the first paint, so a failure here never stops the boot.
  setTimeout(async () => {
    const url = await topoMaskURL();
    if (url) document.documentElement.style.setProperty('--topo', `url("${url}")`);
  }, 300);
  prewarm([...state.profiles, ...state.packs]);
};

boot().catch(async (err) => {
  console.error(err);
  try { await appWindow.show(); } catch { /* shown by the fallback then */ }
  const message = err?.message ?? String(err);
  document.body.replaceChildren(document.createTextNode(`The launcher failed to start: ${message}`));
  document.body.classList.add('boot-failed');
});
