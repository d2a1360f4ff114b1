// The key a keyboard event stands for, as the pages name keys. Every key test
// in the pages reads it here, never `e.key` alone: WebKitGTK names no key for
// some X key symbols, and Shift+Tab is one of them (X sends ISO_Left_Tab),
// so it arrives as key "Unidentified" with code "Tab" and key code 9.
const BY_CODE = {
  Tab: 'Tab', Enter: 'Enter', NumpadEnter: 'Enter', Escape: 'Escape', Space: ' ',
  ArrowLeft: 'ArrowLeft', ArrowRight: 'ArrowRight', ArrowUp: 'ArrowUp', ArrowDown: 'ArrowDown', Home: 'Home', End: 'End',
};
const BY_KEY_CODE = {
  9: 'Tab', 13: 'Enter', 27: 'Escape', 32: ' ', 35: 'End', 36: 'Home', 37: 'ArrowLeft', 38: 'ArrowUp', 39: 'ArrowRight', 40: 'ArrowDown',
};

export const keyOf = (e) => {
  if (e.key && e.key !== 'Unidentified') return e.key;
  return BY_CODE[e.code] ?? BY_KEY_CODE[e.keyCode] ?? '';
};

// Ctrl, Alt or Meta held: the key is a shortcut, not a move.
export const withCommand = (e) => e.ctrlKey || e.altKey || e.metaKey;
