// The Settings page: every setting with its control, the game folder (pick,
// move, switch, open), the detected Java and system, the server address with
// its connection test, the account, and About with the self-update status.
// The skin and cape editor sits in the Appearance panel.
import { invoke, listen } from '../api.js';
import { $, $$, el, gb, html, isolate } from '../dom.js';
import { brandFullName, icon } from '../icons.js';
import { avatarURL } from '../pixel.js';
import { settingsSaved, updateSettings } from '../prefs.js';
import { accountLabel, applyCatalog, state, subscribe } from '../state.js';
import { copyText, modal, toast } from '../ui.js';
import { checkForUpdate, restartToUpdate, update } from '../updates.js';
import { renderSkinEditor } from './skin-editor.js';

const RAM_MIN = 1024;
const RAM_STEP = 512;
const UNKNOWN_TOP = 16384;
const SAVED_MARK_MS = 1400;
const RELOAD_AFTER_MS = 900;
const GIB = 1024 ** 3;

// The slider's top: the machine's memory in whole GiB, within 4 to 32 GB.
export const sliderTop = (totalMb) => Math.min(32768, Math.max(4096, Math.floor(Number(totalMb) / 1024) * 1024));

const gbOfBytes = (bytes, decimals) => (Number(bytes) / GIB).toFixed(decimals);
const folderSize = (bytes) => gbOfBytes(bytes, Number(bytes) / GIB < 10 ? 1 : 0);

// A server address: http(s) and at least one character of a host.
export const serverAddressOk = (text) => text === '' || /^https?:\/\/[^/\s]/.test(text);

const UPDATE_ROWS = {
  off: () => ({ text: 'Builds from your server update themselves' }),
  idle: () => ({ text: 'Checking soon' }),
  checking: () => ({ text: 'Checking…' }),
  upToDate: () => ({ text: 'Up to date', action: 'Check now', run: checkForUpdate }),
  downloading: (s) => ({ text: `Downloading ${s.version ?? ''}… ${Math.round(s.percent ?? 0)}%` }),
  installing: (s) => ({ text: `Installing ${s.version ?? ''}…` }),
  ready: (s) => ({ text: `${s.version ?? ''} is ready: restart to use it`, action: 'Restart', run: restartToUpdate }),
  failed: (s) => ({ text: 'Couldn’t update', detail: s.message ?? '', action: 'Try again', run: checkForUpdate }),
};

// One form for the page's questions; anything but the action counts as no.
const confirmDialog = ({ title, text, action }) => new Promise((resolve) => {
  let answer = false;
  const body = el(html`
    <div class="dialog">
      <h2>${title}</h2>
      <p class="muted">${text}</p>
      <div class="dialog-actions">
        <button type="button" class="btn btn-ghost" data-close>Cancel</button>
        <button type="button" class="btn btn-primary" data-yes autofocus>${action}</button>
      </div>
    </div>`);
  const close = modal(body, { label: title, onClose: () => resolve(answer) });
  $('[data-yes]', body).addEventListener('click', () => {
    answer = true;
    close();
  });
});

const switchRow = (key, title, note) => html`
  <label class="set-row">
    <span class="set-text"><b>${title}</b><small>${note}</small></span>
    <input type="checkbox" class="switch" data-key="${key}">
  </label>`;

