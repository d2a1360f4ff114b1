// How the web view draws the pages on this machine.
//
// WebKit composites pages on the GPU through EGL. On a machine without a GPU
// render node (no GPU, a virtual machine, Xvfb) EGL falls back to Mesa's
// software rasteriser, and WebKitGTK's threaded compositor crashes the page
// process inside it once the pages animate: the window then freezes on its
// last frame. Painting without compositing works everywhere, so that is the
// way on such machines. Machines with a render node keep WebKit's default,
// and so does a player who set one of WebKit's own rendering variables.
#pragma once

namespace launcher::shell {

// Whether the web view should paint without compositing. Decided once, before
// the web view exists.
bool paint_without_compositing();

// Whether the pages get view transitions. WebKit draws a running transition
// only through compositing layers: a view painting without compositing (our
// choice above, or the player's own WEBKIT_DISABLE_COMPOSITING_MODE) draws
// nothing at all from the transition's start, and the window is left showing
// GTK's background for good. Without them the pages change at once.
bool view_transitions_paint(bool without_compositing);

}  // namespace launcher::shell
