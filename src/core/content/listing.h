// The content files of one kind folder with their SHA-1s. A file is hashed only when its
// file-hash key ("<folder>/<name on disk>|<size>|<mtime ms>") is new to the game directory's
// identity cache (`fileHashes`, only ever added to); a mod switched on or off is found under its
// other name's key and not read again. Blocking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/content/records.h"
#include "core/content/journal.h"

namespace launcher_core::content {

struct ListedFile {
  std::string name;          // a switched-off mod without ".disabled"
  std::string name_on_disk;
  bool disabled = false;     // the name on disk ends in ".disabled" (`name` is without it)
  uint64_t size = 0;
  int64_t mtime_ms = 0;      // since the Unix epoch, 0 before it
  bool is_dir = false;
};

struct CapturedFile {
  ListedFile file;
  std::string sha1;
};

using FileHashes = std::map<std::string, std::string>;

// The entries of the kind folder that count as content, in listing order (links and names that are
// not valid text left out); a missing folder is empty, another failure Io with the folder.
Result<std::vector<ListedFile>, ContentError> list_content_files(const std::filesystem::path& instance_dir,
                                                                 ContentKind kind);
// One file per item: a switched-off file whose plain twin is listed too is dropped (under both
// names the item is the file without ".disabled").
std::vector<ListedFile> one_file_per_item(std::vector<ListedFile> listed);
std::string file_hash_key(ContentKind kind, std::string_view name_on_disk, uint64_t size, int64_t mtime_ms);

// `stopping`, when given, is asked while a file is read: once it answers true the hashing ends with
// an Io error (the caller that stops asks it again).
Result<std::string, ContentError> capture_file_sha1(const ContentPaths& paths, FileHashes& hashes, ContentKind kind,
                                                    const ListedFile& file, const std::function<bool()>& stopping = {});
// The regular files (folders skipped) with their SHA-1s; any failure (a stop among them) fails the
// whole list.
Result<std::vector<CapturedFile>, ContentError> capture_content_files(const ContentPaths& paths, FileHashes& hashes,
                                                                      ContentKind kind,
                                                                      const std::function<bool()>& stopping = {});

}  // namespace launcher_core::content
