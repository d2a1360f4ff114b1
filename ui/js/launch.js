// The launch controller of the pages: one record of the launch being prepared
// and the game that runs, every Play button drawn from it, and the launch
// events turned into toasts and dialogs.
import { invoke, listen } from './api.js';
import { $, $$, el, html, isolate } from './dom.js';
import { icon } from './icons.js';
import { addToLibrary } from './prefs.js';
import { emit, profileById, state } from './state.js';
import { modal, toast } from './ui.js';

const DONE_MS = 2200;
const ARM_MS = 3000;
const TOAST_LINE_MAX = 140;

export const launch = { active: null, running: null, done: null };

const STAGES = {
  check: ['Preparing', 'Preparing'],
  download: ['Downloading', 'Downloading game files'],
  start: ['Starting', 'Starting Minecraft'],
};
const stageOf = (stage) => STAGES[stage] ?? STAGES.check;
export const stageLabel = (progress) => stageOf(progress?.stage)[1];

// ---- Play buttons ----

const MODES = {
  busy: { ic: 'x', label: 'Cancel launch' },
  done: { ic: 'check', label: 'Play' },
  running: { ic: 'stop', label: 'Stop Minecraft' },
  blocked: { ic: 'play', label: 'Play', disabled: true },
  ready: { ic: 'play', label: 'Play' },
  install: { ic: 'download', label: 'Install and play' },
};

export const modeOf = (id) => {
  if (launch.active?.profileId === id) return 'busy';
  if (launch.running?.profileId === id) return launch.done === id ? 'done' : 'running';
  if (launch.active || launch.running) return 'blocked';
  if (Object.hasOwn(state.installed ?? {}, id)) return 'ready';
  return 'install';
};

const textOf = (mode, button) => {
  if (mode === 'busy') return `${stageOf(launch.active.stage)[0]} ${Math.floor(Number(launch.active.percent) || 0)}%`;
  if (mode === 'done') return 'Launched';
  if (mode === 'running') return button.dataset.confirm ? 'Stop?' : 'Playing';
  if (mode === 'install') return 'Install';
  return 'Play';
};

const fillOf = (mode) => {
  if (mode === 'busy') return Math.min(1, Math.max(0, (Number(launch.active.percent) || 0) / 100));
  return mode === 'running' || mode === 'done' ? 1 : 0;
};

export const playButton = (profile, size = 'md') => html`
  <button class="play-btn ${size === 'sm' ? 'play-sm' : 'play-md'}" type="button" data-play="${profile.id}" aria-label="Play">
    <span class="play-fill"></span>
    <span class="play-content"><span class="play-ic">${icon('play', size === 'sm' ? 14 : 16)}</span><span class="play-txt">Play</span></span>
  </button>`;

const syncButton = (button) => {
  const id = button.dataset.play;
  const mode = modeOf(id);
  if (mode !== 'running' && button.dataset.confirm) delete button.dataset.confirm;
  if (button.dataset.state !== mode) {
    const m = MODES[mode];
    button.dataset.state = mode;
    for (const name of Object.keys(MODES)) button.classList.toggle(`is-${name}`, name === mode);
    $('.play-ic', button).innerHTML = String(icon(m.ic, button.classList.contains('play-sm') ? 14 : 16));
    button.disabled = Boolean(m.disabled);
    button.setAttribute('aria-label', m.label);
  }
  const txt = $('.play-txt', button);
  const text = textOf(mode, button);
  if (txt.textContent !== text) txt.textContent = text;
  button.classList.toggle('is-armed', mode === 'running' && Boolean(button.dataset.confirm));
  button.style.setProperty('--p', String(Math.round(fillOf(mode) * 1000) / 1000));
};

export const syncPlayButtons = (root = document) => {
  for (const button of $$('[data-play]', root)) syncButton(button);
};

const changed = () => {
  syncPlayButtons();
  emit('launch', launch);
};

// ---- failures and the crash dialog ----

// A game's log tail is read from its end, where the error is: the block opens
// scrolled down to its last line.
// A log block scrolls, so it takes the focus: a keyboard player reaches it
// with Tab and reads up from the end with the arrows and Page Up.
const logBlock = (text, label) => html`<pre class="log-tail" tabindex="0" aria-label="${label}">${text}</pre>`;

const showEnd = (dialog) => {
  const tail = $('.log-tail', dialog);
  if (tail) tail.scrollTop = tail.scrollHeight;
};

