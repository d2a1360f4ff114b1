// The sign-in screen: a live scene with the brand and a short pitch on the
// left, and a card with the sign-in methods the catalog allows on the right.
import { invoke, listen } from '../api.js';
import { $, $$, el, fmt, frame, html, isolate, setHTML } from '../dom.js';
import { mountLiveScene } from '../art.js';
import { brandMark, brandText, icon } from '../icons.js';
import { headURL } from '../pixel.js';
import { state } from '../state.js';
import { copyText, movePill, toast } from '../ui.js';
import { windowControls } from './chrome.js';

const TAB_KEY = 'launcher:signInTab';
const MSA_STEPS = {
  xbox: 'Signing in to Xbox Live…',
  minecraft: 'Logging in to Minecraft…',
  profile: 'Loading your profile…',
  skin: 'Almost there…',
};
const FINISH_DELAY_MS = 380;

const storedTab = () => {
  try { return localStorage.getItem(TAB_KEY); } catch { return null; }
};
const storeTab = (tab) => {
  try { localStorage.setItem(TAB_KEY, tab); } catch { /* the choice is only a convenience */ }
};

export const signInFlags = (auth = {}) => {
  const account = Boolean(auth.password || auth.microsoft);
  const offline = Boolean(auth.offline) || !account;
  const both = account && offline;
  let first = 'account';
  if (!account) first = 'offline';
  else if (both && storedTab() === 'offline') first = 'offline';
  return { account, offline, both, first };
};

const microsoftMark = (size = 18) => html`
  <svg class="ms-mark" width="${size}" height="${size}" viewBox="0 0 22 22" aria-hidden="true">
    <rect x="0" y="0" width="10" height="10" fill="#f25022"/><rect x="12" y="0" width="10" height="10" fill="#7fba00"/>
    <rect x="0" y="12" width="10" height="10" fill="#00a4ef"/><rect x="12" y="12" width="10" height="10" fill="#ffb900"/>
  </svg>`;

const spinner = html`<span class="spinner" aria-hidden="true"></span>`;

