/*
 * Holds a whole catalog as JSON text built into the program and parses it on request, as the last
 * resort of load_cached_catalog when catalog.json can't be read or parsed. The text goes through
 * the same parse_catalog as a backend reply, so the same required keys and name cuts apply to it.
 * Card keys that Profile does not name, such as tagline or hue, land in extra. Nothing is cached
 * here: each call of embedded_catalog parses anew and hands over a catalog of its own, whose
 * source and base the caller sets.
 */
#include "server/embedded_catalog.h"

#include "core/result.h"

namespace launcher::server {
namespace {

// The catalog shown when neither the backend nor catalog.json can give one:
// the product's name, password and offline sign-in, six sample news items
// and four sample servers with their card keys.
constexpr std::string_view kEmbeddedCatalog = R"json({
  "name": "Hearthlode",
  "links": [],
  "auth": {
    "password": true,
    "offline": true,
    "microsoft": false
  },
  "news": [
    {
      "id": 1,
      "tag": "Launcher",
      "profile": null,
      "title": "Welcome to Hearthlode",
      "date": "2024-05-10",
      "body": "Sign in, pick a server and press Play: the launcher installs the game, the loader and the mods for you."
    },
    {
      "id": 2,
      "tag": "Event",
      "profile": "aurora-survival",
      "title": "Build contest: lanterns",
      "date": "2024-05-08",
      "body": "Light up the spawn town. The three brightest builds win a month of supporter perks."
    },
    {
      "id": 3,
      "tag": "Update",
      "profile": "skyward-isles",
      "title": "New quest chapter",
      "date": "2024-04-20",
      "body": "Twenty new quests take your island from cobblestone to crystal."
    },
    {
      "id": 4,
      "tag": "Tournament",
      "profile": "arena-classic",
      "title": "Spring duels",
      "date": "2024-04-02",
      "body": "Sign-ups for the spring duel bracket are open until the end of the month."
    },
    {
      "id": 5,
      "tag": "Update",
      "profile": "neon-tech",
      "title": "Power grid rework",
      "date": "2024-05-09",
      "body": "Cables now carry power between districts, and substations show their load."
    },
    {
      "id": 6,
      "tag": "Community",
      "profile": "aurora-survival",
      "title": "Market day",
      "date": "2024-04-27",
      "body": "Every Saturday the market square opens for trading: bring your spare diamonds, rare seeds and maps, and meet the neighbours you only knew from the chat log until now."
    }
  ],
  "profiles": [
    {
      "id": "aurora-survival",
      "name": "Aurora Survival",
      "gameVersion": "1.20.1",
      "loader": "Fabric",
      "address": null,
      "tagline": "Calm survival under northern lights",
      "description": "A friendly survival world with claims, a player market and weekly build contests.",
      "category": "Survival",
      "tags": [
        "survival",
        "economy",
        "community"
      ],
      "art": "aurora",
      "hue": 190,
      "playersOnline": 42,
      "maxPlayers": 200,
      "pingMs": 38,
      "downloadMb": 96,
      "mods": 24,
      "updated": "2024-05-02"
    },
    {
      "id": "skyward-isles",
      "name": "Skyward Isles",
      "gameVersion": "1.20.4",
      "loader": "Fabric",
      "address": null,
      "tagline": "Start on a rock, end with an empire",
      "description": "Skyblock islands with quests, generators and co-op teams of up to four.",
      "category": "Skyblock",
      "tags": [
        "skyblock",
        "quests",
        "coop"
      ],
      "art": "islands",
      "hue": 140,
      "playersOnline": 17,
      "maxPlayers": 120,
      "pingMs": 45,
      "downloadMb": 64,
      "mods": 18,
      "updated": "2024-04-20"
    },
    {
      "id": "arena-classic",
      "name": "Arena Classic",
      "gameVersion": "1.8.9",
      "loader": "Vanilla",
      "address": null,
      "tagline": "Fast rounds, fair fights",
      "description": "Duels and team arenas on the classic combat rules, no mods needed.",
      "category": "PvP",
      "tags": [
        "pvp",
        "duels",
        "minigames"
      ],
      "art": "arena",
      "hue": 10,
      "playersOnline": 63,
      "maxPlayers": 300,
      "pingMs": 29,
      "downloadMb": 12,
      "mods": 0,
      "updated": "2024-03-11"
    },
    {
      "id": "neon-tech",
      "name": "Neon Tech",
      "gameVersion": "1.20.1",
      "loader": "Quilt",
      "address": null,
      "tagline": "Machines, circuits and glowing cities",
      "description": "A tech world where you automate, trade power and light up a shared city.",
      "category": "Tech",
      "tags": [
        "tech",
        "automation",
        "building"
      ],
      "art": "neon",
      "hue": 285,
      "playersOnline": 9,
      "maxPlayers": 80,
      "pingMs": 52,
      "downloadMb": 148,
      "mods": 57,
      "updated": "2024-05-09"
    }
  ]
})json";

}  // namespace

// The view points into a constant that lives as long as the program, so it may be kept without a
// copy. An edit of the text has to keep each news item's profile either null or one of the profile
// ids, since parse_catalog does not compare them.
std::string_view embedded_catalog_text() { return kEmbeddedCatalog; }

Catalog embedded_catalog() {
  auto catalog = parse_catalog(embedded_catalog_text());
  // The text is fixed at build time, so a failure here comes from an edit of it, not from the
  // network or the disk, and no further fallback is left to try. Taking "loader" out of one
  // profile is enough to end up here, because Profile requires it; taking out "address" is not.
  // The catalog.json in the message means this text, not the file in the data folder.
  if (!catalog) die("catalog.json is invalid");
  // Moved out of the Result, which would otherwise be copied from, news and profiles included.
  return std::move(*catalog);
}

}  // namespace launcher::server
