/*
 * Implements argument look-up in a JSON payload, the wording of call errors, the type descriptions
 * of fallible results, and the registry of commands. Registry entries are added, optionally sorted
 * and described, and then indexed by check_names; find answers from that index alone, so it finds
 * nothing before the check has succeeded. The last part gives a command the error to report when
 * its background task throws.
 */
#include "app/registry/command.h"

#include <map>
#include <algorithm>

namespace launcher_app::registry {

// The value slices point into text, so the two must stay together at a fixed address. Moving an
// ArgPayload hands over only the pointer to this struct, which keeps the slices valid even when
// text is short enough to be stored inside the string object.
struct ArgPayload::Impl {
  std::string text;
  bool object = false;
  // Each key with the exact text of its value, in payload order.
  std::vector<std::pair<std::string, std::string_view>> values;
};

ArgPayload::ArgPayload() : impl_(std::make_unique<Impl>()) {}
ArgPayload::~ArgPayload() = default;
ArgPayload::ArgPayload(ArgPayload&&) noexcept = default;
ArgPayload& ArgPayload::operator=(ArgPayload&&) noexcept = default;

ArgPayload ArgPayload::parse(std::string_view json_text) {
  ArgPayload p;
  Impl& impl = *p.impl_;
  impl.text.assign(json_text);
  // The slices must be cut from the stored copy; the caller's text may be gone by the time of a
  // look-up.
  const std::string_view text = impl.text;
  launcher_core::json::Reader r(text);
  std::vector<std::pair<std::string, std::string_view>> values;
  bool ok = launcher_core::json::read_object(r, "a map", [&](std::string_view key) {
    r.peek();
    const size_t start = r.offset();
    if (!r.skip_value()) return false;
    values.emplace_back(std::string(key), text.substr(start, r.offset() - start));
    return true;
  });
  // Entries are published only when the whole text was read as one object. Otherwise the payload
  // stays a non-object without values, whether the text was malformed or merely of another kind.
  if (ok && r.finish()) {
    impl.object = true;
    impl.values = std::move(values);
  }
  return p;
}

bool ArgPayload::is_object() const { return impl_->object; }

ArgPayload::Lookup ArgPayload::lookup(std::string_view key) const {
  // A key given twice takes its last value.
  for (auto it = impl_->values.rbegin(); it != impl_->values.rend(); ++it) {
    if (it->first != key) continue;
    // Compares raw JSON text: the string "null" still has its quotes here and so counts as
    // present. An absent key falls through to the default Lookup instead.
    if (it->second == "null") return Lookup{Presence::Null, "null"};
    return Lookup{Presence::Present, it->second};
  }
  return {};
}

// Drops underscores and raises an ASCII lower-case letter that follows one: instance_id becomes
// instanceId. Leading underscores raise nothing (_id becomes id), repeated ones act as one, and a
// digit uses up the raise, so world_2d becomes world2d.
std::string camel_case(std::string_view snake) {
  std::string out;
  out.reserve(snake.size());
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = !out.empty();
      continue;
    }
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    upper = false;
    out += c;
  }
  return out;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view description) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(description);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string state_not_managed_text(std::string_view command, std::string_view field) {
  return "state not managed for field `" + std::string(field) + "` on command `" +
         std::string(command) + "`. You must call `.manage()` before using this command";
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string json_string(std::string_view text) {
  return launcher_core::json::to_json(std::string(text));
}

TypeDesc describe_app_error(TypeMap& map) {
  return map.register_named(
      std::string(kAppErrorKey), "AppError", "launcher_app_lib::error", "", {}, [](TypeMap& m) {
        TypeDesc text = describe<std::string>(m);
        Field args = named_field("args", describe<std::map<std::string, std::string>>(m),
                                 " 错误码的措辞要填的值（例如 count、folder）；没有时不发");
        // Marks the field as one that may be left out, unlike detail, which is described as
        // nullable.
        args.optional = true;
        return record_struct({
            named_field("code", text, " 稳定的错误码，格式 `<域>.<原因>`，前端可以按它给出「下一步」按钮"),
            named_field("message", text, " 给用户看的中文人话"),
            named_field("detail", TypeDesc::nullable(text), " 技术细节（错误链），已脱敏，可复制给开发者"),
            args,
        });
      });
}

// The Result type is described with placeholders T and E, under the same key for every command;
// the concrete success type and AppError go in as the arguments of this use.
TypeDesc describe_fallible(TypeMap& map, TypeDesc success, std::string success_full_name) {
  TypeDesc error = describe_app_error(map);
  return map.register_named(
      std::string(kResultKey), "Result", "std::result", "", {"T", "E"},
      [](TypeMap&) {
        TypeDesc d;
        d.kind = TypeDesc::Kind::Enum;
        for (const char* v : {"Ok", "Err"}) {
          Variant variant;
          variant.name = v;
          variant.shape = TypeDesc::Shape::Unnamed;
          Field f;
          f.type.push_back(TypeDesc::generic(v[0] == 'O' ? "T" : "E"));
          variant.fields.push_back(std::move(f));
          d.variants.push_back(std::move(variant));
        }
        return d;
      },
      {{"T", {std::move(success)}, std::move(success_full_name)},
       {"E", {std::move(error)}, std::string(kAppErrorKey)}});
}

void CommandRegistry::add(CommandEntry entry) { commands_.push_back(std::move(entry)); }

// Commands missing from the order all rank as order.size(), so they go last, and the stable sort
// keeps them in registration order. A name listed twice counts at its first place, since emplace
// does not overwrite. Sort before check_names, whose index stores positions.
void CommandRegistry::order_by(const std::vector<std::string>& order) {
  std::unordered_map<std::string_view, size_t> rank;
  for (size_t i = 0; i < order.size(); ++i) rank.emplace(order[i], i);
  const auto key = [&](const CommandEntry& e) {
    auto it = rank.find(e.name);
    return it == rank.end() ? order.size() : it->second;
  };
  std::stable_sort(commands_.begin(), commands_.end(),
                   [&](const CommandEntry& a, const CommandEntry& b) { return key(a) < key(b); });
}

void CommandRegistry::describe_all() {
  for (auto& c : commands_) {
    if (c.describe) c.describe(types_, c);
  }
}

void CommandRegistry::rename(size_t index, std::string exposed) {
  // The index keys are views of the command names, so they must go before a name is replaced.
  // Look-ups find nothing until check_names has run again.
  index_.clear();
  // An index out of range throws std::out_of_range.
  commands_.at(index).name = std::move(exposed);
}

launcher_core::Status<std::string> CommandRegistry::finish() {
  describe_all();
  return check_names();
}

// Rebuilds the index from name to position and reports the first repeated name. On failure the
// index is emptied, so find cannot answer from a partial one. Later changes to the command list
// call for another run, as keys and positions refer to the list as it stands now.
launcher_core::Status<std::string> CommandRegistry::check_names() {
  index_.clear();
  for (size_t i = 0; i < commands_.size(); ++i) {
    const std::string& name = commands_[i].name;
    if (!index_.emplace(std::string_view(name), i).second) {
      index_.clear();
      return launcher_core::err("Command '" + name +
                                "' is registered multiple times. Remove the duplicate registration.");
    }
  }
  return launcher_core::ok_unit();
}

// The pointer refers into the command list and lasts only until that list is changed.
const CommandEntry* CommandRegistry::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &commands_[it->second];
}

}  // namespace launcher_app::registry

