// The News page: every news item of the catalog with a tag filter; the first
// item is the feature while all tags are shown. It can highlight one item.
import { $, $$, el, html, isolate, on, raw, sleep } from '../dom.js';
import { artAttrs, autoPaint, releaseArt } from '../art.js';
import { icon } from '../icons.js';
import { artFor, OWN_ART, profileById, state } from '../state.js';
import { movePill } from '../ui.js';

const HIGHLIGHT_DELAY_MS = 350;

const newsCard = (item, i, feature) => {
  const p = profileById(item.profile);
  const hue = p ? Number(p.hue) || 0 : OWN_ART.hue;
  return html`
    <article class="news-card reveal ${feature ? 'is-feature' : ''}" style="--i:${i + 1}" data-news="${item.id}" data-key="${item.id}">
      <div class="news-art">
        <canvas class="art" ${raw(artAttrs(artFor(item.profile), { fy: 0.5 }))}></canvas>
        <span class="chip chip-glass news-tag">${isolate(item.tag)}</span>
      </div>
      <div class="news-text">
        <div class="news-meta"><i class="hue-dot" style="--dot:${hue}"></i><span>${p ? isolate(p.name) : 'Launcher'}</span><span class="news-date">${isolate(item.date)}</span></div>
        <h3 class="news-title">${isolate(item.title)}</h3>
        <p class="news-body">${isolate(item.body)}</p>
        ${p ? html`<button class="btn-text news-open" type="button" data-open="${p.id}">Open server ${icon('arrowRight', 14)}</button>` : ''}
      </div>
    </article>`;
};

export const renderNews = ({ go, params = {} }) => {
  const items = state.news ?? [];
  const tags = ['All', ...new Set(items.map((n) => n.tag))];
  let filter = 'All';
  const root = el(html`
    <section class="page news-page">
      <div class="page-head reveal" style="--i:0">
        <div><h1>News</h1><p>Updates, events and patch notes from every server.</p></div>
        <div class="chips" role="tablist" aria-label="Filter news">
          <span class="chips-pill"></span>
          ${tags.map((t) => html`<button class="chip-tab" type="button" role="tab" data-tag="${t}">${isolate(t)}</button>`)}
        </div>
      </div>
      <div class="news-grid"></div>
    </section>`);
  const grid = $('.news-grid', root);
  const chips = $('.chips', root);

  const draw = () => {
    releaseArt(grid);
    const shown = filter === 'All' ? items : items.filter((n) => n.tag === filter);
    grid.innerHTML = String(html`${shown.map((n, i) => newsCard(n, i, filter === 'All' && i === 0))}`);
    autoPaint(grid);
    movePill(chips, $$('[data-tag]', chips).find((c) => c.dataset.tag === filter));
  };

  const highlight = (id) => {
    const target = $$('.news-card', grid).find((c) => c.dataset.news === String(id));
    if (!target) return;
    target.scrollIntoView({ block: 'center', behavior: 'smooth' });
    target.classList.remove('is-highlit');
    void target.offsetWidth;
    target.classList.add('is-highlit');
  };

  const offs = [
    on(root, 'click', '[data-tag]', (e, b) => {
      filter = b.dataset.tag;
      draw();
    }),
    on(root, 'click', '[data-open]', (e, b) => go('home', { profileId: b.dataset.open })),
  ];
  draw();

  return {
    el: root,
    async mounted() {
      movePill(chips, $$('[data-tag]', chips).find((c) => c.dataset.tag === filter));
      if (params.newsId === undefined || params.newsId === null) return;
      await sleep(HIGHLIGHT_DELAY_MS);
      highlight(params.newsId);
    },
    update(next = {}) {
      if (next.newsId === undefined || next.newsId === null) return;
      if (filter !== 'All') {
        filter = 'All';
        draw();
      }
      highlight(next.newsId);
    },
    destroy() {
      for (const off of offs) off();
      releaseArt(grid);
    },
  };
};
