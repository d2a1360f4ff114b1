// The player's own and shared modpacks as profile cards: loaded at boot and
// again whenever the native side says they changed.
import { invoke, listen } from './api.js';
import { emit, state } from './state.js';

export const loadPacks = async () => {
  const cards = await invoke('packs_list').catch(() => []);
  state.packs = Array.isArray(cards) ? cards : [];
  return state.packs;
};

export const initPacks = async () => {
  await loadPacks();
  await listen('packs:changed', async () => {
    await loadPacks();
    emit('packs');
  });
};
