/*
 * Asks CurseForge about many fingerprints, projects or files at once, and parses the decimal
 * numbers used as ids. The three batch functions share one path: the ids are cut into chunks, each
 * chunk becomes a small JSON body, and a callback sends it and adds the answer to a result the
 * batch function owns. Chunks go out one after another, and the first failure ends the run and
 * drops what earlier ones gathered. An empty list sends nothing and succeeds with an empty result.
 */
#include "core/curseforge/lookups.h"

#include "base/error_of.h"

namespace launcher_core::curseforge {
namespace {

using content::ContentError;

// Runs `send_chunk(body)` for each chunk of at most 500 ids, in order.
template <class Send>
Status<ContentError> for_each_chunk(const std::vector<uint32_t>& ids, std::string_view member, Send&& send_chunk) {
  // With chunks of 500, 1200 ids are sent as 0 to 499, 500 to 999 and 1000 to 1199; std::min
  // shortens the last one.
  for (size_t start = 0; start < ids.size(); start += kBatchChunk) {
    const size_t end = std::min(ids.size(), start + kBatchChunk);
    // The body holds only digits and a fixed member name, so nothing needs escaping. Ids 7 and 9
    // under modIds give {"modIds":[7,9]}.
    std::string body = "{\"";
    body += member;
    body += "\":[";
    for (size_t i = start; i < end; ++i) {
      if (i > start) body += ',';
      body += std::to_string(ids[i]);
    }
    body += "]}";
    if (auto sent = send_chunk(std::move(body)); !sent) return err(std::move(sent).error());
  }
  return ok_unit();
}

Request batch_request(std::string path, std::string body, std::string what) {
  return Request{Method::Post, std::move(path), std::move(body), std::move(what), kBatchBodyCap};
}

}  // namespace

std::optional<uint32_t> parse_u32_decimal(std::string_view text) {
  // One leading '+' is allowed: "+7" gives 7, while a lone "+" is empty after this and gives none.
  // A minus sign or a space fails the digit test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so the value is at most 4294967295 before the next one and ten
    // times that fits easily in 64 bits. 4294967296 is refused rather than wrapped to 0.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

Result<std::unordered_map<uint32_t, File>, ContentError> curseforge_match_fingerprints(
    const CurseForgeClient& client, const std::vector<uint32_t>& fingerprints) {
  std::unordered_map<uint32_t, File> out;
  auto done = for_each_chunk(fingerprints, "fingerprints", [&](std::string body) -> Status<ContentError> {
    ORVI_TRY(matches, curseforge_send<FingerprintMatches>(
                          client, batch_request("/fingerprints/" + std::to_string(kMinecraftGameId), std::move(body),
                                                "按指纹识别文件")));
    // Keyed by the fingerprint in the returned record, so the answer's order does not matter. If
    // one fingerprint comes back several times, the last file stays.
    for (auto& m : matches.exact_matches) out.insert_or_assign(m.file.file_fingerprint, std::move(m.file));
    return ok_unit();
  });
  if (!done) return err(std::move(done).error());
  return out;
}

Result<std::unordered_map<uint32_t, Mod>, ContentError> curseforge_get_mods(const CurseForgeClient& client,
                                                                           const std::vector<uint32_t>& mod_ids) {
  std::unordered_map<uint32_t, Mod> out;
  out.reserve(mod_ids.size());
  auto done = for_each_chunk(mod_ids, "modIds", [&](std::string body) -> Status<ContentError> {
    ORVI_TRY(mods, curseforge_send<std::vector<Mod>>(client, batch_request("/mods", std::move(body), "查询项目信息")));
    // A project missing from the answer is missing from the map and raises no error, so callers
    // have to look before they read.
    for (auto& m : mods) out.insert_or_assign(m.id, std::move(m));
    return ok_unit();
  });
  if (!done) return err(std::move(done).error());
  return out;
}

Result<std::vector<File>, ContentError> curseforge_get_files(const CurseForgeClient& client,
                                                             const std::vector<uint32_t>& file_ids) {
  std::vector<File> out;
  out.reserve(file_ids.size());
  auto done = for_each_chunk(file_ids, "fileIds", [&](std::string body) -> Status<ContentError> {
    ORVI_TRY(files,
             curseforge_send<std::vector<File>>(client, batch_request("/mods/files", std::move(body), "查询文件信息")));
    // The files are appended in the order they arrive and nothing lines them up with the ids asked
    // for; match them by the file's own id, not by position.
    for (auto& f : files) out.push_back(std::move(f));
    return ok_unit();
  });
  if (!done) return err(std::move(done).error());
  return out;
}

Result<std::vector<uint32_t>, ContentError> curseforge_file_ids(const std::vector<std::string>& texts) {
  std::vector<uint32_t> out;
  out.reserve(texts.size());
  for (const auto& t : texts) {
    auto n = parse_u32_decimal(t);
    // One bad text fails the whole list, and the error quotes it. On success the numbers therefore
    // have the length and order of the texts.
    if (!n) return err(error_of<ContentError>(ContentError::Kind::CurseForge, &ContentError::text, "文件编号不对：" + t));
    out.push_back(*n);
  }
  return out;
}

}  // namespace launcher_core::curseforge