export const showFailure = (title, message) => {
  const text = String(message);
  const at = text.indexOf('\n');
  const first = at < 0 ? text : text.slice(0, at);
  const rest = at < 0 ? '' : text.slice(at + 1);
  if (at < 0 && first.length < TOAST_LINE_MAX) {
    toast({ title, body: first, tone: 'error', timeout: 7000 });
    return;
  }
  const node = el(html`
    <div class="dialog launch-failure">
      <h2>${title}</h2>
      <p class="muted">${isolate(first)}</p>
      ${rest ? logBlock(rest, 'Details') : ''}
      <div class="dialog-actions"><button class="btn btn-primary" type="button" data-close autofocus>OK</button></div>
    </div>`);
  modal(node, { label: title });
  showEnd(node);
};

export const openFolder = (profileId) => invoke('open_profile_folder', { profileId })
  .catch((err) => toast({ title: 'Couldn’t open the folder', body: String(err), tone: 'error' }));

const crashDialog = ({ profileId, code, logTail }) => {
  const lines = Array.isArray(logTail) ? logTail : [];
  const node = el(html`
    <div class="dialog crash-dialog">
      <h2>Minecraft crashed</h2>
      <p class="muted">The game exited with code ${code ?? 'unknown'}. The end of its log:</p>
      ${logBlock(lines.length ? lines.join('\n') : 'No output.', 'The end of the game’s log')}
      <div class="dialog-actions">
        <button class="btn btn-ghost" type="button" data-open-folder>${icon('folder', 16)} Open game folder</button>
        <button class="btn btn-primary" type="button" data-close autofocus>Close</button>
      </div>
    </div>`);
  $('[data-open-folder]', node).addEventListener('click', () => openFolder(profileId));
  modal(node, { label: 'Minecraft crashed' });
  showEnd(node);
};

// ---- starting, cancelling, stopping ----

export const cancel = () => invoke('cancel_launch').catch(() => {});
export const stopGame = () => invoke('stop_game').catch(() => {});

// Each Play button lapses 3 s after its own arming: a profile can have two
// buttons on one page, and arming one must not keep the other armed.
const armTimers = new WeakMap();
let doneTimer = 0;

export const play = async (profileId, button) => {
  if (launch.active?.profileId === profileId) {
    cancel();
    return;
  }
  if (launch.running?.profileId === profileId) {
    if (!button || button.dataset.confirm) {
      stopGame();
      return;
    }
    button.dataset.confirm = '1';
    syncButton(button);
    clearTimeout(armTimers.get(button));
    armTimers.set(button, setTimeout(() => {
      armTimers.delete(button);
      delete button.dataset.confirm;
      syncButton(button);
    }, ARM_MS));
    return;
  }
  if (launch.active || launch.running) {
    toast({ title: 'Minecraft is already running', body: 'Close it before starting another profile.', tone: 'warn' });
    return;
  }
  launch.done = null;
  launch.active = { profileId, stage: 'check', percent: 0, downloadedMb: 0, totalMb: 0, speedMbps: 0, detail: 'Preparing' };
  changed();
  try {
    await invoke('launch_profile', { profileId });
  } catch (err) {
    launch.active = null;
    changed();
    showFailure('Couldn’t start Minecraft', err);
  }
};

const nameOf = (id) => profileById(id)?.name ?? '';

export const initLaunch = async () => {
  await listen('launch:progress', ({ payload }) => {
    launch.active = payload;
    changed();
  });
  await listen('launch:done', async ({ payload }) => {
    const id = payload?.profileId;
    launch.active = null;
    launch.running = { profileId: id, since: Date.now() };
    launch.done = id;
    // The new state goes out before the installed map is asked for, so a
    // failing list_installed cannot leave every Play button busy.
    clearTimeout(doneTimer);
    doneTimer = setTimeout(() => {
      launch.done = null;
      changed();
    }, DONE_MS);
    changed();
    state.installed = (await invoke('list_installed')) ?? {};
    addToLibrary(id);
    const p = profileById(id);
    toast({ title: 'Minecraft is running', body: p ? html`${isolate(p.name)} · ${p.loader} ${p.gameVersion}` : '', tone: 'ok' });
    changed();
  });
  await listen('launch:failed', ({ payload }) => {
    launch.active = null;
    changed();
    showFailure('Couldn’t start Minecraft', payload?.error ?? '');
  });
  await listen('launch:cancelled', ({ payload }) => {
    launch.active = null;
    changed();
    toast({ title: 'Launch cancelled', body: nameOf(payload?.profileId) });
  });
  await listen('game:exited', ({ payload }) => {
    launch.running = null;
    changed();
    if (payload?.crashed) crashDialog(payload ?? {});
    else toast({ title: 'Minecraft closed', body: nameOf(payload?.profileId) });
  });
};
