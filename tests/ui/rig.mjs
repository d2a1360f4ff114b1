// The browser rig for the pages: Debian's chromium driven by playwright-core,
// the pages served from ui/ under the same content policy the launcher sends,
// the shell's own bridge script installed before the pages load and answered
// from the test (a fake) or from the real core (the headless harness). Every
// request outside the pages is aborted and recorded.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const uiDir = path.join(root, 'ui');
// A .localhost host is a secure context, as the launcher's own scheme is.
export const ORIGIN = 'http://hearthlode.localhost';
export const artifacts = process.env.HEARTHLODE_UI_ARTIFACTS || path.join(os.tmpdir(), 'hearthlode-ui-artifacts');
fs.mkdirSync(artifacts, { recursive: true });

// ---- the content policy, built as the launcher builds it ----

const filesUnder = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
  const full = path.join(dir, entry.name);
  return entry.isDirectory() ? filesUnder(full) : [full];
}).sort();

// The third-party files the build embeds beside ui/ (vendor/pages/pages.list):
// served path -> file.
const vendorDir = path.join(root, 'vendor/pages');
export const vendorFiles = new Map(fs.readFileSync(path.join(vendorDir, 'pages.list'), 'utf8').split('\n')
  .map((l) => l.trim()).filter((l) => l && !l.startsWith('#'))
  .map((l) => l.split('=').map((part) => part.trim()))
  .map(([served, file]) => [served, path.join(vendorDir, 'node_modules', file)]));

export const contentPolicy = () => {
  const text = fs.readFileSync(path.join(root, 'src/webui/content_policy.txt'), 'utf8');
  const directives = text.split('\n').map((l) => l.trim()).filter((l) => l && !l.startsWith('#'));
  const scripts = [...filesUnder(uiDir), ...[...vendorFiles.values()].filter((f) => fs.existsSync(f))];
  const hashes = scripts.filter((f) => /\.(m?js)$/.test(f)).map((f) => {
    const digest = crypto.createHash('sha256').update(fs.readFileSync(f)).digest('base64');
    return `'sha256-${digest}'`;
  });
  if (hashes.length) directives.push(`script-src 'self' ${hashes.join(' ')}`);
  return directives.join('; ');
};

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.json': 'application/json' };

// ---- the browser ----

export const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// Playwright gives the browser a fresh profile folder (--user-data-dir) of its own.
export const launchBrowser = async () => {
  const browser = await chromium.launch({
    executablePath: process.env.HEARTHLODE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
  });
  return {
    browser,
    newContext: (options = {}) => browser.newContext(options),
    close: () => browser.close(),
  };
};

// An init script for openPages: the pages as a web view without a GPU runs
// them. Such a view has no view transitions, which is how the pages tell;
// every frame there repaints what changed on the CPU. It records the frames
// the page asks for (window.__frames) and, once window.__drawsSeen is set
// to an empty Set, the backing sizes of the canvases drawn into.
export const paintsFlat = () => {
  delete Document.prototype.startViewTransition;
  const real = window.requestAnimationFrame.bind(window);
  window.__frames = [];
  window.requestAnimationFrame = (fn) => real((t) => {
    if (window.__frames.at(-1) !== t) window.__frames.push(t);
    fn(t);
  });
  const proto = CanvasRenderingContext2D.prototype;
  for (const name of ['clearRect', 'drawImage', 'fillRect', 'fill', 'stroke', 'putImageData']) {
    const original = proto[name];
    proto[name] = function recorded(...args) {
      window.__drawsSeen?.add(`${this.canvas.width}x${this.canvas.height}`);
      return original.apply(this, args);
    };
  }
};

// ---- backends: where the pages' commands go ----

// A fake: an object of command handlers; a handler returns the answer or
// throws the failure sentence. Unknown commands fail as the native table does.
export const fakeBackend = (handlers) => ({
  calls: [],
  async invoke(cmd, args) {
    this.calls.push({ cmd, args });
    const handler = handlers[cmd];
    if (!handler) return { ok: false, error: `Command ${cmd} not found` };
    try {
      return { ok: true, value: (await handler(args ?? {})) ?? null };
    } catch (err) {
      return { ok: false, error: String(err) };
    }
  },
});

