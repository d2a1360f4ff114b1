// The Library page: the player's own shelf of profiles (servers added or
// installed, own and shared modpacks), with a category control, loader and
// version filters, and a removal button on every card.
import { $, $$, el, fmt, frame, html, isolate, on, raw } from '../dom.js';
import { artAttrs, autoPaint, releaseArt } from '../art.js';
import { keepFocus } from '../focus.js';
import { icon } from '../icons.js';
import { openFolder, play, playButton, syncPlayButtons, launch } from '../launch.js';
import { compareVersions, loadPacks } from '../packs.js';
import { headURL, nameLogo } from '../pixel.js';
import { inLibrary } from '../prefs.js';
import { logoWord, state, subscribe } from '../state.js';
import { movePill, popover } from '../ui.js';
import { openPackEditor } from './pack-editor.js';
import { confirmRemove } from './remove-profile.js';

const CATEGORIES = ['All', 'Installed', 'My modpacks'];

// Kept for the life of the pages, so the page looks the same on the next visit.
const view = { category: 'All', loaders: new Set(), versions: new Set() };

const installed = (p) => Object.hasOwn(state.installed ?? {}, p.id);

const shelf = () => [...state.profiles, ...state.packs.filter((p) => p.own), ...state.packs.filter((p) => !p.own)]
  .filter(inLibrary);

export const libraryList = () => shelf()
  .filter((p) => (view.category === 'Installed' ? installed(p) : view.category === 'My modpacks' ? p.playerPack : true))
  .filter((p) => view.loaders.size === 0 || view.loaders.has(p.loader))
  .filter((p) => view.versions.size === 0 || view.versions.has(p.gameVersion));

const filterCount = () => view.loaders.size + view.versions.size;

const EMPTY = {
  filters: ['Nothing matches the filters', 'Try others, or reset them.', []],
  mine: ['No modpacks of your own yet', 'Pick a Minecraft version and the mods you like, then play it or share it with friends.', ['new']],
  installed: ['Nothing installed yet', 'Play a server or a modpack and it’s installed.', []],
  empty: ['Your library is empty', 'Add servers from the Servers page with the + on them, or make a modpack of your own.', ['browse', 'new']],
};

const emptyState = () => {
  const key = filterCount() ? 'filters' : view.category === 'My modpacks' ? 'mine' : view.category === 'Installed' ? 'installed' : 'empty';
  const [title, text, buttons] = EMPTY[key];
  return html`
    <div class="empty-state reveal">
      <span class="empty-ic">${icon('library', 26)}</span>
      <h3>${title}</h3>
      <p>${text}</p>
      ${buttons.length ? html`<div class="empty-actions">
        ${buttons.includes('browse') ? html`<button class="btn btn-ghost" type="button" data-browse>${icon('store', 16)} Browse servers</button>` : ''}
        ${buttons.includes('new') ? html`<button class="btn btn-primary" type="button" data-new>${icon('plus', 16)} New modpack</button>` : ''}
      </div>` : ''}
    </div>`;
};

const sizeLine = (p) => (p.playerPack
  ? `Mods: ${fmt(p.modCount)} = ${fmt(p.modsMb)} MB`
  : html`Size: ${fmt(p.downloadMb)} MB = ${String(p.loader).toLowerCase() === 'vanilla' ? 'Vanilla' : html`${isolate(p.loader)} loader`}`);

const action = (p) => {
  if (p.own) return html`<button class="btn btn-ghost sm" type="button" data-edit>${icon('edit', 14)} Edit</button>`;
  if (installed(p)) return html`<button class="btn btn-ghost sm" type="button" data-folder>${icon('folder', 14)} Open folder</button>`;
  // A friend's pack: the core keeps `shared` for whether the player shares a
  // pack, so a friend's comes with it false and is told by its owner.
  if (p.playerPack) return html`<span class="lib-owner">${icon('user', 14)} ${p.ownerName ? isolate(p.ownerName) : 'A friend'}</span>`;
  return html`<button class="btn btn-ghost sm" type="button" data-details>Details</button>`;
};

