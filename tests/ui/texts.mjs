// Texts as real catalogs and friends hold them, and as hostile ones do: one
// long word, a long article, names in other scripts, a direction override,
// a count no server has. Each as the native side hands it to the pages
// (names, tags and dates cut to 40 characters), so the pages are tried on
// what can reach them.
import fs from 'node:fs';
import path from 'node:path';
import { root, sampleCatalog } from './rig.mjs';

// The page check: a list of what cannot be read or reached as drawn.
export const fitScript = fs.readFileSync(path.join(root, 'tests/ui/fit.js'), 'utf8');
export const unfit = (page) => page.evaluate(fitScript);

const WORDS = 'the quick mountain river carried stone and timber past villages where builders gathered every evening'.split(' ');
export const article = (words) => Array.from({ length: words }, (_, i) => WORDS[i % WORDS.length]).join(' ');

export const TEXTS = {
  longWord: 'Abcdefghijklmnopqrstuvwxyzabcdefghijklmn', // 40 letters, one word
  japanese: 'ひだまり建築クラフトサーバー・サバイバル',
  arabic: 'خادم البناء العربي الكبير للمغامرين',
  override: '\u202Egnp.exe',
  overrideAuthor: '\u202Eemos-rohtua',
  longTag: 'Announcement-and-patch-notes-for-everyon', // 40 letters
  longDate: 'Thursday, the seventeenth of December 20',
  longTitle: Array.from({ length: 100 }, () => 'Worldbuilding').join('').slice(0, 1500),
  article: article(2000),
  query: 'q'.repeat(20_000),
  huge: 1e300,
};

// The built-in catalog with every outside text at its worst.
export const hostileCatalog = () => {
  const base = { ...sampleCatalog(), source: 'server', base: 'http://127.0.0.1:9' };
  const names = [TEXTS.longWord, TEXTS.japanese, TEXTS.arabic, TEXTS.override];
  return {
    ...base,
    name: TEXTS.longWord,
    links: [{ label: TEXTS.longWord, url: 'https://example.org/a', icon: 'rules' }, { label: TEXTS.arabic, url: 'https://example.org/b', icon: 'discord' }],
    profiles: base.profiles.map((p, i) => ({
      ...p,
      name: names[i],
      tagline: TEXTS.article.slice(0, 400),
      tags: [TEXTS.longTag, TEXTS.japanese, TEXTS.override, 'pvp', 'economy', 'quests', 'mini-games', 'seasonal'],
      loader: i === 0 ? TEXTS.longWord : p.loader,
      gameVersion: i === 0 ? '1.21.4-pre-release-candidate-experimental' : p.gameVersion,
      playersOnline: TEXTS.huge,
      maxPlayers: TEXTS.huge,
      downloadMb: TEXTS.huge,
      mods: TEXTS.huge,
      pingMs: TEXTS.huge,
    })),
    news: base.news.map((n, i) => ({
      ...n,
      tag: [TEXTS.longTag, TEXTS.override, TEXTS.japanese][i % 3] + (i > 2 ? i : ''),
      date: i % 2 ? TEXTS.override : TEXTS.longDate,
      title: i === 0 ? TEXTS.longTitle : [TEXTS.japanese, TEXTS.arabic, TEXTS.longWord][i % 3],
      body: i === 0 ? TEXTS.article : TEXTS.article.slice(0, 600),
    })),
  };
};

export const hostileFriends = () => ({
  connected: true,
  friends: [
    { uuid: 'f1', username: TEXTS.longWord, presence: { state: 'hosting', pack: 'aurora-survival' } },
    { uuid: 'f2', username: TEXTS.japanese, presence: { state: 'server', server: TEXTS.arabic } },
    { uuid: 'f3', username: TEXTS.override, presence: { state: 'singleplayer', pack: TEXTS.longWord } },
    { uuid: 'f4', username: TEXTS.arabic, presence: { state: 'offline' } },
  ],
  incoming: [{ uuid: 'f5', username: TEXTS.longWord }, { uuid: 'f6', username: TEXTS.arabic }],
  outgoing: [{ uuid: 'f7', username: TEXTS.japanese }],
  inWorld: false,
});

export const hostileHits = () => [
  { id: 'a1', title: TEXTS.longTitle.slice(0, 300), author: TEXTS.overrideAuthor, description: TEXTS.article.slice(0, 500), downloads: TEXTS.huge, icon: '' },
  { id: 'a2', title: TEXTS.japanese, author: TEXTS.arabic, description: TEXTS.arabic, downloads: 12, icon: '' },
  { id: 'a3', title: 'Sodium', author: 'jellysquid', description: 'Fast', downloads: 1234567, icon: '' },
];

// Where each piece of a line is drawn: in the order it is written, left to
// right, or the places it was drawn at.
export const readsInOrder = (page, selector, pieces) => page.evaluate(([sel, list]) => {
  const root = document.querySelector(sel);
  if (!root) return `no ${sel}`;
  const places = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let text = walker.nextNode();
  let from = 0;
  for (const piece of list) {
    let at = -1;
    while (text && (at = text.data.indexOf(piece, from)) < 0) { text = walker.nextNode(); from = 0; }
    if (!text) return `no "${piece}" in "${root.textContent}"`;
    const range = document.createRange();
    range.setStart(text, at);
    range.setEnd(text, at + 1);
    places.push(Math.round(range.getBoundingClientRect().left));
    from = at + piece.length;
  }
  return places.every((x, i) => i === 0 || x > places[i - 1]) ? 'in order' : `drawn at ${places.join(', ')}: "${root.textContent}"`;
}, [selector, pieces]);