const closedPort = () => new Promise((resolve) => {
  const server = net.createServer();
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

// The real core through the headless harness, with every outside address on
// a closed loopback port unless `endpoints` points it elsewhere.
export const coreBackend = async ({ endpoints: overrides = {} } = {}) => {
  const harness = process.env.HEARTHLODE_HEADLESS || path.join(root, 'build/tools/headless/hearthlode_headless');
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'hearthlode-core-home-'));
  const closed = `http://127.0.0.1:${await closedPort()}`;
  const endpoints = {
    backend: closed, gameMeta: closed, gameLibraries: closed, gameResources: closed, fabricMeta: closed,
    quiltMeta: closed, forgeFiles: closed, forgeMaven: closed, neoforgeMaven: closed, microsoftLogin: closed, xboxUserAuth: closed,
    xboxXsts: closed, minecraftServices: closed, desktopOpener: 'true', discordIpcFolder: path.join(home, 'no-discord'),
    ...overrides,
  };
  const endpointsFile = path.join(home, 'endpoints.json');
  fs.writeFileSync(endpointsFile, JSON.stringify(endpoints));
  const child = spawn(harness, ['--endpoints', endpointsFile], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, '.local/share'), XDG_CONFIG_HOME: path.join(home, '.config') },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const waiting = new Map();
  const listeners = new Set();
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if ('event' in message) for (const l of listeners) l(message.event, message.payload);
    else waiting.get(message.id)?.(message);
  });
  let next = 1;
  const send = (cmd, args) => new Promise((resolve) => {
    const id = next++;
    waiting.set(id, (message) => {
      waiting.delete(id);
      resolve(message.ok ? { ok: true, value: message.value } : { ok: false, error: message.error });
    });
    child.stdin.write(`${JSON.stringify({ id, cmd, args: args ?? {} })}\n`);
  });
  return {
    calls: [],
    home,
    stderr: () => stderr,
    onEvent(listener) { listeners.add(listener); },
    async invoke(cmd, args) {
      this.calls.push({ cmd, args });
      return send(cmd, args);
    },
    async close() {
      child.stdin.end();
      await new Promise((resolve) => child.once('exit', resolve));
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
};

// The launch tests' fake game services (publisher, runtime, Fabric) on
// loopback, from tests/ui/game_services_main.cpp: `endpoints` points the
// game's addresses at them and leaves the backend to the caller. Null
// without a JDK or without the program.
export const gameServices = async () => {
  const program = process.env.HEARTHLODE_GAME_SERVICES;
  if (!program || !fs.existsSync(program)) return null;
  const child = spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const first = await new Promise((resolve) => {
    readline.createInterface({ input: child.stdout }).once('line', (line) => resolve(JSON.parse(line)));
  });
  const close = async () => {
    child.stdin.end();
    await new Promise((resolve) => (child.exitCode === null ? child.once('exit', resolve) : resolve()));
  };
  if (first.error) {
    await close();
    return null;
  }
  const game = ['gameMeta', 'gameLibraries', 'gameResources', 'fabricMeta', 'quiltMeta', 'forgeMaven', 'neoforgeMaven'];
  return { endpoints: { ...Object.fromEntries(game.map((k) => [k, first.url])), ...first.overrides }, close };
};

// ---- a page of the launcher ----

const bridgeScript = fs.readFileSync(path.join(root, 'src/shell/bridge.js'), 'utf8');

// Opens the launcher's pages in a fresh context. `backend` answers commands;
// without `shell` the pages run as in an ordinary browser (no bridge).
export const openPages = async (rig, { backend, shell = true, reducedMotion = 'no-preference', init, clock } = {}) => {
  const context = await rig.newContext({ viewport: { width: 1120, height: 720 }, reducedMotion, deviceScaleFactor: 1 });
  const record = { blocked: [], served: [], windowOps: [], logs: [], console: [], errors: [] };
  const policy = contentPolicy();
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) {
      record.blocked.push(url.href);
      return route.abort('blockedbyclient');
    }
    record.served.push(url.pathname);
    const file = vendorFiles.get(url.pathname)
      ?? path.join(uiDir, decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname));
    if (!(file.startsWith(uiDir) || file.startsWith(vendorDir)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      return route.fulfill({ status: 404, body: 'not found' });
    }
    return route.fulfill({
      status: 200,
      headers: { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream', 'content-security-policy': policy },
      body: fs.readFileSync(file),
    });
  });
  const page = await context.newPage();
  page.on('console', (m) => record.console.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => record.errors.push(String(e)));
  if (clock !== undefined) await page.clock.install({ time: clock });
  if (shell) {
    await page.exposeFunction('__rigPost', async (text) => {
      const message = JSON.parse(text);
      if (message.kind === 'window') {
        record.windowOps.push(message.op);
        return JSON.stringify({ ok: true, value: null });
      }
      if (message.cmd === 'log_frontend') record.logs.push(`[ui:${message.args?.level}] ${message.args?.message}`);
      const reply = await backend.invoke(message.cmd, message.args ?? {});
      return JSON.stringify(reply);
    });
    await page.addInitScript(() => {
      window.webkit = { messageHandlers: { hearthlode: { postMessage: (text) => window.__rigPost(text) } } };
    });
    await page.addInitScript(bridgeScript);
  }
  if (init) await page.addInitScript(init);
  backend?.onEvent?.((event, payload) => { fire(page, event, payload).catch(() => {}); });
  await page.goto(`${ORIGIN}/index.html`);
  return { page, context, record, fire: (event, payload) => fire(page, event, payload) };
};

