// The bridge to the native side: `invoke` calls a command, `listen` follows an
// event, `appWindow` is the launcher's window. Inside the launcher these are
// the shell's own; opened in an ordinary browser for design work, a small
// in-memory preview stands in (see previewBridge) and the window does nothing.

const shell = globalThis.__HEARTHLODE__;
export const inShell = Boolean(shell && shell.core);

// Preview only: enough answers to click through the pages. Its data and texts
// are sample material, not part of the launcher.
const previewBridge = () => {
  const handlers = new Map();
  const listen = (event, handler) => {
    if (!handlers.has(event)) handlers.set(event, new Set());
    handlers.get(event).add(handler);
    return Promise.resolve(() => handlers.get(event)?.delete(handler));
  };
  const fire = (event, payload) => {
    for (const handler of [...(handlers.get(event) ?? [])]) handler({ event, payload });
  };
  const stored = (key, fallback) => {
    try {
      const text = localStorage.getItem(`mock:${key}`);
      return text === null ? fallback : JSON.parse(text);
    } catch {
      return fallback;
    }
  };
  const store = (key, value) => {
    try { localStorage.setItem(`mock:${key}`, JSON.stringify(value)); } catch { /* preview only */ }
    return value;
  };
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const catalog = {
    name: 'Hearthlode', source: 'bundled', base: '',
    auth: { password: true, offline: true, microsoft: true },
    links: [{ label: 'Website', url: 'https://example.com/', icon: 'website' }],
    news: [{ id: 1, tag: 'Launcher', profile: null, title: 'Welcome', date: '2024-05-10', body: 'Preview news.' }],
    profiles: [
      { id: 'aurora', name: 'Aurora Survival', art: 'aurora', hue: 190, playersOnline: 42, gameVersion: '1.20.1', loader: 'Fabric', tags: [] },
      { id: 'isles', name: 'Skyward Isles', art: 'islands', hue: 120, playersOnline: 17, gameVersion: '1.19.2', loader: 'Forge', tags: [] },
      { id: 'arena', name: 'Ember Arena', art: 'arena', hue: 14, playersOnline: 9, gameVersion: '1.20.4', loader: 'Vanilla', tags: [] },
      { id: 'neon', name: 'Neon City', art: 'neon', hue: 280, playersOnline: 3, gameVersion: '1.20.1', loader: 'Quilt', tags: [] },
    ],
  };
  const session = (kind, username) => store('session', { kind, username, uuid: '00000000-0000-0000-0000-000000000000', skin: null });
  const settings = { ramMb: 4096, fullscreen: false, autoConnect: true, closeOnLaunch: false, javaPath: '', theme: 'dark', serverUrl: '', discord: true, library: [], libraryHidden: [] };
  const textures = { skin: null, cape: null };
  let msaWait = null;
  const commands = {
    get_settings: () => stored('settings', settings),
    save_settings: ({ settings: s }) => store('settings', s),
    app_version: () => '0.1.4',
    log_frontend: () => null,
    open_url: () => null,
    get_catalog: () => catalog,
    restore_session: () => stored('session', null),
    login_offline: ({ username }) => session('offline', String(username).trim()),
    login_password: async ({ username, password }) => {
      await wait(600);
      if (password !== 'password') throw 'Wrong username or password';
      return session('password', String(username).trim());
    },
    msa_begin: () => ({ userCode: 'PREV1EW', verificationUri: 'https://example.com/devicelogin', expiresIn: 900, interval: 5 }),
    msa_finish: () => new Promise((resolve, reject) => {
      const steps = ['xbox', 'minecraft', 'profile', 'skin'];
      steps.forEach((step, i) => setTimeout(() => fire('msa:progress', step), 2500 + i * 700));
      msaWait = setTimeout(() => resolve(session('microsoft', 'Preview')), 2500 + steps.length * 700);
      commands.msa_cancel = () => { clearTimeout(msaWait); reject('cancelled'); return null; };
    }),
    msa_cancel: () => null,
    logout: () => store('session', null),
    list_installed: () => stored('installed', {}),
    packs_list: () => [],
    friends_state: () => ({ connected: false, friends: [], incoming: [], outgoing: [] }),
    update_status: () => ({ state: 'off' }),
    textures_mine: () => textures,
    textures_of: () => textures,
    default_skins: () => null,
  };
  globalThis.__launcherMock = { emit: fire };
  const invoke = async (cmd, args = {}) => {
    const command = commands[cmd];
    if (!command) throw `mock: unknown command ${cmd}`;
    return command(args);
  };
  return { invoke, listen };
};

const bridge = inShell
  ? { invoke: shell.core.invoke, listen: shell.event.listen }
  : previewBridge();

export const invoke = (cmd, args) => (args === undefined ? bridge.invoke(cmd) : bridge.invoke(cmd, args));
export const listen = (event, handler) => bridge.listen(event, handler);

const nothing = async () => {};
export const appWindow = inShell
  ? shell.appWindow
  : { show: nothing, minimize: nothing, close: nothing, preferDark: nothing, preferLight: nothing };
