// The main screen: the sidebar with the navigation, the top bar with search,
// notifications, downloads and the account menu, and the page host in which
// one page at a time is shown.
import { invoke } from '../api.js';
import { $, $$, echoed, el, fmt, html, isolate, on, raw, removeAfter } from '../dom.js';
import { artAttrs, autoPaint, releaseArt } from '../art.js';
import { statusOf } from '../friends.js';
import { brandMark, brandText, icon } from '../icons.js';
import { keepFocus } from '../focus.js';
import { keyOf } from '../keys.js';
import { cancel, launch, stageLabel, stopGame, syncPlayButtons } from '../launch.js';
import { avatarURL } from '../pixel.js';
import { accountLabel, artFor, profileById, state, subscribe } from '../state.js';
import { closePopover, copyText, keyboardHeld, popover, toast } from '../ui.js';
import { windowControls } from './chrome.js';
import { openFriends } from './friends.js';
import { openHelp } from './help.js';
import { renderHome } from './home.js';
import { renderLibrary } from './library.js';
import { renderNews } from './news.js';
import { renderSettings } from './settings.js';

const NAV = [
  { id: 'home', label: 'Servers', ic: 'store' },
  { id: 'library', label: 'Library', ic: 'library' },
  { id: 'news', label: 'News', ic: 'news' },
  { id: 'friends', label: 'Friends', ic: 'users' },
];
const SETTINGS = { id: 'settings', label: 'Settings', ic: 'settings' };
const SEARCHABLE_PAGES = [NAV[1], NAV[2], NAV[3], SETTINGS];
const PAGES = {
  home: renderHome,
  library: renderLibrary,
  news: renderNews,
  settings: ({ signOut, setTheme }) => renderSettings(signOut, setTheme),
};
const KEY_ROUTES = { 1: 'home', 2: 'library', 3: 'news', 4: 'settings', ',': 'settings' };

const SEEN_KEY = 'launcher:newsSeen';
const RING = 2 * Math.PI * 17;
const INDICATOR_H = 22;
const MAX_HITS = 6;
const SEARCH_PAUSE_MS = 180;

const seenId = () => {
  try {
    const n = parseInt(localStorage.getItem(SEEN_KEY) ?? '', 10);
    return Number.isFinite(n) ? n : 0;
  } catch {
    return 0;
  }
};
const storeSeen = (id) => {
  try { localStorage.setItem(SEEN_KEY, String(id)); } catch { /* only the bell's mark */ }
};

const navItem = ({ id, label, ic }, i) => html`
  <button class="nav-item reveal-x" style="--i:${i}" type="button" data-nav="${id}">
    <span class="nav-ic">${icon(ic, 18)}</span><span class="nav-label">${label}</span>
    ${id === 'friends' ? html`<span class="nav-count" hidden></span>` : ''}
  </button>`;

// What a profile hit shows under its name.
const hitDetail = (p) => (p.playerPack ? p.tagline ?? '' : `${fmt(p.playersOnline)} online`);

export const searchProfiles = (query) => {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  const text = (p) => [p.name, p.loader, p.gameVersion, p.category, p.ownerName ?? '', ...(p.tags ?? [])].join(' ').toLowerCase();
  const profiles = [...state.profiles, ...state.packs].filter((p) => text(p).includes(q)).map((p) => ({ kind: 'profile', p }));
  const pages = SEARCHABLE_PAGES.filter((pg) => pg.label.toLowerCase().includes(q)).map((pg) => ({ kind: 'page', pg }));
  return [...profiles, ...pages].slice(0, MAX_HITS);
};