// Delivers an event the way the native side does.
export const fire = (page, event, payload) => page.evaluate(
  ([e, p]) => window.__hearthlodeDeliver(JSON.stringify({ event: e, payload: p })), [event, payload],
);

export const waitFor = async (condition, ms = 5000, what = 'condition') => {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
};

// Resolves once every finite animation on the element matched by `selector`,
// its ancestors or its descendants has finished, so measured boxes are at rest.
export const animationsDone = (page, selector) => page.evaluate(async (sel) => {
  const node = document.querySelector(sel);
  if (!node) throw new Error(`no ${sel} to wait on`);
  const moving = document.getAnimations().filter((a) => {
    const target = a.effect?.target;
    return target && (target.contains(node) || node.contains(target)) && a.effect.getComputedTiming().endTime !== Infinity;
  });
  await Promise.all(moving.map((a) => a.finished.catch(() => {})));
}, selector);

// The focused element as the player sees it: a short name for it, whether a
// focus mark is drawn (its outline, or the ring of a text field's container)
// and whether it is on top where it stands, not covered or scrolled away.
export const focusSeen = (page) => page.evaluate(() => {
  const n = document.activeElement;
  if (!n || n === document.body) return { what: 'nothing', marked: false, onTop: false };
  const style = getComputedStyle(n);
  const ring = n.closest('.input, .search-field');
  const marked = ring ? getComputedStyle(ring).boxShadow !== 'none'
    : n.matches(':focus-visible') && style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 1;
  const r = n.getBoundingClientRect();
  const under = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  const what = n.getAttribute('aria-label') || n.textContent.trim() || n.getAttribute('name') || n.tagName.toLowerCase();
  return { what, marked, onTop: Boolean(under && (under === n || n.contains(under))) };
});

export const screenshot = (page, name) => page.screenshot({ path: path.join(artifacts, `${name}.png`) });

// The catalog the launcher falls back to, as the native side hands it over.
export const sampleCatalog = () => JSON.parse(fs.readFileSync(path.join(root, 'tests/server/golden/embedded_catalog.compact.json'), 'utf8'));

export const defaultSettings = () => ({
  ramMb: 4096, fullscreen: false, autoConnect: true, closeOnLaunch: false, javaPath: '', theme: 'dark',
  serverUrl: '', discord: true, library: [], libraryHidden: [],
});

// Handlers for the boot's five calls and the page log; tests lay their own over them.
export const bootHandlers = (overrides = {}) => ({
  get_settings: () => defaultSettings(),
  restore_session: () => null,
  get_catalog: () => ({ ...sampleCatalog(), source: 'server', base: 'http://127.0.0.1:9' }),
  list_installed: () => ({}),
  app_version: () => '0.1.4',
  log_frontend: () => null,
  ...overrides,
});

// A signed-in player of the given kind.
export const sessionOf = (kind = 'password', username = 'Tester') => ({
  kind, username, uuid: '0a1b2c3d-0000-4000-8000-00000000beef', skin: null,
});

// Puts a page of the main screen into a host of its own over the app and
// mounts it: `render` is "module#export", called with `args` in the page.
export const mountPage = (page, render, args = []) => page.evaluate(async ([spec, list]) => {
  const [file, name] = spec.split('#');
  const mod = await import(file);
  document.querySelector('.test-host')?.remove();
  const host = document.createElement('div');
  host.className = 'page-host test-host';
  Object.assign(host.style, { position: 'fixed', inset: '0', zIndex: '6', background: 'var(--panel)', padding: '8px 24px 24px' });
  document.getElementById('app').append(host);
  const fns = { signOut: () => { window.__signedOut = true; }, setTheme: () => {} };
  const view = mod[name](...list.map((a) => (typeof a === 'string' && a.startsWith('fn:') ? fns[a.slice(3)] : a)));
  host.append(view.el);
  window.__view = view;
  await view.mounted?.();
}, [render, args]);

// The text of every toast on screen, "title|body".
export const toasts = (page) => page.$$eval('.toast', (nodes) => nodes.map((n) => {
  const title = n.querySelector('.toast-title')?.textContent ?? '';
  const body = n.querySelector('.toast-body')?.textContent ?? '';
  return `${title}|${body}`;
}));
