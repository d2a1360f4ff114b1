// The modpack editor: name, artwork and colour, game version, loader and its
// version, the mods (found through the mod search or picked from jar files)
// and with whom the pack is shared.
import { invoke } from '../api.js';
import { artAttrs, autoPaint, releaseArt, SCENE_NAMES } from '../art.js';
import { $, $$, echoed, el, fmt, frame, html, isolate } from '../dom.js';
import { keepFocus } from '../focus.js';
import { icon } from '../icons.js';
import { keyOf } from '../keys.js';
import {
  gameVersions, iconAllowed, loaderVersionLabel, sourceLabel, tileHue, tileLetter,
} from '../packs.js';
import { nameLogo } from '../pixel.js';
import { state } from '../state.js';
import { modal, popover, toast } from '../ui.js';

const LOADERS = ['Fabric', 'Quilt', 'Forge', 'NeoForge', 'Vanilla'];
const LOADER_BUILDS_SHOWN = 40;
const SEARCH_DELAY_MS = 350;
const FALLBACK_VERSION = '1.21.1';

const capital = (word) => word.charAt(0).toUpperCase() + word.slice(1);
const sameName = (a, b) => String(a ?? '').trim().toLowerCase() === String(b ?? '').trim().toLowerCase();
const plural = (n) => (n === 1 ? '1 mod' : `${n} mods`);

const ADDED = html`<span class="added-mark">${icon('check', 14)} Added</span>`;
const addedMark = () => el(ADDED);

export const modTile = (name, iconURL) => html`
  <span class="mod-tile" style="--h:${tileHue(name)}">${tileLetter(name)}${iconAllowed(iconURL)
    ? html`<img alt="" src="${iconURL}" loading="lazy">` : ''}</span>`;

const newPack = (versions) => ({
  id: '',
  name: '',
  description: '',
  gameVersion: versions[0] ?? FALLBACK_VERSION,
  loader: 'Fabric',
  loaderVersion: '',
  art: SCENE_NAMES[Math.floor(Math.random() * SCENE_NAMES.length)],
  hue: Math.floor(Math.random() * 360),
  mods: [],
  shared: false,
  allFriends: true,
  with: [],
});