export const renderShell = ({ onSignOut, setTheme }) => {
  const session = state.session;
  const mod = state.platform === 'mac' ? '⌘K' : 'Ctrl K';
  const view = el(html`
    <div class="view shell-view">
      <aside class="sidebar">
        <div class="side-top" data-drag-region></div>
        <div class="brand reveal-x" style="--i:0" data-drag-region>${brandMark(30)}<span class="brand-word">${brandText(state.catalog?.name ?? '')}</span></div>
        <span class="nav-indicator" hidden></span>
        <nav class="nav" aria-label="Main">
          ${NAV.map((n, i) => navItem(n, i + 1))}
        </nav>
        <div class="side-grow" data-drag-region></div>
        <div class="nav nav-2">
          ${navItem(SETTINGS, 5)}
          <button class="nav-item reveal-x" style="--i:6" type="button" data-help>
            <span class="nav-ic">${icon('help', 18)}</span><span class="nav-label">Help</span>
          </button>
        </div>
        <button class="friends-card reveal-x" style="--i:7" type="button" data-friends>
          <span><b>Friend chat</b><small>and Groups</small></span><span class="friends-plus">${icon('plus', 16)}</span>
        </button>
      </aside>
      <header class="topbar reveal-y" data-drag-region>
        <div class="search">
          <label class="search-field">${icon('search', 18)}
            <input type="text" placeholder="Search servers" spellcheck="false" autocomplete="off" aria-label="Search servers">
            <span class="kbd search-kbd">${mod}</span>
          </label>
          <div class="search-results" role="listbox" hidden></div>
        </div>
        <div class="top-grow" data-drag-region></div>
        <button class="icon-btn bell" type="button" data-bell aria-label="Notifications" title="Notifications">${icon('bell', 20)}<i class="unread-dot"></i></button>
        <button class="icon-btn downloads" type="button" data-downloads aria-label="Downloads" title="Downloads">
          <svg class="ring" viewBox="0 0 40 40" aria-hidden="true"><circle cx="20" cy="20" r="17" stroke-dasharray="${RING}" stroke-dashoffset="${RING}"></circle></svg>
          ${icon('download', 20)}
        </button>
        <button class="account-btn" type="button" data-account aria-label="Account menu">
          <img class="avatar" alt="" src="${avatarURL(session)}"><span class="account-text"><b>${isolate(session?.username ?? '')}</b></span>${icon('chevronDown', 16)}
        </button>
        ${windowControls()}
      </header>
      <main class="content">
        <div class="content-bg"></div>
        <div class="page-host"></div>
      </main>
    </div>`);

  const host = $('.page-host', view);
  const searchBox = $('.search', view);
  const input = $('.search-field input', view);
  const results = $('.search-results', view);
  let route = null;
  let page = null;
  let lastParams = {};
  let hits = [];
  let selected = 0;

  // ---- routing ----

  const markNav = (id) => {
    let active = null;
    for (const item of $$('[data-nav]', view)) {
      item.classList.toggle('is-active', item.dataset.nav === id);
      if (item.dataset.nav === id) active = item;
    }
    const bar = $('.nav-indicator', view);
    bar.hidden = !active;
    if (active) bar.style.transform = `translateY(${active.offsetTop + (active.offsetHeight - INDICATOR_H) / 2}px)`;
  };

  const go = (id, params = {}) => {
    closePopover();
    if (id === 'friends') {
      openFriends();
      return;
    }
    const render = PAGES[id];
    if (!render) return;
    if (id === route && page) {
      // Kept for a rebuild on a catalog change, which should show the same.
      lastParams = params;
      page.update?.(params);
      return;
    }
    route = id;
    lastParams = params;
    markNav(id);
    if (page) {
      const old = page;
      old.destroy?.();
      releaseArt(old.el);
      old.el.classList.add('page-leave');
      // Out of the keyboard's way while it leaves.
      old.el.inert = true;
      removeAfter(old.el, 180);
    }
    page = render({ go, params, signOut, setTheme });
    host.append(page.el);
    host.scrollTop = 0;
    autoPaint(page.el);
    syncPlayButtons(page.el);
    page.mounted?.();
  };

  // A page built again (a new catalog) keeps the keyboard where it was.
  const rebuild = (params) => keepFocus(host, () => {
    const id = route;
    route = null;
    go(id, params);
  });

  const signOut = async () => {
    closePopover();
    // The native side has signed out whatever it answers: a failure only
    // says the sign-in is still remembered on this computer.
    try {
      await invoke('logout');
    } catch (err) {
      toast({ title: 'Signed out', body: String(err), tone: 'warn', timeout: 10000 });
    }
    onSignOut();
  };

  // ---- search ----

  const hideResults = () => { results.hidden = true; };
  const hitMarkup = (h) => String(h.kind === 'profile' ? html`
      <button class="hit" type="button" role="option">
        <canvas class="art hit-art" ${raw(artAttrs(h.p))}></canvas>
        <span class="hit-text"><b>${isolate(h.p.name)}</b><small>${isolate(h.p.gameVersion)} · ${isolate(h.p.loader)} · ${isolate(hitDetail(h.p))}</small></span>
        <span class="hit-kind">${h.p.playerPack ? 'Modpack' : 'Server'}</span>
      </button>` : html`
      <button class="hit" type="button" role="option">
        <span class="hit-ic">${icon(h.pg.ic, 18)}</span>
        <span class="hit-text"><b>${h.pg.label}</b><small>Go to page</small></span>
        <span class="hit-kind">Page</span>
      </button>`);
  // The hits on screen by their markup: a hit that stays keeps its node, and
  // with it its painted artwork.
  let shownHits = new Map();
  let searchTimer = 0;
  const drawResults = () => {
    clearTimeout(searchTimer);
    searchTimer = 0;
    const q = input.value.trim();
    if (!q) {
      hits = [];
      hideResults();
      return;
    }
    hits = searchProfiles(q);
    selected = 0;
    const next = new Map();
    const fresh = [];
    const nodes = hits.map((h, i) => {
      const markup = hitMarkup(h);
      let node = shownHits.get(markup);
      if (!node) {
        node = el(markup);
        fresh.push(node);
      }
      shownHits.delete(markup);
      next.set(markup, node);
      node.dataset.hit = String(i);
      return node;
    });
    for (const gone of shownHits.values()) releaseArt(gone);
    shownHits = next;
    results.replaceChildren(...(nodes.length ? nodes : [el(html`<p class="hit-none">No results for “${echoed(q)}”</p>`)]));
    results.hidden = false;
    markHit();
    for (const node of fresh) autoPaint(node);
  };
  // Typing shows in the field at once; the results follow when it pauses.
  const drawResultsSoon = () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(drawResults, SEARCH_PAUSE_MS);
  };
  const markHit = () => $$('.hit', results).forEach((h, i) => h.classList.toggle('is-selected', i === selected));
  // The keyboard stays in the field when the search is left by a key: the
  // results it was on are gone, and the body would take it.
  const leaveSearch = ({ byKey = false } = {}) => {
    clearTimeout(searchTimer);
    searchTimer = 0;
    input.value = '';
    hits = [];
    hideResults();
    if (byKey) input.focus({ preventScroll: true });
    else input.blur();
  };
  const pick = (hit, how) => {
    leaveSearch(how);
    if (hit.kind === 'profile') go(hit.p.playerPack ? 'library' : 'home', { profileId: hit.p.id });
    else go(hit.pg.id);
  };
  input.addEventListener('input', drawResultsSoon);
  input.addEventListener('focus', drawResults);
  // The results stay while the keyboard is in them (Tab goes from the field
  // to the hits); they go when it leaves the search.
  searchBox.addEventListener('focusout', () => setTimeout(() => {
    if (!searchBox.contains(document.activeElement)) hideResults();
  }, 120));
  input.addEventListener('keydown', (e) => {
    const key = keyOf(e);
    // A choice made before the pause acts on what was typed.
    if (searchTimer && ['ArrowDown', 'ArrowUp', 'Enter', 'Tab'].includes(key)) drawResults();
    if (key === 'ArrowDown' || key === 'ArrowUp') {
      e.preventDefault();
      selected = Math.min(Math.max(0, selected + (key === 'ArrowDown' ? 1 : -1)), Math.max(0, hits.length - 1));
      markHit();
    } else if (key === 'Enter') {
      if (hits[selected]) pick(hits[selected], { byKey: true });
    }
  });
  // On a hit, the arrows move along the hits and up into the field.
  results.addEventListener('keydown', (e) => {
    const key = keyOf(e);
    const all = $$('.hit', results);
    const at = all.indexOf(document.activeElement);
    if (at < 0 || (key !== 'ArrowDown' && key !== 'ArrowUp')) return;
    e.preventDefault();
    const next = at + (key === 'ArrowDown' ? 1 : -1);
    (next < 0 ? input : all[Math.min(next, all.length - 1)]).focus();
  });
  results.addEventListener('focusin', (e) => {
    const at = $$('.hit', results).indexOf(e.target);
    if (at >= 0) {
      selected = at;
      markHit();
    }
  });
  // Escape anywhere in a search under way is the search's own: taken on the
  // window, before the overlays' handler on the document would close an
  // open popover instead. In an empty field it closes that popover.
  const onSearchEscape = (e) => {
    if (keyOf(e) !== 'Escape' || !(e.target instanceof Node) || !searchBox.contains(e.target)) return;
    if (!input.value && results.hidden) return;
    e.stopPropagation();
    e.preventDefault();
    leaveSearch({ byKey: true });
  };
  window.addEventListener('keydown', onSearchEscape, true);
  results.addEventListener('pointerdown', (e) => {
    const hit = e.target instanceof Element ? e.target.closest('[data-hit]') : null;
    if (!hit) return;
    e.preventDefault();
    pick(hits[Number(hit.dataset.hit)]);
  });
  // Enter or Space on a hit the keyboard is on (the pointer picks on press).
  results.addEventListener('click', (e) => {
    const hit = e.target instanceof Element ? e.target.closest('[data-hit]') : null;
    if (hit && e.detail === 0) pick(hits[Number(hit.dataset.hit)], { byKey: true });
  });

  // ---- badges ----

  const newsMax = () => Math.max(0, ...(state.news ?? []).map((n) => Number(n.id) || 0));
  const drawBell = () => $('[data-bell]', view).classList.toggle('has-unread', newsMax() > seenId());
  const drawRing = () => {
    const button = $('[data-downloads]', view);
    const active = launch.active;
    button.classList.toggle('is-active', Boolean(active));
    const offset = active ? RING * (1 - (Number(active.percent) || 0) / 100) : RING;
    $('.ring circle', view).setAttribute('stroke-dashoffset', String(offset));
  };
  const drawOnline = () => {
    const count = (state.friends ?? []).filter((f) => statusOf(f) !== 'offline').length;
    const badge = $('.nav-count', view);
    badge.textContent = String(count);
    badge.hidden = count === 0;
  };

  // ---- popovers ----

  const bellPanel = (close) => {
    const seen = seenId();
    const node = el(html`
      <div class="pop-panel notif-panel">
        <div class="pop-head"><b>Notifications</b><button class="btn-text" type="button" data-all>View all</button></div>
        ${(state.news ?? []).slice(0, 4).map((n) => html`
          <button class="notif ${Number(n.id) > seen ? 'is-unread' : ''}" type="button" data-news="${n.id}">
            <canvas class="art notif-art" ${raw(artAttrs(artFor(n.profile)))}></canvas>
            <span class="notif-text"><b><span class="notif-title">${isolate(n.title)}</span><i class="notif-mark"></i></b><small>${isolate(n.tag)} · ${isolate(n.date)}</small></span>
          </button>`)}
      </div>`);
    on(node, 'click', '[data-all]', () => { close(); go('news'); });
    on(node, 'click', '[data-news]', (e, b) => { close(); go('news', { newsId: Number(b.dataset.news) }); });
    autoPaint(node);
    return node;
  };

  const downloadsContent = () => {
    const a = launch.active;
    if (a) {
      const p = profileById(a.profileId);
      const percent = Math.floor(Number(a.percent) || 0);
      const downloading = a.stage === 'download';
      const stageLine = downloading
        ? html`${fmt(a.downloadedMb)} / ${fmt(a.totalMb)} MB · ${isolate(a.detail)}`
        : isolate(a.detail || stageLabel(a));
      const speedLine = downloading ? `${(Number(a.speedMbps) || 0).toFixed(1)} MB/s` : html`${isolate(p?.loader)} ${isolate(p?.gameVersion)}`;
      return { key: `a:${a.profileId}`, markup: html`
        <div class="dl-now">
          <canvas class="art dl-art" ${raw(artAttrs(artFor(a.profileId)))}></canvas>
          <div class="dl-main">
            <div class="dl-row"><b class="dl-name">${isolate(p?.name ?? a.profileId)}</b><span class="dl-pct">${percent}%</span></div>
            <div class="bar"><i style="transform:scaleX(${percent / 100})"></i></div>
            <small class="dl-stage">${stageLine}</small>
            <small class="dl-speed">${speedLine}</small>
          </div>
        </div>
        <button class="btn btn-ghost sm dl-cancel" type="button" data-cancel>Cancel</button>` };
    }
    const running = launch.running && profileById(launch.running.profileId);
    if (running) {
      return { key: `r:${running.id}`, markup: html`
        <div class="dl-now">
          <canvas class="art dl-art" ${raw(artAttrs(running))}></canvas>
          <div class="dl-main">
            <div class="dl-row"><b class="dl-name">${isolate(running.name)}</b><span class="live-badge"><i class="live-dot"></i>Running</span></div>
            <small class="dl-stage">${isolate(running.loader)} ${isolate(running.gameVersion)}</small>
          </div>
        </div>
        <button class="btn btn-danger sm dl-cancel" type="button" data-stop>${icon('stop', 14)} Stop</button>` };
    }
    const rows = Object.entries(state.installed ?? {}).map(([id, rec]) => ({ p: profileById(id), rec })).filter((r) => r.p);
    const any = Object.keys(state.installed ?? {}).length > 0;
    return { key: `i:${rows.map((r) => r.p.id).join(',')}`, markup: html`
      <div class="dl-idle">
        <span class="dl-idle-ic">${icon('check', 18)}</span>
        <div><b>${any ? 'All caught up' : 'Nothing installed yet'}</b>
        <small>${any ? 'No downloads in progress.' : 'Servers you play are downloaded here.'}</small></div>
      </div>
      ${rows.map(({ p, rec }) => html`
        <div class="dl-item">
          <canvas class="art dl-thumb" ${raw(artAttrs(p))}></canvas>
          <span class="dl-item-text"><b>${isolate(p.name)}</b><small>${rec?.version ?? ''}</small></span>
          <span class="chip chip-soft">Installed</span>
        </div>`)}` };
  };

  let downloadsNode = null;
  let downloadsKey = '';
  const drawDownloads = () => {
    if (!downloadsNode?.isConnected) return;
    const { key, markup } = downloadsContent();
    if (key !== downloadsKey) {
      downloadsKey = key;
      releaseArt(downloadsNode);
      downloadsNode.innerHTML = String(markup);
      autoPaint(downloadsNode);
      return;
    }
    // Same situation: only the numbers move.
    const a = launch.active;
    if (!a) return;
    const fresh = el(`<div>${markup}</div>`);
    for (const sel of ['.dl-pct', '.dl-stage', '.dl-speed']) {
      const mine = $(sel, downloadsNode);
      if (mine) mine.textContent = $(sel, fresh)?.textContent ?? '';
    }
    const bar = $('.bar > i', downloadsNode);
    if (bar) bar.style.transform = $('.bar > i', fresh).style.transform;
  };
  const downloadsPanel = () => {
    downloadsNode = el('<div class="pop-panel dl-panel"></div>');
    downloadsKey = '';
    on(downloadsNode, 'click', '[data-cancel]', () => cancel());
    on(downloadsNode, 'click', '[data-stop]', () => stopGame());
    // Filled once it is in the document, so its artwork has a size.
    queueMicrotask(drawDownloads);
    return downloadsNode;
  };

  const accountPanel = (close) => {
    const light = document.documentElement.dataset.theme === 'light';
    const node = el(html`
      <div class="pop-panel menu account-panel">
        <div class="account-head">
          <img class="avatar-lg" alt="" src="${avatarURL(state.session)}">
          <span><b>${isolate(state.session?.username ?? '')}</b><small>${accountLabel(state.session)}</small></span>
        </div>
        <button class="menu-item" type="button" data-item="settings">${icon('user', 16)} Account settings</button>
        <button class="menu-item" type="button" data-item="theme">${icon(light ? 'moon' : 'sun', 16)} ${light ? 'Dark theme' : 'Light theme'}</button>
        <button class="menu-item" type="button" data-item="uuid">${icon('copy', 16)} Copy UUID</button>
        <hr class="menu-sep">
        <button class="menu-item danger" type="button" data-item="signout">${icon('logout', 16)} Sign out</button>
      </div>`);
    on(node, 'click', '[data-item]', async (e, item) => {
      const r = item.getBoundingClientRect();
      close();
      const what = item.dataset.item;
      if (what === 'settings') go('settings');
      else if (what === 'theme') setTheme(light ? 'dark' : 'light', { x: r.left + 24, y: r.top + r.height / 2 });
      else if (what === 'uuid') {
        if (await copyText(state.session?.uuid ?? '')) toast({ title: 'UUID copied', tone: 'ok' });
      } else if (what === 'signout') signOut();
    });
    return node;
  };

  const offs = [
    on(view, 'click', '[data-nav]', (e, b) => go(b.dataset.nav)),
    on(view, 'click', '[data-help]', () => openHelp()),
    on(view, 'click', '[data-friends]', () => go('friends')),
    on(view, 'click', '[data-bell]', (e, b) => {
      if (!popover(b, bellPanel)) return;
      storeSeen(newsMax());
      drawBell();
    }),
    on(view, 'click', '[data-downloads]', (e, b) => popover(b, downloadsPanel, { className: 'pop-wide' })),
    on(view, 'click', '[data-account]', (e, b) => popover(b, accountPanel, { className: 'account-pop' })),
    subscribe('catalog', ({ before, after }) => {
      $('.brand-word', view).innerHTML = String(brandText(after?.name ?? ''));
      const old = new Set((before?.news ?? []).map((n) => n.id));
      const fresh = (after?.news ?? []).filter((n) => !old.has(n.id));
      if (fresh.length === 1) toast({ title: html`New post: ${isolate(fresh[0].title)}`, body: fresh[0].tag });
      else if (fresh.length > 1) toast({ title: `${fresh.length} new posts` });
      drawBell();
      if (route === 'home') rebuild({});
      else if (route === 'library' || route === 'news') rebuild(lastParams);
    }),
    subscribe('launch', () => { drawRing(); drawDownloads(); }),
    subscribe('friends', drawOnline),
    subscribe('join:launching', ({ profileId }) => go(profileById(profileId)?.playerPack ? 'library' : 'home', { profileId })),
    subscribe('textures', () => {
      for (const img of $$('.avatar, .avatar-lg', view)) img.src = avatarURL(state.session);
    }),
  ];

  // The shortcuts act on the main screen, never behind a dialog or drawer
  // that holds the keyboard.
  const onKey = (e) => {
    if (!(e.ctrlKey || e.metaKey) || keyboardHeld()) return;
    const key = keyOf(e).toLowerCase();
    if (key === 'k') {
      e.preventDefault();
      input.focus();
      input.select();
    } else if (KEY_ROUTES[key]) {
      e.preventDefault();
      go(KEY_ROUTES[key]);
    }
  };
  document.addEventListener('keydown', onKey);
  // The sidebar's lower items move with the window's height: the marker
  // follows the one it marks.
  const onResize = () => markNav(route);
  addEventListener('resize', onResize);

  drawBell();
  drawRing();
  drawOnline();

  return {
    el: view,
    go,
    destroy() {
      page?.destroy?.();
      for (const off of offs) off();
      document.removeEventListener('keydown', onKey);
      removeEventListener('resize', onResize);
      window.removeEventListener('keydown', onSearchEscape, true);
      closePopover();
    },
  };
};
