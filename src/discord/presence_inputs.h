// What a presence pass reads from the rest of the launcher.
#pragma once

#include "core/app.h"
#include "discord/presence_activity.h"
#include "server/catalog_records.h"

namespace launcher::discord {

// Takes the signed-in player and the three parts of Friends one after the
// other, each lock let go before the next.
PresenceInputs read_presence_inputs(const App& app, const server::Catalog& catalog);

}  // namespace launcher::discord