const card = (p, i) => html`
  <div class="lib-cell reveal" style="--i:${Math.min(i, 12)}" data-key="${p.id}">
    <article class="lib-card" data-id="${p.id}" style="--hue:${Number(p.hue) || 0}">
      <header class="lib-head">
        <span class="lib-meta"><small>Version</small><b>${isolate(p.gameVersion)}</b></span>
        <span class="lib-meta lib-loader">
          <img class="lib-loader-ic" alt="" src="${headURL(String(p.loader ?? ''))}">
          <span><small>Loader</small><b>${isolate(p.loader)}</b></span>
        </span>
      </header>
      <div class="lib-art">
        <canvas class="art" ${raw(artAttrs(p, { fy: 0.55 }))}></canvas>
        <div class="lib-logo">${nameLogo(p.name, logoWord(p), { block: 4, hue: Number(p.hue) || 0 })}</div>
        <div class="lib-chips">
          ${installed(p) ? html`<span class="chip chip-glass">${icon('check', 12)} Installed</span>` : ''}
          ${p.own && p.shared ? html`<span class="chip chip-glass">${icon('users', 12)} Shared</span>` : ''}
        </div>
        <button class="lib-remove" type="button" data-remove
          aria-label="${p.own ? 'Delete modpack' : 'Remove from library'}" title="${p.own ? 'Delete modpack' : 'Remove from library'}">
          ${icon(p.own ? 'trash' : 'x', 14)}</button>
      </div>
      <div class="lib-body">
        <b class="lib-name">${isolate(p.name)}</b>
        <span class="lib-size">${sizeLine(p)}</span>
      </div>
      <footer class="lib-foot">${action(p)}${playButton(p, 'sm')}</footer>
    </article>
  </div>`;

