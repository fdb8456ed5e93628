#include "core/config/settings_json.h"

#include <nlohmann/json.hpp>

namespace launcher_core::config {

std::string settings_to_wire(const Settings& settings) { return json::to_json(settings); }

Result<Settings, json::Error> settings_from_wire(std::string_view text) {
  return json::from_json<Settings>(text);
}

std::string serialize_settings(const Settings& settings) { return json::to_json_pretty(settings); }

nlohmann::json migrate_settings_value(nlohmann::json value) {
  if (!value.is_object()) return value;

  // Files from before `afterLaunch` kept only the release flag.
  if (auto game = value.find("game"); game != value.end() && game->is_object()) {
    auto flag = game->find("releaseWebviewWhilePlaying");
    if (!game->contains("afterLaunch") && flag != game->end() && flag->is_boolean() &&
        flag->get<bool>()) {
      (*game)["afterLaunch"] = "release";
    }
  }

  // Files from before `concurrencyMode`: a concurrency other than the old default was a choice.
  if (auto download = value.find("download"); download != value.end() && download->is_object()) {
    download->erase("source");
    if (!download->contains("concurrencyMode")) {
      bool manual = false;
      if (auto max = download->find("maxConcurrency"); max != download->end()) {
        if (max->is_number_unsigned()) {
          manual = max->get<uint64_t>() != 32;
        } else if (max->is_number_integer()) {
          manual = max->get<int64_t>() >= 0 && max->get<int64_t>() != 32;
        }
      }
      (*download)["concurrencyMode"] = manual ? "manual" : "auto";
    }
  }
  return value;
}

void merge_json_value(nlohmann::json& base, nlohmann::json overlay) {
  if (!base.is_object() || !overlay.is_object()) {
    base = std::move(overlay);
    return;
  }
  for (auto entry = overlay.begin(); entry != overlay.end(); ++entry) {
    auto it = base.find(entry.key());
    if (it != base.end()) {
      merge_json_value(*it, std::move(entry.value()));
    } else {
      base[entry.key()] = std::move(entry.value());
    }
  }
}

Result<Settings, json::Error> settings_from_value(const nlohmann::json& value) {
  nlohmann::json merged = json::to_value(Settings{});
  merge_json_value(merged, value);
  return json::from_value<Settings>(merged);
}

Result<nlohmann::json, json::Error> parse_settings_document(std::string_view text) {
  json::Reader reader(text, json::Reader::Mode::Lenient);
  nlohmann::json value;
  if (!reader.read_generic(value) || !reader.finish()) return err(reader.take_error());
  return value;
}

Result<Settings, json::Error> settings_from_document(std::string_view text) {
  auto value = parse_settings_document(text);
  if (!value) return err(std::move(value).error());
  auto settings = settings_from_value(migrate_settings_value(std::move(value).value()));
  if (!settings) {
    // The merged value has no place in the file; reading the text itself (absent keys keeping
    // their defaults, as the merge does) finds the same fault with its line and column. A repeated
    // key, which the file form allows, is not that fault.
    auto located = json::from_json_lenient<Settings>(text);
    if (!located && located.error().line != 0 &&
        located.error().message.rfind("duplicate field", 0) != 0) {
      return err(std::move(located).error());
    }
  }
  return settings;
}

}  // namespace launcher_core::config