// `carried` is what an earlier sign-in view held (its `carry()`), so a view
// rebuilt for a new catalog keeps what the player was typing.
export const renderLogin = ({ onSignedIn, carried = null }) => {
  const catalog = state.catalog ?? {};
  const auth = catalog.auth ?? {};
  const name = catalog.name || 'Launcher';
  const flags = signInFlags(auth);
  const profiles = state.profiles ?? [];
  const online = profiles.reduce((sum, p) => sum + (Number(p.playersOnline) || 0), 0);
  const links = Array.isArray(catalog.links) ? catalog.links : [];
  const intro = (tab) => (tab === 'offline'
    ? 'Pick a name to play offline.'
    : auth.password ? html`Sign in with your ${isolate(name)} account.` : 'Sign in with the Microsoft account you play Minecraft with.');

  const accountPane = flags.account ? html`
    <form class="pane pane-account" data-pane="account" novalidate>
      ${auth.password ? html`
        <label class="field reveal" style="--i:5">
          <span class="field-label">Username</span>
          <span class="input">${icon('user', 18)}<input name="username" type="text" placeholder="Steve" maxlength="16"
            spellcheck="false" autocomplete="username" autocapitalize="off"></span>
        </label>
        <label class="field reveal" style="--i:6">
          <span class="field-label">Password</span>
          <span class="input">${icon('lock', 18)}<input name="password" type="password" autocomplete="current-password">
            <button class="input-btn" type="button" data-reveal aria-label="Show password" title="Show password">${icon('eye', 18)}</button></span>
        </label>
        <button class="btn btn-primary btn-lg reveal" style="--i:7" type="submit" data-submit>
          <span class="btn-label">Sign in</span>${spinner}</button>` : ''}
      ${auth.password && auth.microsoft ? html`<div class="divider reveal" style="--i:8"><span>or</span></div>` : ''}
      ${auth.microsoft ? html`
        <button class="btn ${auth.password ? 'btn-ghost' : 'btn-primary'} btn-lg reveal" style="--i:8" type="button" data-msa>
          <span class="btn-label">${microsoftMark()} Sign in with Microsoft</span>${spinner}</button>` : ''}
    </form>` : '';

  const offlinePane = flags.offline ? html`
    <form class="pane pane-offline" data-pane="offline" novalidate>
      <label class="field reveal" style="--i:5">
        <span class="field-label">Player name</span>
        <span class="input">${icon('user', 18)}<input name="player" type="text" placeholder="Steve" maxlength="16"
          spellcheck="false" autocomplete="off" autocapitalize="off"></span>
      </label>
      <button class="btn btn-primary btn-lg reveal" style="--i:6" type="submit" data-offline>
        <span class="btn-label">${icon('gamepad', 18)} Play offline</span>${spinner}</button>
      <p class="note reveal" style="--i:8">Offline mode: singleplayer and offline-mode servers only.</p>
    </form>` : '';

  const view = el(html`
    <div class="view login-view">
      <div class="login-scene" aria-hidden="true"></div>
      <div class="login-shade" aria-hidden="true"></div>
      <section class="login-copy" data-drag-region>
        <div class="login-brand reveal" style="--i:0">${brandMark(30)}${brandText(name)}</div>
        <div class="login-pitch">
          ${online > 0 ? html`<p class="eyebrow reveal" style="--i:1"><span class="live-dot"></span>${fmt(online)} players online now</p>` : ''}
          <h1 class="reveal" style="--i:2">Your worlds,<br>one click away.</h1>
          <p class="pitch reveal" style="--i:3">${profiles.length} servers, one account. Updates download in the background, so you can jump straight in.</p>
          <div class="login-faces reveal" style="--i:4">
            <span class="faces">${profiles.slice(0, 4).map((p) => html`<img class="face" alt="" src="${headURL(`${p.id}-player`)}">`)}</span>
            <span>Your friends are waiting</span>
          </div>
        </div>
      </section>
      <aside class="login-card" data-drag-region data-toasts-clear>
        <div class="login-wc">${windowControls()}</div>
        <div class="card-main">
          <h2 class="reveal" style="--i:2">Welcome back</h2>
          <p class="intro reveal" style="--i:3">${intro(flags.first)}</p>
          ${flags.both ? html`
            <div class="chips login-tabs reveal" style="--i:4" role="tablist" aria-label="How to sign in">
              <span class="chips-pill"></span>
              <button class="chip-tab" type="button" role="tab" data-tab="account">Account</button>
              <button class="chip-tab" type="button" role="tab" data-tab="offline">Offline</button>
            </div>` : ''}
          <div class="panes">${accountPane}${offlinePane}</div>
          <label class="remember reveal" style="--i:9"><input class="check" type="checkbox" name="remember" checked> Remember me</label>
        </div>
        <div class="msa-card" hidden></div>
        <footer class="login-foot">
          ${links.map((link, i) => html`<button class="btn-text" type="button" data-link="${i}">${isolate(link.label)}</button><span class="sep">·</span>`)}
          <span class="version">v${state.version}</span>
        </footer>
      </aside>
    </div>`);

  const card = $('.login-card', view);
  const main = $('.card-main', view);
  const msaCard = $('.msa-card', view);
  const remember = () => $('[name=remember]', view).checked;
  const offered = (t) => (t === 'account' ? flags.account : t === 'offline' ? flags.offline : false);
  let tab = offered(carried?.tab) ? carried.tab : flags.first;
  let busy = false;
  let pending = null; // the device code being waited on
  let unlistenProgress = null;

  const scene = mountLiveScene($('.login-scene', view), { kind: 'aurora', hue: 165, seed: 3 });

  const dropProgress = () => {
    unlistenProgress?.();
    unlistenProgress = null;
  };

  const shake = (field) => {
    card.classList.remove('shake');
    void card.offsetWidth; // restarts the animation
    card.classList.add('shake');
    if (field) {
      field.focus();
      field.select?.();
    }
  };

  const setLoading = (button, on) => { button?.classList.toggle('is-loading', on); };

  const firstField = (paneName) => $(`[data-pane="${paneName}"] input`, view) ?? $(`[data-pane="${paneName}"] [data-msa]`, view);

  const showTab = (next, fromClick = false) => {
    if (next === tab && fromClick) return;
    tab = next;
    for (const pane of $$('.pane', view)) {
      const off = pane.dataset.pane !== tab;
      pane.classList.toggle('is-off', off);
      pane.inert = off;
    }
    setHTML($('.intro', view), html`${intro(tab)}`);
    const tabs = $('.login-tabs', view);
    if (tabs) frame().then(() => movePill(tabs, $(`[data-tab="${tab}"]`, tabs)));
    if (flags.both) storeTab(tab);
    if (fromClick) firstField(tab)?.focus();
  };

  const finish = async (session) => {
    busy = true;
    view.classList.add('is-busy');
    await new Promise((resolve) => setTimeout(resolve, FINISH_DELAY_MS));
    onSignedIn(session);
  };

  // A sign-in that went ahead while an earlier remembered one stayed on disk
  // answers with a sentence saying so, as a sign-out does: the player is
  // signed in all the same, as the native side tells when asked.
  const signedInAnyway = async (err) => {
    const session = await invoke('restore_session').catch(() => null);
    if (!session) return false;
    toast({ title: 'Signed in', body: String(err), tone: 'warn', timeout: 10000 });
    await finish(session);
    return true;
  };

  // ---- password ----
  const signInPassword = async () => {
    if (busy || !auth.password) return;
    const user = $('[name=username]', view);
    const password = $('[name=password]', view);
    if (!user.value.trim()) return shake(user);
    if (!password.value) return shake(password);
    busy = true;
    const button = $('[data-submit]', view);
    setLoading(button, true);
    try {
      const session = await invoke('login_password', { username: user.value, password: password.value, remember: remember() });
      await finish(session);
    } catch (err) {
      if (await signedInAnyway(err)) return;
      busy = false;
      setLoading(button, false);
      const sentence = String(err);
      const aboutPassword = /password/i.test(sentence);
      shake(aboutPassword ? password : user);
      toast({ title: aboutPassword ? 'Couldn’t sign in' : 'Sign-in unavailable', body: sentence, tone: 'error', timeout: 6000 });
    }
  };

  // ---- offline ----
  const signInOffline = async () => {
    if (busy) return;
    const field = $('[name=player]', view);
    try {
      const session = await invoke('login_offline', { username: field.value, remember: remember() });
      await finish(session);
    } catch (err) {
      if (await signedInAnyway(err)) return;
      shake(field);
      toast({ title: 'Pick a player name', body: String(err), tone: 'error' });
    }
  };

  // ---- Microsoft ----
  const backToForm = () => {
    dropProgress();
    pending = null;
    busy = false;
    setLoading($('[data-msa]', view), false);
    msaCard.hidden = true;
    msaCard.replaceChildren();
    main.hidden = false;
  };

  const showMsaCard = (content) => {
    msaCard.replaceChildren(content);
    [...content.children].forEach((child, i) => child.style.setProperty('--k', String(Math.min(i, 4))));
    main.hidden = true;
    msaCard.hidden = false;
  };

  const codeCard = (code) => {
    const address = String(code.verificationUri ?? '').replace(/^https?:\/\//, '');
    return el(html`
      <div class="msa-body">
        <h2 class="msa-head">${microsoftMark(22)} Sign in with Microsoft</h2>
        <p class="msa-text">Open <b>${isolate(address)}</b> in your browser and enter this code:</p>
        <button class="code-btn" type="button" data-copy aria-label="Copy code"><span class="code">${code.userCode}</span>${icon('copy', 20)}</button>
        <button class="btn btn-primary btn-lg" type="button" data-open>${icon('external', 18)} Copy code and open browser</button>
        <p class="msa-status"><span class="spinner-ink"></span><span data-status>Waiting for you to sign in…</span></p>
        <button class="btn-text" type="button" data-cancel>Cancel</button>
      </div>`);
  };

  const errorCard = (sentence) => el(html`
    <div class="msa-body">
      <h2 class="msa-head">${microsoftMark(22)} Sign-in didn’t work</h2>
      <p class="msa-error">${isolate(sentence)}</p>
      <button class="btn btn-primary btn-lg" type="button" data-retry>Try again</button>
      <button class="btn-text" type="button" data-back>Back</button>
    </div>`);

  const signInMicrosoft = async () => {
    if (busy) return;
    busy = true;
    setLoading($('[data-msa]', view), true);
    let code;
    try {
      code = await invoke('msa_begin');
    } catch (err) {
      setLoading($('[data-msa]', view), false);
      busy = false;
      toast({ title: 'Microsoft sign-in unavailable', body: String(err), tone: 'error', timeout: 9000 });
      return;
    }
    pending = code;
    showMsaCard(codeCard(code));
    const unlisten = await listen('msa:progress', ({ payload }) => {
      const text = MSA_STEPS[payload];
      const status = $('[data-status]', msaCard);
      if (text && status) status.textContent = text;
    });
    if (pending !== code) {
      unlisten();
      return;
    }
    unlistenProgress = unlisten;
    try {
      const session = await invoke('msa_finish', { remember: remember() });
      dropProgress();
      const status = $('[data-status]', msaCard);
      if (status) setHTML(status, html`Welcome, ${isolate(session?.username ?? '')}!`);
      await finish(session);
    } catch (err) {
      dropProgress();
      const sentence = String(err);
      if (sentence === 'cancelled') {
        backToForm();
        return;
      }
      if (await signedInAnyway(err)) return;
      busy = false;
      setLoading($('[data-msa]', view), false);
      showMsaCard(errorCard(sentence));
    }
  };

  msaCard.addEventListener('click', async (e) => {
    const target = e.target instanceof Element ? e.target.closest('button') : null;
    if (!target) return;
    if (target.matches('[data-copy]') && pending) {
      if (await copyText(pending.userCode)) toast({ title: 'Code copied', tone: 'ok' });
    } else if (target.matches('[data-open]') && pending) {
      await copyText(pending.userCode);
      invoke('open_url', { url: pending.verificationUri })
        .catch((err) => toast({ title: 'Couldn’t open the browser', body: String(err), tone: 'error' }));
    } else if (target.matches('[data-cancel]')) {
      invoke('msa_cancel').catch(() => {});
    } else if (target.matches('[data-retry]')) {
      backToForm();
      signInMicrosoft();
    } else if (target.matches('[data-back]')) {
      backToForm();
    }
  });

  // ---- wiring ----
  view.addEventListener('submit', (e) => {
    e.preventDefault();
    if (e.target.dataset.pane === 'account') signInPassword();
    else signInOffline();
  });
  $('[data-msa]', view)?.addEventListener('click', signInMicrosoft);
  $('[data-reveal]', view)?.addEventListener('click', (e) => {
    const button = e.currentTarget;
    const field = $('[name=password]', view);
    const show = field.type === 'password';
    field.type = show ? 'text' : 'password';
    button.setAttribute('aria-label', show ? 'Hide password' : 'Show password');
    button.title = button.getAttribute('aria-label');
    button.innerHTML = String(icon(show ? 'eyeOff' : 'eye', 18));
    field.focus();
  });
  for (const chip of $$('[data-tab]', view)) chip.addEventListener('click', () => showTab(chip.dataset.tab, true));
  for (const button of $$('[data-link]', view)) {
    button.addEventListener('click', () => {
      invoke('open_url', { url: links[Number(button.dataset.link)].url })
        .catch((err) => toast({ title: 'Couldn’t open the link', body: String(err), tone: 'error' }));
    });
  }
  const fields = () => $$('.pane input[name], [name=remember]', view);
  if (carried) {
    for (const field of fields()) {
      if (field.type === 'checkbox') field.checked = carried.remember ?? field.checked;
      else if (typeof carried.values?.[field.name] === 'string') field.value = carried.values[field.name];
    }
  }
  showTab(tab);

  // The field the player was typing in keeps the focus and the caret.
  const focusCarried = () => {
    const field = carried?.focus ? $(`.pane input[name="${carried.focus.name}"]`, view) : null;
    if (!field || field.closest('.pane').inert) return false;
    field.focus();
    try { field.setSelectionRange(carried.focus.start, carried.focus.end); } catch { /* not a text field */ }
    return true;
  };

  return {
    el: view,
    focus: () => focusCarried() || firstField(tab)?.focus(),
    carries: () => Boolean(carried?.focus),
    carry() {
      const active = document.activeElement;
      const focused = active instanceof HTMLInputElement && active.name && view.contains(active) && active.type !== 'checkbox';
      return {
        tab,
        remember: remember(),
        values: Object.fromEntries(fields().filter((f) => f.type !== 'checkbox').map((f) => [f.name, f.value])),
        focus: focused ? { name: active.name, start: active.selectionStart, end: active.selectionEnd } : null,
      };
    },
    destroy() {
      scene.destroy();
      dropProgress();
    },
  };
};