export const renderSettings = (signOut, setTheme) => {
  const catalog = state.catalog;
  const session = state.session;
  const fullName = brandFullName(catalog?.name);
  const root = el(html`
    <div class="page settings-page">
      <div class="page-head">
        <div><h1>Settings</h1><p>Changes are saved automatically.</p></div>
        <span class="saved-mark" aria-live="polite">${icon('check', 16)} Saved</span>
      </div>
      <div class="settings-cols">
        <div class="settings-col">
          <section class="panel">
            <h2>Game</h2>
            <div class="set-row set-stack">
              <span class="set-text"><b>Memory</b><small>RAM given to the game. 4–8 GB suits most modpacks.</small></span>
              <output class="ram-amount"></output>
              <input type="range" class="range ram-slider" min="${RAM_MIN}" step="${RAM_STEP}" aria-label="Memory">
              <div class="ram-scale"><span>1 GB</span><span>Recommended 4–8 GB</span><span class="ram-top"></span></div>
            </div>
            ${switchRow('fullscreen', 'Fullscreen', 'Start the game in fullscreen mode.')}
            ${switchRow('autoConnect', 'Join the server automatically', 'Connect as soon as the game has loaded.')}
          </section>
          <section class="panel">
            <h2>Java runtime</h2>
            <p class="muted">Managed automatically: each Minecraft version gets the Java build Mojang ships for it (Java 25 for 26.x). Set a path only to override it.</p>
            <div class="fact-card java-card"></div>
            <label class="field">
              <span class="field-label">Custom Java path (optional)</span>
              <span class="input"><input type="text" data-java placeholder="Use the managed runtime" spellcheck="false"></span>
            </label>
          </section>
          <section class="panel">
            <h2>Game folder</h2>
            <p class="muted">Minecraft versions, Java and every modpack with its worlds. Move it to another drive when it gets big.</p>
            <div class="fact-card folder-card"></div>
            <div class="folder-progress" hidden><div class="bar"><i></i></div></div>
            <div class="panel-actions">
              <button type="button" class="btn btn-soft sm" data-change><span class="btn-label">${icon('folder', 16)} Change…</span><span class="spinner"></span></button>
              <button type="button" class="btn btn-ghost sm" data-default hidden>Move back to the default place</button>
            </div>
          </section>
        </div>
        <div class="settings-col">
          <section class="panel">
            <h2>Appearance</h2>
            <div class="themes" role="radiogroup" aria-label="Theme">
              ${['dark', 'light'].map((t) => html`
                <button type="button" class="theme-choice" role="radio" data-theme-choice="${t}">
                  <span class="theme-preview theme-${t}"><i></i><i></i><i></i></span>
                  <span>${t === 'dark' ? 'Dark' : 'Light'}</span>
                </button>`)}
            </div>
            <div class="skin-host"></div>
          </section>
          <section class="panel">
            <h2>Launcher</h2>
            ${switchRow('closeOnLaunch', 'Hide when the game starts', 'Minimize the launcher once the game is running.')}
            ${catalog?.discord ? switchRow('discord', 'Show on Discord', 'While Discord is open, your profile shows what you’re playing.') : ''}
            <div class="set-row set-stack">
              <span class="set-text"><b>Server</b><small class="server-status"></small></span>
            </div>
            <label class="field">
              <span class="field-label">Server address (optional)</span>
              <span class="input"><input type="url" data-server placeholder="Use the built-in address" spellcheck="false"></span>
            </label>
          </section>
          <section class="panel">
            <h2>Account</h2>
            <div class="account-card">
              <img class="avatar avatar-lg" alt="" src="${avatarURL(session)}">
              <span class="set-text"><b>${isolate(session?.username ?? '')}</b><small>${accountLabel(session)}</small>
                <button type="button" class="uuid" data-uuid title="Copy">${session?.uuid ?? ''}</button></span>
              <button type="button" class="btn btn-ghost sm" data-signout>${icon('logout', 16)} Sign out</button>
            </div>
          </section>
          <section class="panel">
            <h2>About${fullName ? ` — ${fullName}` : ''}</h2>
            <dl class="about">
              <dt>Version</dt><dd>${state.version}</dd>
              <dt>Updates</dt><dd class="update-row"></dd>
              <dt>Built with</dt><dd>C++, GTK and WebKitGTK</dd>
              <dt>System</dt><dd class="system-row">…</dd>
            </dl>
          </section>
        </div>
      </div>
    </div>`);

  const slider = $('.ram-slider', root);
  const javaField = $('[data-java]', root);
  const serverField = $('[data-server]', root);
  const changeButton = $('[data-change]', root);
  const defaultButton = $('[data-default]', root);
  let top = UNKNOWN_TOP;
  let folder = null;
  let progress = null; // { done, total } of a move this page started
  let savedTimer = 0;
  let alive = true;
  const undo = [];

  // ---- controls ----

  const showRam = (mb) => {
    $('.ram-amount', root).textContent = gb(mb);
    slider.style.setProperty('--fill', `${((Number(slider.value) - RAM_MIN) / (top - RAM_MIN)) * 100}%`);
  };

  const showTheme = () => {
    const theme = document.documentElement.dataset.theme === 'light' ? 'light' : 'dark';
    for (const b of $$('[data-theme-choice]', root)) {
      const on = b.dataset.themeChoice === theme;
      b.classList.toggle('is-active', on);
      b.setAttribute('aria-checked', String(on));
    }
  };

  const fillControls = () => {
    const s = state.settings ?? {};
    slider.max = String(top);
    slider.value = String(Math.min(Number(s.ramMb) || RAM_MIN, top));
    $('.ram-top', root).textContent = gb(top, 0);
    showRam(Number(s.ramMb) || RAM_MIN);
    for (const box of $$('[data-key]', root)) box.checked = Boolean(s[box.dataset.key]);
    if (document.activeElement !== javaField) javaField.value = s.javaPath ?? '';
    if (document.activeElement !== serverField) serverField.value = s.serverUrl ?? '';
    showTheme();
  };

  const serverStatus = () => {
    const c = state.catalog;
    $('.server-status', root).textContent = c?.source === 'server' ? `Connected to ${c.base ?? ''}`
      : c?.source === 'cache' ? 'Can’t reach the server: showing the servers and news from your last visit.'
        : 'Not connected: showing the built-in servers.';
  };

  // ---- Java and system ----

  const javaCard = (info) => {
    const card = $('.java-card', root);
    if (info === undefined) {
      card.innerHTML = String(html`<div class="skeleton"></div><div class="skeleton short"></div>`);
      return;
    }
    const again = html`<button type="button" class="btn btn-ghost sm" data-detect>${icon('refresh', 16)} Detect again</button>`;
    const java = info?.java;
    card.innerHTML = String(java ? html`
      <div class="card-text"><b>Java ${isolate(java.version)}</b><small>${java.runtime ? isolate(java.runtime) : 'Java runtime'}</small><code>${isolate(java.path)}</code></div>${again}`
      : html`<div class="card-text"><b>No system Java found</b><small>That's fine: the launcher installs the Java each version needs.</small></div>${again}`);
  };

  let detections = 0;
  const detect = async () => {
    const mine = ++detections;
    javaCard(undefined);
    let info;
    try {
      info = await invoke('system_info');
    } catch {
      if (alive && mine === detections) toast({ title: 'Could not read system info', tone: 'error' });
      return;
    }
    if (!alive || mine !== detections) return;
    if (Number(info?.totalMemoryMb) > 0) top = sliderTop(info.totalMemoryMb);
    javaCard(info);
    $('.system-row', root).textContent = `${info?.os ?? ''} · ${info?.arch ?? ''}`;
    fillControls();
  };

  // ---- game folder ----

  const drawFolder = () => {
    const card = $('.folder-card', root);
    const bar = $('.folder-progress', root);
    const moving = progress !== null;
    changeButton.disabled = moving;
    defaultButton.disabled = moving;
    defaultButton.hidden = !folder || folder.isDefault;
    bar.hidden = !moving;
    if (moving) {
      const share = progress.total > 0 ? Math.round((progress.done / progress.total) * 100) : 0;
      $('i', bar).style.setProperty('--p', String(share / 100));
      bar.setAttribute('aria-valuenow', String(share));
    }
    if (!folder) {
      card.innerHTML = String(html`<div class="skeleton"></div><div class="skeleton short"></div>`);
      return;
    }
    const status = moving ? `Moving… ${gbOfBytes(progress.done, 1)} of ${gbOfBytes(progress.total, 1)} GB`
      : folder.missing ? 'Not found. Is its drive connected?'
        : folder.size === null || folder.size === undefined ? 'Adding up…'
          : `${folderSize(folder.size)} GB · ${folder.isDefault ? 'the default place' : 'moved here'}`;
    card.classList.toggle('is-missing', Boolean(folder.missing) && !moving);
    card.innerHTML = String(html`
      <div class="card-text"><b class="folder-status">${status}</b><small class="folder-path" title="${folder.path ?? ''}">${isolate(folder.display ?? folder.path)}</small></div>
      <button type="button" class="btn btn-ghost sm" data-open ${folder.missing ? 'disabled' : ''}>${icon('external', 16)} Open the game folder</button>`);
  };

  const readFolder = async () => {
    try {
      const info = await invoke('game_folder');
      if (!alive) return;
      folder = info;
      drawFolder();
    } catch (err) {
      if (alive) toast({ title: 'Couldn’t read the game folder', body: String(err), tone: 'error' });
    }
  };

  const relocate = async (cmd, args, announced) => {
    changeButton.classList.add('is-loading');
    const oldSize = folder?.size ?? null;
    progress = { done: 0, total: Number(oldSize) || 0 };
    drawFolder();
    try {
      const info = await invoke(cmd, args);
      folder = { ...info, size: info?.size ?? oldSize };
      toast({ title: announced, body: info?.display ?? '', tone: 'ok' });
    } catch (err) {
      toast({ title: 'The game folder didn’t move', body: String(err), tone: 'error', timeout: 8000 });
    }
    progress = null;
    if (!alive) return;
    changeButton.classList.remove('is-loading');
    drawFolder();
    readFolder();
  };

  const change = async () => {
    let picked;
    try {
      picked = await invoke('pick_game_folder');
    } catch (err) {
      toast({ title: 'Couldn’t open the folder picker', body: String(err), tone: 'error' });
      return;
    }
    if (!picked || !alive) return;
    if (picked.hasGame) {
      const yes = await confirmDialog({
        title: 'Use the game files there?',
        text: `${picked.path} already has game files. Hearthlode switches to them; the ones in ${folder?.display ?? 'the current folder'} stay where they are.`,
        action: 'Use them',
      });
      if (yes) relocate('use_game_folder', { path: picked.path }, 'Switched game folders');
      return;
    }
    const size = Number(folder?.size) > 0 ? ` (${gbOfBytes(folder.size, 1)} GB)` : '';
    const yes = await confirmDialog({
      title: 'Move the game files?',
      text: `Versions, Java and your modpacks with their worlds${size} move to ${picked.path}. To another drive they’re copied first, which can take a few minutes.`,
      action: 'Move',
    });
    if (yes) relocate('move_game_folder', { to: picked.path }, 'Game folder moved');
  };

  const moveBack = async () => {
    const yes = await confirmDialog({
      title: 'Move the game files back?',
      text: 'They go back to the launcher’s own folder on this computer.',
      action: 'Move back',
    });
    if (yes) relocate('move_game_folder', { to: null }, 'Game folder moved back');
  };

  // ---- server address ----

  const testServer = async () => {
    const address = serverField.value.trim().replace(/\/+$/, '');
    if (!serverAddressOk(address)) {
      toast({
        title: 'That isn’t a server address',
        body: 'Enter the full address with its https:// part, like https://play.example.com',
        tone: 'error',
      });
      return;
    }
    // A refused save is an unexpected failure: it surfaces as one and no test runs.
    state.settings = await invoke('save_settings', { settings: { ...state.settings, serverUrl: address } });
    const answer = await invoke('get_catalog');
    if (answer?.source === 'server') {
      toast({ title: 'Connected', body: answer.base ?? '', tone: 'ok' });
      setTimeout(() => location.reload(), RELOAD_AFTER_MS);
      return;
    }
    applyCatalog(answer);
    if (alive) serverStatus();
    toast({ title: 'Can’t reach that server', body: address || 'The built-in address isn’t answering.', tone: 'error' });
  };

  // ---- update row ----

  const drawUpdate = () => {
    const status = update.current ?? { state: 'off' };
    const row = (UPDATE_ROWS[status.state] ?? UPDATE_ROWS.off)(status);
    const cell = $('.update-row', root);
    cell.innerHTML = String(html`
      <span class="update-text"><span>${row.text}</span>${row.detail ? html`<small class="muted" title="${row.detail}">${isolate(row.detail)}</small>` : ''}</span>
      ${row.action ? html`<button type="button" class="btn btn-text" data-update>${row.action}</button>` : ''}`);
    const button = $('[data-update]', cell);
    if (button) button.addEventListener('click', () => row.run());
  };

  // ---- events ----

  root.addEventListener('input', (e) => {
    if (e.target === slider) {
      showRam(Number(slider.value));
      updateSettings({ ramMb: Number(slider.value) });
    }
  });
  root.addEventListener('change', (e) => {
    const target = e.target;
    if (target.matches?.('[data-key]')) updateSettings({ [target.dataset.key]: target.checked });
    else if (target === javaField) {
      updateSettings({ javaPath: javaField.value.trim() });
      // The probe reads settings.json, so it runs once the save has answered.
      settingsSaved().then(() => { if (alive) detect(); });
    } else if (target === serverField) testServer();
  });
  root.addEventListener('click', async (e) => {
    const button = e.target instanceof Element ? e.target.closest('button') : null;
    if (!button || button.disabled) return;
    if (button.matches('[data-detect]')) detect();
    else if (button === changeButton) change();
    else if (button === defaultButton) moveBack();
    else if (button.matches('[data-open]')) {
      invoke('open_game_folder').catch((err) => toast({ title: 'Couldn’t open it', body: String(err), tone: 'error' }));
    } else if (button.matches('[data-theme-choice]')) {
      const theme = button.dataset.themeChoice;
      if (theme === (document.documentElement.dataset.theme === 'light' ? 'light' : 'dark')) return;
      const r = button.getBoundingClientRect();
      await setTheme(theme, { x: r.left + r.width / 2, y: r.top + r.height / 2 });
    } else if (button.matches('[data-uuid]')) {
      if (await copyText(session?.uuid ?? '')) toast({ title: 'UUID copied', tone: 'ok' });
    } else if (button.matches('[data-signout]')) signOut();
  });

  const skins = renderSkinEditor();
  $('.skin-host', root).append(skins.el);

  fillControls();
  serverStatus();
  drawFolder();
  drawUpdate();

  return {
    el: root,
    async mounted() {
      skins.mounted();
      undo.push(subscribe('update', drawUpdate));
      undo.push(subscribe('theme', showTheme));
      undo.push(subscribe('settings:saved', () => {
        const mark = $('.saved-mark', root);
        mark.classList.add('is-on');
        clearTimeout(savedTimer);
        savedTimer = setTimeout(() => mark.classList.remove('is-on'), SAVED_MARK_MS);
      }));
      const unlisten = listen('folder:moving', ({ payload }) => {
        if (!alive || progress === null) return;
        progress = { done: Number(payload?.done) || 0, total: Number(payload?.total) || 0 };
        drawFolder();
      });
      undo.push(() => { unlisten.then((u) => u()); });
      readFolder();
      detect();
    },
    destroy() {
      alive = false;
      clearTimeout(savedTimer);
      for (const u of undo.splice(0)) u();
      skins.destroy();
    },
  };
};