namespace launcher_app {

// Must be called from within a catch handler: the bare throw raises the exception being handled
// again to learn its type, and with none active it ends the program.
AppError task_failure_from_current(AppError failure) {
  std::string what;
  try {
    throw;
  } catch (const std::future_error& e) {
    what = e.code() == std::future_errc::broken_promise ? "后台任务在结束前被取消" : e.what();
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "后台任务异常结束";
  }
  return std::move(failure).with_detail(what);
}

namespace registry {

// Stops the program at the declaration when the entry is not fallible, so the mistake shows up
// when the command is declared rather than when a task fails.
CommandEntry fails_as(AppError failure, CommandEntry entry) {
  if (!entry.fallible) {  // a declaration that cannot work: its result has no room for the error
    std::fprintf(stderr, "command %s declares a task failure but cannot fail\n", entry.name.c_str());
    std::abort();
  }
  entry.task_failure = std::move(failure);
  return entry;
}

CommandEntry fails_as(std::string code, std::string message, CommandEntry entry) {
  return fails_as(AppError::make(std::move(code), std::move(message)), std::move(entry));
}

CommandEntry fails_as(std::string code, std::string message, std::string context, CommandEntry entry) {
  AppError failure = AppError::make(std::move(code), std::move(message));
  // Stored as a text argument named context, apart from the message itself.
  failure.text_args["context"] = std::move(context);
  return fails_as(std::move(failure), std::move(entry));
}

}  // namespace registry
}  // namespace launcher_app
