// The friends module of the pages. The drawer and the friends events join
// with their page; the status of a friend is needed by the main screen now.

const PLAYING = new Set(['menus', 'singleplayer', 'hosting', 'server', 'ingame']);

// "offline", "playing" (in the game in any way) or "online" (anything else,
// such as sitting in the launcher).
export const statusOf = (friend) => {
  const s = friend?.presence?.state;
  if (!s || s === 'offline') return 'offline';
  return PLAYING.has(s) ? 'playing' : 'online';
};

export const initFriends = async () => {};