export const openPackEditor = async (packId, onSaved) => {
  let stored = null;
  if (packId) {
    try {
      stored = await invoke('pack_get', { id: packId });
    } catch (err) {
      toast({ title: 'Couldn’t open the modpack', body: String(err), tone: 'error' });
      return;
    }
  }
  const versions = [...await gameVersions()];
  const pack = stored ? structuredClone(stored) : newPack(versions);
  pack.mods = Array.isArray(pack.mods) ? pack.mods : [];
  pack.with = Array.isArray(pack.with) ? pack.with : [];
  if (!versions.includes(pack.gameVersion)) versions.unshift(pack.gameVersion);
  const curseforge = Boolean(state.catalog?.curseforge);
  const isNew = !stored;

  const body = el(html`
    <form class="pack-editor" novalidate>
      <header class="pack-head">
        <h2>${isNew ? 'New modpack' : 'Edit modpack'}</h2>
        <button type="button" class="input-btn" data-close aria-label="Close">${icon('x', 18)}</button>
      </header>
      <div class="pack-body">
        <div class="pack-left">
          <div class="pack-art"><canvas class="art-canvas"></canvas><span class="pack-logo"></span></div>
          <div class="pack-art-choice" role="radiogroup" aria-label="Artwork">
            ${SCENE_NAMES.map((name) => html`<button type="button" class="chip chip-soft" role="radio" data-scene="${name}">${capital(name)}</button>`)}
          </div>
          <input type="range" class="range hue-slider" min="0" max="359" step="1" aria-label="Colour">
          <label class="field"><span class="field-label">Name</span>
            <span class="input"><input type="text" name="name" maxlength="40" placeholder="My modpack" autofocus></span></label>
          <div class="pack-pair">
            <label class="field"><span class="field-label">Minecraft</span>
              <select class="select" name="version">${versions.map((v) => html`<option value="${v}">${v}</option>`)}</select></label>
            <div class="field"><span class="field-label">Loader</span>
              <button type="button" class="select loader-button" aria-haspopup="menu"><span class="loader-name"></span>${icon('chevronDown', 16)}</button></div>
          </div>
          <label class="field loader-version-field"><span class="field-label">Loader version</span>
            <select class="select" name="loaderVersion"></select></label>
          <p class="pack-warning" hidden></p>
          <div class="pack-share">
            <label class="set-row"><span class="set-text"><b>Share with friends</b><small>They can play it, and get your changes.</small></span>
              <input type="checkbox" class="switch" name="shared"></label>
            <div class="share-choices">
              <div class="seg" role="radiogroup" aria-label="Share with">
                <button type="button" class="seg-btn" role="radio" data-all="true">All my friends</button>
                <button type="button" class="seg-btn" role="radio" data-all="false">Only the ones I pick</button>
              </div>
              <div class="share-friends"></div>
            </div>
            <p class="local-note muted" hidden></p>
          </div>
        </div>
        <div class="pack-right">
          <div class="pack-tabs">
            <div class="tabs" role="tablist">
              <button type="button" class="tab" role="tab" data-tab="mods">Mods <span class="tab-count"></span></button>
              <button type="button" class="tab" role="tab" data-tab="find">Find mods</button>
            </div>
            <button type="button" class="btn btn-ghost sm" data-add-files>${icon('plus', 16)} Add from files</button>
          </div>
          <div class="pack-pane" data-pane="mods"></div>
          <div class="pack-pane" data-pane="find" hidden>
            <div class="find-bar">
              <label class="input find-field">${icon('search', 18)}<input type="search" name="query" placeholder="Search Modrinth" aria-label="Search mods"></label>
              ${curseforge ? html`
                <div class="seg" role="radiogroup" aria-label="Where to search">
                  <button type="button" class="seg-btn is-active" role="radio" aria-checked="true" data-source="modrinth">Modrinth</button>
                  <button type="button" class="seg-btn" role="radio" aria-checked="false" data-source="curseforge">CurseForge</button>
                </div>` : ''}
            </div>
            <div class="hits"></div>
          </div>
        </div>
      </div>
      <footer class="dialog-actions pack-foot">
        ${isNew ? '' : html`<button type="button" class="btn btn-danger" data-delete>${icon('trash', 16)} Delete</button>`}
        <span class="grow"></span>
        <button type="button" class="btn btn-ghost" data-close>Cancel</button>
        <button type="submit" class="btn btn-primary" data-save><span class="btn-label">${isNew ? 'Create' : 'Save'}</span><span class="spinner"></span></button>
      </footer>
    </form>`);

  const f = body.elements;
  const art = $('.pack-art', body);
  const canvas = $('.art-canvas', body);
  const hits = $('.hits', body);
  const modsPane = $('[data-pane="mods"]', body);
  const warning = $('.pack-warning', body);
  let source = 'modrinth';
  let tab = 'mods';
  let results = null; // the last search's hits, or null when cleared
  let loaderAsks = 0;
  let searches = 0;
  let searchTimer = 0;
  let huePending = false;
  let open = true;

  // ---- artwork and logo ----

  const paintArt = () => {
    const attrs = artAttrs(pack);
    for (const [, key, value] of attrs.matchAll(/data-(\w+)="([^"]*)"/g)) canvas.dataset[key] = value;
    art.style.setProperty('--h', String(pack.hue));
    // A fresh observation paints the canvas again with its new keys.
    releaseArt(canvas);
    autoPaint(canvas);
    for (const b of $$('[data-scene]', body)) {
      const on = b.dataset.scene === pack.art;
      b.classList.toggle('is-active', on);
      b.setAttribute('aria-checked', String(on));
    }
  };

  const drawLogo = () => {
    const word = (String(f.name.value).trim().split(/\s+/)[0] ?? '').toUpperCase().slice(0, 12) || 'MODPACK';
    $('.pack-logo', body).innerHTML = String(nameLogo(String(f.name.value).trim(), word, { block: 4, hue: pack.hue }));
  };

  // ---- sharing ----

  const drawShare = () => {
    const share = $('.share-choices', body);
    f.shared.checked = Boolean(pack.shared);
    share.hidden = !pack.shared;
    for (const b of $$('[data-all]', body)) {
      const on = (b.dataset.all === 'true') === Boolean(pack.allFriends);
      b.classList.toggle('is-active', on);
      b.setAttribute('aria-checked', String(on));
    }
    const friendsBox = $('.share-friends', body);
    friendsBox.hidden = Boolean(pack.allFriends);
    const friends = state.friends ?? [];
    friendsBox.innerHTML = String(friends.length ? html`${friends.map((fr) => html`
      <label class="share-friend"><input type="checkbox" class="check" data-friend="${fr.uuid}" ${pack.with.includes(fr.uuid) ? 'checked' : ''}> ${isolate(fr.username)}</label>`)}`
      : html`<p class="muted">No friends yet. Add them in the Friends panel.</p>`);
    const local = pack.mods.filter((m) => m.source === 'local').length;
    const note = $('.local-note', body);
    note.hidden = local === 0 || !pack.shared;
    note.textContent = local === 0 ? '' : `Friends won’t get the ${plural(local)} you added from files. They can still join you if ${local === 1 ? 'it only changes' : 'those only change'} your own game, like a minimap or shaders.`;
  };

  // ---- mods ----

  const hasHit = (hit) => pack.mods.some((m) => (m.projectId && m.projectId === hit.id) || sameName(m.name, hit.title));

  const drawMods = () => keepFocus(modsPane, () => {
    $('.tab-count', body).textContent = pack.mods.length ? String(pack.mods.length) : '';
    const vanilla = pack.loader === 'Vanilla';
    $('[data-tab="find"]', body).disabled = vanilla;
    $('[data-add-files]', body).disabled = vanilla;
    if (vanilla && tab === 'find') showTab('mods');
    if (vanilla) {
      modsPane.innerHTML = String(html`<div class="pane-empty">${icon('cube', 28)}<b>Vanilla has no mods</b><p>Pick Fabric, Quilt, Forge or NeoForge to add some.</p></div>`);
    } else if (!pack.mods.length) {
      modsPane.innerHTML = String(html`<div class="pane-empty">${icon('layers', 28)}<b>No mods yet</b>
        <p>Find them on ${curseforge ? 'Modrinth or CurseForge' : 'Modrinth'}, or add jars you already have.</p>
        <button type="button" class="btn btn-soft sm" data-go-find>${icon('search', 16)} Find mods</button></div>`);
    } else {
      // The note stands over the list it explains, not in the side column,
      // where it would push "Share with friends" down under a pointer on its
      // way there.
      modsPane.innerHTML = String(html`<p class="pack-locked muted">The mods are for this version and loader. <button type="button" class="btn-text link" data-remove-all>Remove them all</button> to switch.</p>
        <div class="mod-list">${pack.mods.map((m, i) => html`
        <div class="mod-row" data-key="${m.projectId || m.sha1 || m.name}">${modTile(m.name, m.icon)}
          <span class="mod-text"><b>${isolate(m.name)}</b><small>${[m.version && isolate(m.version), m.dependencyOf && html`Needed by ${isolate(m.dependencyOf)}`].filter(Boolean).map((part, i) => html`${i ? ' · ' : ''}${part}`)}</small></span>
          <span class="mod-source">${m.source === 'local' ? 'This computer' : sourceLabel(m.source)}</span>
          <button type="button" class="input-btn" data-remove-mod="${i}" aria-label="Remove ${m.name}">${icon('trash', 16)}</button>
        </div>`)}</div>`);
    }
    for (const img of $$('.mod-tile img', body)) img.addEventListener('error', () => img.remove(), { once: true });
  });

  // Appends the mods the pack lacks (same key or same name counts as had).
  const addMods = (mods) => {
    let added = 0;
    for (const mod of mods ?? []) {
      const key = mod.projectId || mod.sha1;
      const had = pack.mods.some((m) => (key && (m.projectId || m.sha1) === key) || sameName(m.name, mod.name));
      if (had) continue;
      pack.mods.push(mod);
      added += 1;
    }
    keepFocus(hits, () => {
      for (const b of $$('[data-add]', hits)) {
        const hit = results?.[Number(b.dataset.add)];
        if (hit && hasHit(hit)) b.replaceWith(addedMark());
      }
    });
    loaderPart();
    return added;
  };

  // ---- loader part ----

  const showTab = (next) => {
    tab = next;
    for (const b of $$('[data-tab]', body)) {
      const on = b.dataset.tab === next;
      b.classList.toggle('is-active', on);
      b.setAttribute('aria-selected', String(on));
    }
    for (const p of $$('[data-pane]', body)) p.hidden = p.dataset.pane !== next;
    // A search that found nothing is asked again, as a cleared one is.
    if (next === 'find' && !results?.length) search();
  };

  const loaderPart = async () => {
    const locked = pack.mods.length > 0;
    f.version.disabled = locked;
    $('.loader-button', body).disabled = locked;
    $('.loader-name', body).textContent = pack.loader;
    warning.hidden = true;
    const versionField = $('.loader-version-field', body);
    versionField.hidden = pack.loader === 'Vanilla';
    drawMods();
    drawShare();
    if (pack.loader === 'Vanilla') return;
    const asked = ++loaderAsks;
    const builds = await invoke('loader_versions', { loader: pack.loader, mc: pack.gameVersion }).catch(() => null);
    if (asked !== loaderAsks || !open) return;
    const list = Array.isArray(builds) ? builds : [];
    const options = [html`<option value="">Latest stable</option>`];
    const shown = list.slice(0, LOADER_BUILDS_SHOWN);
    for (const b of shown) options.push(html`<option value="${b.version}">${loaderVersionLabel(pack.loader, b)}</option>`);
    // The pack's own version stays choosable when it is older than the builds
    // shown, or no longer offered at all.
    if (pack.loaderVersion && !shown.some((b) => b.version === pack.loaderVersion)) {
      const known = list.find((b) => b.version === pack.loaderVersion);
      options.push(html`<option value="${pack.loaderVersion}">${known ? loaderVersionLabel(pack.loader, known) : pack.loaderVersion}</option>`);
    }
    f.loaderVersion.innerHTML = String(html`${options}`);
    f.loaderVersion.value = pack.loaderVersion ?? '';
    if (Array.isArray(builds) && builds.length === 0) {
      warning.textContent = `${pack.loader} doesn’t support Minecraft ${pack.gameVersion}. Pick another version or loader.`;
      warning.hidden = false;
      versionField.hidden = true;
    }
  };

  const retarget = () => {
    pack.loaderVersion = '';
    results = null;
    hits.innerHTML = '';
    loaderPart();
  };

  // ---- search ----

  const search = async () => {
    clearTimeout(searchTimer);
    const mine = ++searches;
    const query = String(f.query.value).trim();
    hits.innerHTML = String(html`<div class="pane-empty"><span class="spinner-ink"></span><p>Searching…</p></div>`);
    let answer;
    try {
      answer = await invoke('pack_search', { queryText: query, mc: pack.gameVersion, loader: pack.loader, source });
    } catch (err) {
      if (mine === searches && open) hits.innerHTML = String(html`<div class="pane-empty"><p class="pack-error">${String(err)}</p></div>`);
      return;
    }
    if (mine !== searches || !open) return;
    results = Array.isArray(answer) ? answer : [];
    if (!results.length) {
      hits.innerHTML = String(html`<div class="pane-empty"><p>Nothing on ${sourceLabel(source)} for ${pack.loader} ${pack.gameVersion}${query ? html` matching “${echoed(query)}”` : ''}.</p></div>`);
      return;
    }
    hits.innerHTML = String(html`<div class="hit-list">${results.map((h, i) => html`
      <div class="hit-row" data-key="${h.id}">${modTile(h.title, h.icon)}
        <span class="mod-text"><b>${isolate(h.title)}</b><small class="hit-desc">${isolate(h.description)}</small>
          <small>${isolate(h.author)} · ${fmt(h.downloads)} downloads</small></span>
        ${hasHit(h) ? ADDED
          : html`<button type="button" class="btn btn-soft sm" data-add="${i}"><span class="btn-label">${icon('plus', 14)} Add</span><span class="spinner"></span></button>`}
      </div>`)}</div>`);
    for (const img of $$('.mod-tile img', hits)) img.addEventListener('error', () => img.remove(), { once: true });
  };

  const addHit = async (button, hit) => {
    button.disabled = true;
    button.classList.add('is-loading');
    const mc = pack.gameVersion;
    const { loader } = pack;
    try {
      const builds = await invoke('pack_mod_versions', { project: hit.id, mc, loader, source });
      const list = Array.isArray(builds) ? builds : [];
      const build = list.find((b) => b?.available !== false);
      if (!build) {
        throw list.length ? 'Its author only allows downloads through the CurseForge app'
          : `It has no ${loader} build for Minecraft ${mc}`;
      }
      const present = pack.mods.map((m) => m.projectId).filter(Boolean);
      const answer = await invoke('pack_add_mod', { versionId: build.id, projectId: hit.id, mc, loader, present, source });
      const added = addMods(answer?.mods ?? []);
      if (added > 1) toast({ title: html`Added ${isolate(hit.title)}`, body: `And ${plural(added - 1)} it needs.`, tone: 'ok' });
      for (const w of answer?.warnings ?? []) toast({ title: 'Heads up', body: String(w), tone: 'warn', timeout: 7000 });
      if (button.isConnected) keepFocus(hits, () => button.replaceWith(addedMark()));
    } catch (err) {
      button.disabled = false;
      button.classList.remove('is-loading');
      toast({ title: html`Couldn’t add ${isolate(hit.title)}`, body: String(err), tone: 'error' });
    }
  };

  // ---- the dialog ----

  const close = modal(body, {
    label: isNew ? 'New modpack' : 'Edit modpack', className: 'modal-pack', onClose: () => { open = false; clearTimeout(searchTimer); },
  });

  const save = async () => {
    pack.name = String(f.name.value);
    if (!pack.name.trim()) {
      f.name.focus();
      toast({ title: 'Give the modpack a name', tone: 'error' });
      return;
    }
    if (!warning.hidden) {
      toast({ title: 'Pick a version this loader supports', body: warning.textContent, tone: 'error' });
      return;
    }
    const button = $('[data-save]', body);
    button.disabled = true;
    button.classList.add('is-loading');
    try {
      const saved = await invoke('pack_save', { pack });
      close();
      toast({ title: html`${isolate(saved?.name ?? pack.name)} is saved`, body: saved?.shared ? 'Your friends can play it too.' : 'It’s in your Library.', tone: 'ok' });
      onSaved?.(saved);
    } catch (err) {
      button.disabled = false;
      button.classList.remove('is-loading');
      toast({ title: 'Couldn’t save the modpack', body: String(err), tone: 'error' });
    }
  };

  const remove = async () => {
    const { confirmRemove } = await import('./remove-profile.js');
    const gone = await confirmRemove({
      ...stored, id: stored.id, name: String(f.name.value).trim() || stored.name, own: true, playerPack: true, shared: Boolean(stored.shared),
    });
    if (gone) close();
  };

  const openLoaderMenu = (anchor) => popover(anchor, (closeMenu) => {
    const menu = el(html`<div class="pop-panel loader-menu" role="menu">${LOADERS.map((l) => html`
      <button type="button" class="menu-item${l === pack.loader ? ' is-active' : ''}" role="menuitemradio" aria-checked="${String(l === pack.loader)}" data-loader="${l}" ${l === 'Vanilla' ? 'disabled' : ''}>
        <span>${l}</span>${l === 'Vanilla' ? html`<small class="muted">Not available yet</small>` : l === pack.loader ? icon('check', 16) : ''}</button>`)}</div>`);
    menu.addEventListener('click', (e) => {
      const item = e.target instanceof Element ? e.target.closest('[data-loader]') : null;
      if (!item || item.disabled) return;
      closeMenu();
      if (item.dataset.loader === pack.loader) return;
      pack.loader = item.dataset.loader;
      retarget();
    });
    return menu;
  }, { align: 'start' });

  body.addEventListener('submit', (e) => {
    e.preventDefault();
    save();
  });
  // Enter in the mod search asks now; it never submits the pack half-built.
  f.query.addEventListener('keydown', (e) => {
    if (keyOf(e) !== 'Enter') return;
    e.preventDefault();
    search();
  });
  body.addEventListener('input', (e) => {
    const target = e.target;
    if (target === f.name) drawLogo();
    else if (target.classList.contains('hue-slider')) {
      pack.hue = Number(target.value);
      if (!huePending) {
        huePending = true;
        requestAnimationFrame(() => { huePending = false; paintArt(); drawLogo(); });
      }
    } else if (target === f.query) {
      clearTimeout(searchTimer);
      searchTimer = setTimeout(search, SEARCH_DELAY_MS);
    }
  });
  body.addEventListener('change', (e) => {
    const target = e.target;
    if (target === f.version) {
      pack.gameVersion = target.value;
      retarget();
    } else if (target === f.loaderVersion) pack.loaderVersion = target.value;
    else if (target === f.shared) {
      pack.shared = target.checked;
      drawShare();
    } else if (target.dataset?.friend !== undefined) {
      const picked = new Set($$('[data-friend]', body).filter((c) => c.checked).map((c) => c.dataset.friend));
      pack.with = (state.friends ?? []).map((fr) => fr.uuid).filter((id) => picked.has(id));
    }
  });
  body.addEventListener('click', async (e) => {
    const button = e.target instanceof Element ? e.target.closest('button') : null;
    if (!button || button.disabled) return;
    const d = button.dataset;
    if (d.scene) {
      pack.art = d.scene;
      paintArt();
    } else if (d.all) {
      pack.allFriends = d.all === 'true';
      drawShare();
    } else if (d.tab) showTab(d.tab);
    else if ('goFind' in d) showTab('find');
    else if (d.source) {
      if (d.source === source) return;
      source = d.source;
      for (const b of $$('[data-source]', body)) {
        b.classList.toggle('is-active', b === button);
        b.setAttribute('aria-checked', String(b === button));
      }
      f.query.placeholder = `Search ${sourceLabel(source)}`;
      search();
    } else if (d.add !== undefined) {
      const hit = results?.[Number(d.add)];
      if (hit) addHit(button, hit);
    } else if (d.removeMod !== undefined) {
      pack.mods.splice(Number(d.removeMod), 1);
      results = null;
      hits.innerHTML = '';
      loaderPart();
    } else if ('removeAll' in d) {
      pack.mods = [];
      results = null;
      hits.innerHTML = '';
      loaderPart();
    } else if ('addFiles' in d) {
      try {
        const files = await invoke('pack_add_files');
        if (Array.isArray(files) && files.length && addMods(files) > 0) showTab('mods');
      } catch (err) {
        toast({ title: 'Couldn’t add those files', body: String(err), tone: 'error' });
      }
    } else if (button.classList.contains('loader-button')) openLoaderMenu(button);
    else if ('delete' in d) remove();
  });

  f.name.value = pack.name ?? '';
  f.version.value = pack.gameVersion;
  $('.hue-slider', body).value = String(pack.hue);
  paintArt();
  drawLogo();
  await loaderPart();
  await frame();
  if (open) showTab(isNew && pack.loader !== 'Vanilla' ? 'find' : 'mods');
  f.name.focus({ preventScroll: true });
};
