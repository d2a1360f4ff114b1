// The player's skin and cape as the pages know them, every skin and cape
// command, and a cache of other players' faces shared by all pages.
import { invoke, listen } from './api.js';
import { skinFace } from './pixel.js';
import { emit, state } from './state.js';

export const mine = { current: null };

// uuid -> promise of a face data URL or null.
const faces = new Map();

// A server account's skin lives on the backend; the session learns it here.
export const withTextures = async (session) => {
  if (session?.kind !== 'password') return session;
  mine.current = await invoke('textures_mine').catch(() => null);
  const skin = mine.current?.skin?.data;
  return skin ? { ...session, skin } : session;
};

export const sameTextures = (a, b) => (a?.skin?.hash ?? null) === (b?.skin?.hash ?? null)
  && (a?.skin?.model ?? null) === (b?.skin?.model ?? null)
  && (a?.cape?.hash ?? null) === (b?.cape?.hash ?? null);

const applyTextures = async (textures) => {
  mine.current = textures;
  const session = state.session;
  if (session) {
    const skin = textures?.skin?.data ?? null;
    const face = skin ? await skinFace(skin) : null;
    // The player may have signed out while the face was being made.
    if (state.session === session) {
      state.session = { ...session, skin, face };
      if (session.uuid) faces.set(session.uuid, Promise.resolve(face));
    }
  }
  emit('textures', textures);
  return textures;
};

const change = async (cmd, args) => applyTextures(await invoke(cmd, args));

const bytesOf = async (file) => Array.from(new Uint8Array(await file.arrayBuffer()));

export const reloadMine = async () => applyTextures(await invoke('textures_mine'));
export const uploadSkin = async (file, model) => change('skin_upload', { png: await bytesOf(file), model });
export const setModel = (model) => change('skin_model', { model });
export const removeSkin = () => change('skin_delete');
export const uploadCape = async (file) => change('cape_upload', { png: await bytesOf(file) });
export const removeCape = () => change('cape_delete');

export const faceOf = (uuid) => {
  if (!faces.has(uuid)) {
    faces.set(uuid, invoke('textures_of', { uuid })
      .then((t) => (t?.skin?.data ? skinFace(t.skin.data) : null))
      .catch(() => null));
  }
  return faces.get(uuid);
};

export const initSkins = async () => {
  await listen('friends:textures', ({ payload }) => {
    const uuid = payload?.uuid;
    if (!uuid) return;
    if (uuid === state.session?.uuid) {
      // A change made in this launcher has been applied already.
      if (!sameTextures(payload, mine.current)) reloadMine().catch(() => {});
      return;
    }
    faces.delete(uuid);
    emit('faces', uuid);
  });
};