export const renderLibrary = ({ go, params = {} }) => {
  const root = el(html`
    <section class="page library-page">
      <div class="lib-top reveal" style="--i:0">
        <div class="chips lib-cats" role="tablist" aria-label="Library">
          <span class="chips-pill"></span>
          ${CATEGORIES.map((c) => html`<button class="chip-tab" type="button" role="tab" data-cat="${c}">${c}</button>`)}
        </div>
      </div>
      <div class="lib-title reveal" style="--i:1">
        <h1>Profiles <span class="lib-count"></span></h1>
        <div class="lib-tools">
          <button class="btn btn-primary sm" type="button" data-new>${icon('plus', 16)} New modpack</button>
          <button class="icon-btn" type="button" data-options aria-label="Library options" title="Library options">${icon('more', 18)}</button>
        </div>
      </div>
      <div class="lib-grid"></div>
      <div class="lib-footer">
        <button class="btn btn-ghost sm" type="button" data-filters>${icon('sliders', 16)} Filters <span class="badge-count" hidden></span></button>
      </div>
    </section>`);
  const grid = $('.lib-grid', root);
  const cats = $('.lib-cats', root);
  let installedKey = Object.keys(state.installed ?? {}).sort().join('\n');

  const draw = () => keepFocus(grid, () => {
    releaseArt(grid);
    const list = libraryList();
    grid.innerHTML = String(list.length ? html`${list.map(card)}` : emptyState());
    grid.classList.toggle('is-empty', list.length === 0);
    $('.lib-count', root).textContent = list.length ? `(${list.length})` : '';
    const badge = $('.badge-count', root);
    badge.textContent = String(filterCount());
    badge.hidden = filterCount() === 0;
    movePill(cats, $(`[data-cat="${view.category}"]`, cats));
    autoPaint(grid);
    syncPlayButtons(grid);
  });

  const setCategory = (c) => {
    view.category = c;
    draw();
  };

  const find = async (id, switchAll) => {
    if (switchAll) {
      view.category = 'All';
      view.loaders.clear();
      view.versions.clear();
      draw();
    }
    await frame();
    const target = $$('.lib-card', grid).find((c) => c.dataset.id === id);
    if (!target) return;
    target.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
    target.classList.remove('is-found');
    void target.offsetWidth;
    target.classList.add('is-found');
  };

  const newPack = () => openPackEditor(null, saved);
  const saved = async (pack) => {
    await loadPacks();
    if (view.category === 'Installed') view.category = 'My modpacks';
    draw();
    if (pack?.id) find(pack.id, !libraryList().some((p) => p.id === pack.id));
  };

  const filtersPopover = (anchor) => popover(anchor, () => {
    const shelfNow = shelf();
    const loaders = [...new Set(shelfNow.map((p) => p.loader).filter(Boolean))];
    const versions = [...new Set(shelfNow.map((p) => p.gameVersion).filter(Boolean))].sort(compareVersions);
    const column = (title, kind, values, chosen) => html`
      <div class="filter-col"><h4>${title}</h4>
        ${values.map((v) => html`<label class="filter-row"><input class="check" type="checkbox" data-kind="${kind}" value="${v}" ${chosen.has(v) ? raw('checked') : ''}><span>${isolate(v)}</span></label>`)}
      </div>`;
    const node = el(html`<div class="pop-panel filters-panel">${column('Loader', 'loader', loaders, view.loaders)}${column('Version', 'version', versions, view.versions)}</div>`);
    node.addEventListener('change', (e) => {
      const box = e.target;
      const set = box.dataset.kind === 'loader' ? view.loaders : view.versions;
      if (box.checked) set.add(box.value);
      else set.delete(box.value);
      draw();
    });
    return node;
  }, { align: 'start', side: 'top' });

  const optionsPopover = (anchor) => popover(anchor, (close) => {
    const node = el(html`
      <div class="pop-panel menu">
        <button class="menu-item" type="button" data-opt="mine">${icon('cube', 16)} My modpacks</button>
        <button class="menu-item" type="button" data-opt="installed">${icon('download', 16)} Show installed</button>
        <button class="menu-item" type="button" data-opt="reset">${icon('refresh', 16)} Reset filters</button>
      </div>`);
    on(node, 'click', '[data-opt]', (e, item) => {
      close();
      if (item.dataset.opt === 'mine') setCategory('My modpacks');
      else if (item.dataset.opt === 'installed') setCategory('Installed');
      else {
        view.loaders.clear();
        view.versions.clear();
        setCategory('All');
      }
    });
    return node;
  });

  const profileOf = (node) => {
    const id = node.closest('[data-id]')?.dataset.id;
    return shelf().find((p) => p.id === id);
  };

  const offs = [
    on(root, 'click', '[data-cat]', (e, b) => setCategory(b.dataset.cat)),
    on(root, 'click', '[data-play]', (e, b) => play(b.dataset.play, b)),
    on(root, 'click', '[data-new]', () => newPack()),
    on(root, 'click', '[data-browse]', () => go('home')),
    on(root, 'click', '[data-details]', (e, b) => go('home', { profileId: profileOf(b)?.id })),
    on(root, 'click', '[data-folder]', (e, b) => openFolder(profileOf(b)?.id)),
    on(root, 'click', '[data-edit]', (e, b) => openPackEditor(profileOf(b)?.id, saved)),
    on(root, 'click', '[data-filters]', (e, b) => filtersPopover(b)),
    on(root, 'click', '[data-options]', (e, b) => optionsPopover(b)),
    on(root, 'click', '[data-remove]', async (e, b) => {
      const p = profileOf(b);
      if (!p) return;
      const gone = await confirmRemove(p);
      if (gone && p.own) {
        await loadPacks();
        draw();
      }
    }),
    subscribe('library', draw),
    subscribe('packs', draw),
    subscribe('launch', () => {
      const key = Object.keys(state.installed ?? {}).sort().join('\n');
      if (key === installedKey || launch.active) return;
      installedKey = key;
      draw();
    }),
  ];

  const known = (id) => id && shelf().some((p) => p.id === id);
  if (known(params.profileId)) {
    view.category = 'All';
    view.loaders.clear();
    view.versions.clear();
  }
  draw();

  return {
    el: root,
    mounted() {
      movePill(cats, $(`[data-cat="${view.category}"]`, cats));
      if (known(params.profileId)) find(params.profileId, false);
    },
    update(next = {}) {
      if (!known(next.profileId)) return;
      find(next.profileId, !libraryList().some((p) => p.id === next.profileId));
    },
    destroy() {
      for (const off of offs) off();
      releaseArt(grid);
    },
  };
};
