// What the host does by itself when the plain engine ends under it (a crash, a
// kill from outside, a clean exit nobody asked for): the reason is already
// recorded by the engine's event task; here the system proxy that pointed at the
// engine is cleared and the page is told. None of it waits for the page, so it
// holds while the page is busy or frozen; the page reads the state when it next
// asks.
#pragma once

#include "shell/app.h"

namespace orvyn::host {

/// On the main thread, after the engine's end was recorded. Leaves everything alone when a newer
/// engine is recorded by then (its connect sets the proxy itself).
void on_engine_lost(shell::App& app);

}  // namespace orvyn::host
