// The launcher's own update as the pages show it: a progress card while an
// update downloads or installs, a notice once it is ready, and a toast when
// one that was under way fails. Settings reads the record and asks for checks.
import { invoke, listen } from './api.js';
import { $, el, html, isolate, removeAfter, setHTML } from './dom.js';
import { icon } from './icons.js';
import { emit, state } from './state.js';
import { notice, toast, toastHost } from './ui.js';

export const update = { current: { state: 'off' } };

let card = null;
const noticed = new Set();

const appName = () => isolate(state.catalog?.name || 'Hearthlode');
const mb = (bytes) => (Number(bytes) / 1048576).toFixed(1);

export const restartToUpdate = () => invoke('update_restart')
  .catch((err) => toast({ title: 'Can’t restart yet', body: String(err), tone: 'error' }));

const drawCard = (status) => {
  const installing = status.state === 'installing';
  const known = Number(status.total) > 0;
  if (!card) {
    card = el(html`
      <div class="toast update-card" role="status" data-stays>
        <span class="toast-ic">${icon('download', 16)}</span>
        <div class="toast-text">
          <b class="toast-title"></b>
          <div class="update-bar"><i></i></div>
          <p class="toast-body update-detail"></p>
        </div>
      </div>`);
    toastHost().append(card);
  }
  setHTML($('.toast-title', card), html`${installing ? 'Installing' : 'Downloading'} ${appName()}${status.version ? ` ${status.version}` : ''}`);
  const bar = $('.update-bar', card);
  bar.classList.toggle('is-unknown', !installing && !known);
  const percent = installing ? 100 : Math.min(100, Math.max(0, Number(status.percent) || 0));
  bar.style.setProperty('--p', String(percent / 100));
  bar.setAttribute('aria-valuenow', String(Math.round(percent)));
  let detail = 'Almost there…';
  if (!installing) detail = known ? `${mb(status.downloaded)} of ${mb(status.total)} MB` : `${mb(status.downloaded)} MB`;
  $('.update-detail', card).textContent = detail;
};

const closeCard = () => {
  if (!card) return false;
  card.classList.add('out');
  removeAfter(card, 300);
  card = null;
  return true;
};

const readyNotice = (status) => {
  if (noticed.has(status.version)) return;
  noticed.add(status.version);
  notice({
    title: html`${appName()} ${status.version} is ready`,
    body: state.platform === 'windows'
      ? 'Restart the launcher to update. It takes a few seconds.'
      : 'Restart the launcher to use it, or it starts next time you open it.',
    ic: 'refresh',
    actions: [{ label: 'Restart now', primary: true, run: restartToUpdate }, { label: 'Later' }],
  });
};

const follow = (status) => {
  update.current = status ?? { state: 'off' };
  const s = update.current.state;
  if (s === 'downloading' || s === 'installing') {
    drawCard(update.current);
  } else {
    const wasShowing = closeCard();
    if (s === 'ready') readyNotice(update.current);
    else if (s === 'failed' && wasShowing) {
      toast({ title: 'The update didn’t install', body: update.current.message ?? '', tone: 'error', timeout: 8000 });
    }
  }
  emit('update', update.current);
};

// The check answers with the status it starts in; the rest comes as events.
export const checkForUpdate = () => invoke('update_check')
  .then((status) => { if (status?.state) follow(status); })
  .catch(() => {});

export const initUpdates = async () => {
  const first = await invoke('update_status').catch(() => ({ state: 'off' }));
  update.current = first ?? { state: 'off' };
  if (['downloading', 'installing', 'ready'].includes(update.current.state)) follow(update.current);
  await listen('update:status', ({ payload }) => follow(payload));
};
