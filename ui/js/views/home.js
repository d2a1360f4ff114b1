// The Servers page: a carousel of the catalog's servers with a flipping info
// card, a grid of every server with Play and Library buttons, and the latest
// news. The server shown last is remembered across rebuilds of the page.
import { $, $$, el, fmt, frame, html, isolate, on, raw } from '../dom.js';
import { artAttrs, autoPaint, releaseArt, sceneInfo } from '../art.js';
import { keepFocus } from '../focus.js';
import { createFx } from '../fx.js';
import { WIDE_FLAT_FPS, animate, composited } from '../motion.js';
import { statusOf } from '../friends.js';
import { icon } from '../icons.js';
import { keyOf, withCommand } from '../keys.js';
import { launch, play, playButton, syncPlayButtons } from '../launch.js';
import { drawsWhole, headURL, nameLogo, pixelLogo } from '../pixel.js';
import { addToLibrary, inLibrary, removeFromLibrary } from '../prefs.js';
import { artFor, logoWord, state, subscribe } from '../state.js';
import { copyText, keyboardHeld, popover, toast } from '../ui.js';

const SLIDE_LIFE_MS = 900;
// Tags a server's slide shows: a catalog may list any number, and past a
// few they cover its picture.
const CAROUSEL_TAGS = 5;
// How long a server stays in the carousel: its dot's fill, as long as the
// fill's CSS animation.
const SLIDE_MS = 8000;
const remembered = { index: 0, id: null };

const installed = (p) => Object.hasOwn(state.installed ?? {}, p.id);
const restOfName = (p) => String(p.name ?? '').trim().split(/\s+/).slice(1).join(' ');

const libraryButton = (p, extra = '') => {
  const inside = inLibrary(p);
  const text = inside ? 'In your library: click to take it out' : 'Add to library';
  return html`<button class="lib-btn ${extra} ${inside ? 'is-in' : ''}" type="button" data-lib="${p.id}"
    aria-label="${text}" title="${text}">${icon(inside ? 'check' : 'plus', 16)}</button>`;
};

const faceNames = (p) => {
  const friends = (state.friends ?? [])
    .filter((f) => statusOf(f) === 'playing' && (f.presence?.pack === p.id || f.presence?.server === p.id))
    .map((f) => f.username);
  return [...friends, `${p.id}-a`, `${p.id}-b`, `${p.id}-c`].slice(0, 4);
};

const gridCard = (p, i) => {
  const wide = i === 0;
  const focus = sceneInfo(p.art).foci[1];
  const art = wide ? { fx: 0.5, fy: 0.6 } : { fx: focus[0], fy: focus[1], zoom: 1.15 };
  return html`
    <article class="srv-card ${wide ? 'is-wide' : ''}" tabindex="0" data-show="${i}" data-id="${p.id}" data-key="${p.id}" aria-label="${p.name}" style="--hue:${Number(p.hue) || 0}">
      <canvas class="art" ${raw(artAttrs(p, art))}></canvas>
      <div class="srv-shade"></div>
      <span class="chip chip-glass srv-loader">${isolate(p.loader)}</span>
      <div class="srv-corner">
        ${installed(p) ? html`<span class="srv-installed" title="Installed" aria-label="Installed">${icon('check', 14)}</span>` : libraryButton(p, 'lib-glass')}
      </div>
      <div class="srv-bottom">
        <div class="srv-logo">${nameLogo(p.name, logoWord(p), { block: wide ? 6 : 4, hue: Number(p.hue) || 0 })}</div>
        <span class="srv-line">${fmt(p.playersOnline)} online · ${isolate(p.gameVersion)}</span>
        <div class="srv-play">${playButton(p, 'sm')}</div>
      </div>
    </article>`;
};

const newsMini = (n) => html`
  <button class="news-mini" type="button" data-news="${n.id}">
    <canvas class="art" ${raw(artAttrs(artFor(n.profile), { fy: 0.45 }))}></canvas>
    <span class="news-mini-text">
      <span class="news-mini-meta"><span class="tag">${isolate(n.tag)}</span><span>${isolate(n.date)}</span></span>
      <b>${isolate(n.title)}</b>
    </span>
  </button>`;

