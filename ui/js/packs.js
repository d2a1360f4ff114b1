// The player's packs on the pages (own ones, then those friends shared) and
// the game versions the modpack editor offers.
import { invoke, listen } from './api.js';
import { emit, state } from './state.js';

export const loadPacks = async () => {
  const packs = await invoke('packs_list').catch(() => []);
  state.packs = Array.isArray(packs) ? packs : [];
  return state.packs;
};

// Dotted versions compared part by part, each read as the number it starts
// with: below zero when a is the newer one, so sorting puts the newest first.
export const compareVersions = (a, b) => {
  const pa = String(a).split('.');
  const pb = String(b).split('.');
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = parseInt(pa[i] ?? '', 10) || 0;
    const y = parseInt(pb[i] ?? '', 10) || 0;
    if (x !== y) return y - x;
  }
  return 0;
};

export const olderThan = (a, b) => compareVersions(a, b) > 0;

const OLDEST_PLAYABLE = '1.4.7';
let versions = null;

// Asked once for the life of the pages; a failed call is asked again next time.
export const gameVersions = async () => {
  if (versions) return versions;
  try {
    const list = await invoke('game_versions');
    versions = (Array.isArray(list) ? list : []).map((v) => String(v?.id ?? '')).filter((id) => id && !olderThan(id, OLDEST_PLAYABLE));
    return versions;
  } catch {
    return [];
  }
};

export const initPacks = async () => {
  await loadPacks();
  await listen('packs:changed', async () => {
    await loadPacks();
    emit('packs', state.packs);
  });
};

// ---- how mods and builds are shown ----

// The two mod hosts' image CDNs: the only image origins besides the pages'
// own that the content policy allows.
const ICON_PREFIXES = ['data:image/png;base64,', 'https://cdn.modrinth.com/', 'https://media.forgecdn.net/'];
export const iconAllowed = (url) => typeof url === 'string' && ICON_PREFIXES.some((p) => url.startsWith(p));

export const tileLetter = (name) => [...String(name ?? '').trim()][0]?.toUpperCase() ?? '?';

export const tileHue = (name) => {
  let h = 7;
  for (const ch of String(name ?? '').trim()) h = (h * 31 + ch.charCodeAt(0)) % 360;
  return h;
};

// A build's mark in the loader-version list.
export const loaderVersionLabel = (loader, build) => {
  const version = String(build?.version ?? '');
  if (loader === 'Forge' && build?.stable === true) return `${version} (recommended)`;
  if (/alpha|beta|pre|rc/i.test(version)) return `${version} (beta)`;
  return version;
};

export const SOURCES = { modrinth: 'Modrinth', curseforge: 'CurseForge' };
export const sourceLabel = (source) => SOURCES[source] ?? 'Modrinth';
