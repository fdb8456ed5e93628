// The extended attributes of one entry carried onto its copy, as a move keeps them: every name the
// source lists (`user.*`, `trusted.*` where the mover may read them, `security.*`, and the POSIX
// ACLs, which are the attributes `system.posix_acl_access` and `system.posix_acl_default`). The
// ACLs go on after the permission bits (a chmod after an access ACL would rewrite its mask), and a
// copy never grants more than its source did: where the target refuses an access ACL, the group
// bits are narrowed to what the source's ACL gave the owning group (its entry under its mask), so
// the named users and groups lose their access rather than the group gaining the mask's.
// What the target refuses (or the source will not give) is gathered for the caller's one log line,
// never a failure. Blocking.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <system_error>

namespace launcher_core::fs {

// An entry whose attributes are read or written: an open descriptor (a file or a folder), or the
// entry `name` in the open folder `dir_fd` (a link, a FIFO, a socket or a device node, which are
// never opened).
struct AttributePlace {
  int fd = -1;
  int dir_fd = -1;
  const char* name = nullptr;
};

// What was not kept of the attributes over one copy: how many, the first few names, and where and
// why it first happened.
struct AttributesNotKept {
  std::uint64_t count = 0;
  std::set<std::string> names;  // at most kNames of them
  std::string first_entry;      // relative to the copied tree
  std::error_code first_error;
  static constexpr std::size_t kNames = 8;
  void add(const std::string& entry, const std::string& name, std::error_code error);
};

// Copies `from`'s attributes onto `to` (`mode` the source's permission bits, already set on `to`;
// `is_link` for a link, which has no ACL and no bits of its own). `entry` names it in the report.
void copy_extended_attributes(const AttributePlace& from, const AttributePlace& to, mode_t mode, bool is_link,
                              const std::string& entry, AttributesNotKept& report);

// Drops the ACLs a folder just made took over from its parent's default ACL, so that what is
// copied into it takes none and the copy carries only its source's.
void drop_inherited_acls(int dir_fd);

// The group bits an access ACL (its bytes as the attribute holds them) lets the owning group keep
// without an ACL: its own entry under the mask; none (0) for bytes that cannot be read.
mode_t owning_group_bits(const std::string& acl);

}  // namespace launcher_core::fs
