// The catalog's presence section (key "discord"): which Discord application
// the activity is shown under, its texts and images, and link buttons. Texts
// are kept exactly as the backend sent them, placeholders unfilled.
#pragma once

#include <string>
#include <vector>

#include "records/record.h"

namespace launcher::server {

struct Button {
  std::string label;
  std::string url;  // "{download}" stands for the backend's download page
};

struct Config {
  std::string applicationId;
  std::string details;          // while a game runs
  std::string state;
  bool showInLauncher = false;  // show a presence while only the launcher runs
  std::string launcherDetails;
  std::string launcherState;
  std::string largeImage;
  std::string largeText;
  std::string smallImage;
  std::string smallText;
  bool showElapsed = false;
  std::vector<Button> buttons;
};

}  // namespace launcher::server

template <>
inline constexpr auto launcher::records::describe<launcher::server::Button> =
    record<server::Button>("Button", member("label", &server::Button::label), member("url", &server::Button::url));

template <>
inline constexpr auto launcher::records::describe<launcher::server::Config> = record<server::Config>(
    "Config", member("applicationId", &server::Config::applicationId), member("details", &server::Config::details),
    member("state", &server::Config::state), member("showInLauncher", &server::Config::showInLauncher),
    member("launcherDetails", &server::Config::launcherDetails),
    member("launcherState", &server::Config::launcherState), member("largeImage", &server::Config::largeImage),
    member("largeText", &server::Config::largeText), member("smallImage", &server::Config::smallImage),
    member("smallText", &server::Config::smallText), member("showElapsed", &server::Config::showElapsed),
    member("buttons", &server::Config::buttons));
