// The player's skin and cape as the pages know them.
import { invoke } from './api.js';

const mine = { current: null };

// A server account's skin lives on the backend; the session learns it here.
export const withTextures = async (session) => {
  if (session?.kind !== 'password') return session;
  mine.current = await invoke('textures_mine').catch(() => null);
  const skin = mine.current?.skin?.data;
  return skin ? { ...session, skin } : session;
};

// Nothing to follow yet: the skin editor's events join with it.
export const initSkins = async () => {};