export const renderHome = ({ go, params = {} }) => {
  const profiles = state.profiles ?? [];
  if (profiles.length === 0) {
    return {
      el: el(html`
        <section class="page home-page">
          <div class="empty-state reveal">
            <span class="empty-ic">${icon('store', 26)}</span>
            <h3>No servers yet</h3>
            <p>They’ll appear here as soon as they’re added.</p>
          </div>
        </section>`),
    };
  }

  const root = el(html`
    <section class="page home-page">
      <div class="hero reveal" style="--i:0">
        <div class="carousel" role="region" aria-roledescription="carousel" aria-label="Featured servers">
          <div class="slides"></div>
          <canvas class="carousel-fx"></canvas>
          <div class="carousel-overlay"></div>
          <button class="car-arrow car-prev" type="button" aria-label="Previous server">${icon('chevronLeft', 18)}</button>
          <button class="car-arrow car-next" type="button" aria-label="Next server">${icon('chevronRight', 18)}</button>
        </div>
        <div class="info-col"><div class="info-card"><div class="info-inner">
          <div class="info-face info-front"></div>
          <div class="info-face info-back"></div>
        </div></div></div>
      </div>
      <div class="dots reveal" style="--i:1" role="tablist" aria-label="Featured servers">
        ${profiles.map((p, i) => html`<button class="dot" type="button" role="tab" tabindex="-1" data-dot="${i}" aria-label="${p.name}"><i class="dot-fill"></i></button>`)}
      </div>
      <div class="section reveal" style="--i:2">
        <div class="section-head"><h2>All servers</h2><button class="btn-text" type="button" data-go="library">Open library</button></div>
        <div class="srv-grid">${profiles.map(gridCard)}</div>
      </div>
      <div class="section reveal" style="--i:3">
        <div class="section-head"><h2>Latest news</h2><button class="btn-text" type="button" data-go="news">All news</button></div>
        <div class="news-row">${(state.news ?? []).slice(0, 3).map(newsMini)}</div>
      </div>
    </section>`);

  const slides = $('.slides', root);
  const overlay = $('.carousel-overlay', root);
  const hero = $('.hero', root);
  const infoCard = $('.info-card', root);
  const fxCanvas = $('.carousel-fx', root);
  const dotsRow = $('.dots', root);
  const fx = createFx(fxCanvas, null, { cells: 3 });
  let index = -1;
  let hovering = false;

  const current = () => profiles[index];

  const setPaused = () => {
    const p = current();
    const preparing = Boolean(p && launch.active?.profileId === p.id);
    // The keyboard in the row (a button of the info card, a dot, the tags'
    // list) holds the server as the pointer over it does: the controls it is
    // on are this server's.
    const active = document.activeElement;
    const keyboard = Boolean(active && (hero.contains(active) || dotsRow.contains(active)))
      || Boolean($('[aria-expanded="true"]', hero));
    root.classList.toggle('is-paused', hovering || keyboard || infoCard.classList.contains('is-flipped') || preparing);
  };

  const fillFront = (p) => {
    $('.info-front', root).innerHTML = String(html`
      <div class="info-slide" style="--k:0">
        <h3 class="info-name">${isolate(p.name)}</h3>
        <p class="info-desc">${isolate(p.description)}</p>
      </div>
      <div class="info-slide info-meta" style="--k:1">
        <span>${isolate(p.gameVersion)} · ${isolate(p.loader)}</span>
        <span class="info-size">${installed(p) ? 'Installed' : `${fmt(p.downloadMb)} MB`}</span>
      </div>
      <div class="info-slide info-actions" style="--k:2">
        ${playButton(p)}
        ${installed(p) ? '' : libraryButton(p, 'lib-round')}
        <button class="lib-btn lib-round" type="button" data-flip aria-label="Server details" title="Server details">${icon('info', 16)}</button>
      </div>`);
    $('.info-back', root).innerHTML = String(html`
      <div class="info-back-head"><h3>Server details</h3>
        <button class="lib-btn lib-round" type="button" data-unflip aria-label="Back" title="Back">${icon('x', 16)}</button></div>
      <dl class="info-rows">
        <div><dt>Server</dt><dd>${p.address
          ? html`<span class="mono selectable">${isolate(p.address)}</span><button class="copy-btn" type="button" data-copy aria-label="Copy address" title="Copy address">${icon('copy', 14)}</button>`
          : 'Singleplayer'}</dd></div>
        <div><dt>Players</dt><dd>${fmt(p.playersOnline)} / ${fmt(p.maxPlayers)}</dd></div>
        <div><dt>Ping</dt><dd>${fmt(p.pingMs)} ms</dd></div>
        <div><dt>Game</dt><dd>${isolate(p.loader)} ${isolate(p.gameVersion)}</dd></div>
        <div><dt>Updated</dt><dd>${isolate(p.updated)}</dd></div>
      </dl>`);
  };

  // Without compositing a CSS animation costs a frame's work at every frame
  // however little it changes, and every frame repaints the window: there
  // the particles and the current dot's fill share the frames of this one
  // loop, two a second as the carousel spans most of the window, and the
  // carousel moves on when the dot is full.
  let shownFor = 0;
  let lastTick = 0;
  const flatLoop = animate((now) => {
    fx.draw(now);
    const dt = lastTick ? Math.min(600, now - lastTick) : 0;
    lastTick = now;
    if (root.classList.contains('is-paused')) return;
    shownFor += dt;
    const fill = $('.dot.is-active .dot-fill', root);
    if (fill) fill.style.transform = `scaleX(${Math.min(1, shownFor / SLIDE_MS).toFixed(3)})`;
    if (shownFor >= SLIDE_MS) step(1);
  }, { flatFps: WIDE_FLAT_FPS });

  const show = async (target, direction = 1) => {
    shownFor = 0;
    lastTick = 0;
    const n = profiles.length;
    index = ((target % n) + n) % n;
    const p = profiles[index];
    remembered.index = index;
    remembered.id = p.id;
    root.style.setProperty('--hue', String(Number(p.hue) || 0));

    for (const old of $$('.slide', slides)) {
      old.classList.add('is-leaving');
      releaseArt(old);
      setTimeout(() => old.remove(), SLIDE_LIFE_MS);
    }
    const slide = el(html`<div class="slide is-entering" style="--dir:${direction}"><canvas class="art slide-art" ${raw(artAttrs(p, { oversample: 1.4 }))}></canvas></div>`);
    slides.append(slide);
    autoPaint(slide);

    const allTags = Array.isArray(p.tags) ? p.tags : [];
    const tags = allTags.slice(0, CAROUSEL_TAGS);
    keepFocus(overlay, () => { overlay.innerHTML = String(html`
      <div class="car-tags">
        ${tags.map((t, i) => html`<span class="chip chip-glass car-tag" style="--t:${150 + 60 * i}ms">${isolate(t)}</span>`)}
        ${allTags.length > tags.length ? html`<button class="chip chip-glass chip-round car-tag car-more" type="button" style="--t:${150 + 60 * tags.length}ms"
          data-more-tags aria-haspopup="dialog" aria-label="More tags" title="More tags">${icon('plus', 14)}</button>` : ''}
      </div>
      <div class="car-title">
        ${drawsWhole(logoWord(p)) ? html`${pixelLogo(logoWord(p), { block: 11, hue: Number(p.hue) || 0 })}
        <span class="car-sub">${isolate(restOfName(p))}</span>` : nameLogo(p.name, logoWord(p), { block: 11, hue: Number(p.hue) || 0 })}
      </div>
      <div class="car-foot">
        <span class="chip chip-glass"><span class="faces">${faceNames(p).map((name) => html`<img class="face" alt="" src="${headURL(name)}">`)}</span>${fmt(p.playersOnline)} playing</span>
        <span class="chip chip-glass">${icon('signal', 14)} ${fmt(p.pingMs)} ms</span>
      </div>`); });

    infoCard.classList.remove('is-flipped');
    keepFocus(infoCard, () => fillFront(p));
    const front = $('.info-front', root);
    front.classList.remove('is-in');
    void front.offsetWidth;
    front.classList.add('is-in');
    syncPlayButtons(infoCard);

    // The dots are one stop for Tab, the current server's; the arrows move
    // along them, and the keyboard follows the server shown.
    const onDot = dotsRow.contains(document.activeElement);
    $$('.dot', root).forEach((d, i) => {
      d.classList.toggle('is-active', i === index);
      d.setAttribute('aria-selected', String(i === index));
      d.tabIndex = i === index ? 0 : -1;
      if (i === index && onDot) d.focus();
      const fill = $('.dot-fill', d);
      fill.style.transform = '';
      fill.classList.remove('run');
      if (i === index) {
        void fill.offsetWidth;
        fill.classList.add('run');
      }
    });
    $$('.srv-card', root).forEach((c, i) => c.classList.toggle('is-current', i === index));
    fx.setKind(sceneInfo(p.art).fx);
    setPaused();
    await frame();
    await frame();
    slide.classList.remove('is-entering');
  };

  const refreshLibraryButtons = () => {
    for (const b of $$('[data-lib]', root)) {
      const p = profiles.find((x) => x.id === b.dataset.lib);
      if (!p) continue;
      const inside = inLibrary(p);
      const text = inside ? 'In your library: click to take it out' : 'Add to library';
      b.classList.toggle('is-in', inside);
      b.setAttribute('aria-label', text);
      b.title = text;
      b.innerHTML = String(icon(inside ? 'check' : 'plus', 16));
    }
  };

  const refreshInstalled = () => keepFocus(root, () => {
    $$('.srv-card', root).forEach((c, i) => {
      const p = profiles[i];
      const corner = $('.srv-corner', c);
      const want = installed(p) ? 'installed' : 'lib';
      if (corner.dataset.kind === want) return;
      corner.dataset.kind = want;
      corner.innerHTML = String(want === 'installed'
        ? html`<span class="srv-installed" title="Installed" aria-label="Installed">${icon('check', 14)}</span>`
        : libraryButton(p, 'lib-glass'));
    });
    const p = current();
    if (p) {
      $('.info-size', root).textContent = installed(p) ? 'Installed' : `${fmt(p.downloadMb)} MB`;
      const actions = $('.info-actions', root);
      const libBtn = $('[data-lib]', actions);
      if (installed(p) && libBtn) libBtn.remove();
      else if (!installed(p) && !libBtn) $('[data-flip]', actions).before(el(String(libraryButton(p, 'lib-round'))));
    }
    refreshLibraryButtons();
  });
  $$('.srv-card', root).forEach((c, i) => { $('.srv-corner', c).dataset.kind = installed(profiles[i]) ? 'installed' : 'lib'; });

  const toggleLibrary = (id) => {
    const p = profiles.find((x) => x.id === id);
    if (!p) return;
    if (inLibrary(p)) {
      removeFromLibrary(id);
      toast({ title: html`Took ${isolate(p.name)} out of your library` });
    } else if (addToLibrary(id)) {
      toast({ title: html`Added ${isolate(p.name)} to your library`, body: 'It’s in the Library, ready to install.', tone: 'ok' });
    } else {
      toast({ title: html`Couldn’t add ${isolate(p.name)} to your library`, body: 'The server’s catalog gives it an id the library can’t keep.', tone: 'error' });
    }
  };

  const step = (d) => show(index + d, d);
  const onKey = (e) => {
    const key = keyOf(e);
    const onDot = e.target instanceof Element && e.target.closest('[data-dot]');
    if (onDot && (key === 'Home' || key === 'End')) {
      e.preventDefault();
      const i = key === 'Home' ? 0 : profiles.length - 1;
      if (i !== index) show(i, i > index ? 1 : -1);
      return;
    }
    if (key !== 'ArrowLeft' && key !== 'ArrowRight') return;
    if (withCommand(e) || keyboardHeld() || e.defaultPrevented) return;
    if (e.target instanceof Element && e.target.closest('input, textarea, select, [contenteditable], .popover')) return;
    e.preventDefault();
    step(key === 'ArrowLeft' ? -1 : 1);
  };

  const tagsPanel = () => el(html`
    <div class="pop-panel tags-panel" role="list" aria-label="Tags">
      ${(current()?.tags ?? []).map((t) => html`<span class="chip chip-soft" role="listitem">${isolate(t)}</span>`)}
    </div>`);

  const offs = [
    on(root, 'click', '.car-prev', () => step(-1)),
    on(root, 'click', '.car-next', () => step(1)),
    on(root, 'click', '[data-dot]', (e, b) => {
      const i = Number(b.dataset.dot);
      if (i !== index) show(i, i > index ? 1 : -1);
    }),
    on(root, 'click', '[data-play]', (e, b) => {
      e.stopPropagation();
      play(b.dataset.play, b);
    }),
    on(root, 'click', '[data-lib]', (e, b) => {
      e.stopPropagation();
      toggleLibrary(b.dataset.lib);
    }),
    on(root, 'click', '[data-more-tags]', (e, b) => { popover(b, tagsPanel, { align: 'start', onClose: setPaused }); setPaused(); }),
    on(root, 'click', '[data-flip]', () => { infoCard.classList.add('is-flipped'); setPaused(); }),
    on(root, 'click', '[data-unflip]', () => { infoCard.classList.remove('is-flipped'); setPaused(); }),
    on(root, 'click', '[data-copy]', async () => {
      const address = current()?.address;
      if (address && await copyText(address)) toast({ title: 'Address copied', body: address, tone: 'ok' });
    }),
    on(root, 'click', '[data-go]', (e, b) => go(b.dataset.go)),
    on(root, 'click', '[data-news]', (e, b) => go('news', { newsId: Number(b.dataset.news) })),
    on(root, 'click', '.srv-card', (e, c) => {
      if (e.target instanceof Element && e.target.closest('button')) return;
      const i = Number(c.dataset.show);
      if (i !== index) show(i, i > index ? 1 : -1);
      root.closest('.page-host')?.scrollTo({ top: 0, behavior: 'smooth' });
    }),
    on(root, 'keydown', '.srv-card', (e, c) => {
      if (e.target !== c || (keyOf(e) !== 'Enter' && keyOf(e) !== ' ')) return;
      e.preventDefault();
      c.click();
    }),
    on(root, 'animationend', '.dot-fill', (e, fill) => {
      if (fill.closest('.dot')?.classList.contains('is-active')) step(1);
    }),
    subscribe('launch', () => { setPaused(); refreshInstalled(); }),
    subscribe('library', refreshLibraryButtons),
  ];
  hero.addEventListener('pointerenter', () => { hovering = true; setPaused(); });
  hero.addEventListener('pointerleave', () => { hovering = false; setPaused(); });
  // Where focus goes next is known once the move is over.
  root.addEventListener('focusin', setPaused);
  root.addEventListener('focusout', () => setTimeout(setPaused));

  const startIndex = () => {
    const byId = (id) => profiles.findIndex((p) => p.id === id);
    let i;
    if (params.profileId !== undefined && params.profileId !== null) i = Math.max(0, byId(params.profileId));
    else if (remembered.id !== null && byId(remembered.id) >= 0) i = byId(remembered.id);
    else i = remembered.index;
    return Math.min(i, profiles.length - 1);
  };
  show(startIndex());
  autoPaint($('.srv-grid', root));
  autoPaint($('.news-row', root));

  return {
    el: root,
    mounted() {
      document.addEventListener('keydown', onKey);
      if (composited) fx.start();
      else flatLoop.start();
    },
    update(next = {}) {
      const i = profiles.findIndex((p) => p.id === next.profileId);
      if (i >= 0 && i !== index) show(i, i > index ? 1 : -1);
      root.closest('.page-host')?.scrollTo({ top: 0, behavior: 'smooth' });
    },
    destroy() {
      for (const off of offs) off();
      document.removeEventListener('keydown', onKey);
      fx.destroy();
      flatLoop.stop();
      releaseArt(root);
    },
  };
};
