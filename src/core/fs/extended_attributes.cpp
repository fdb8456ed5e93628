#include "core/fs/extended_attributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace launcher_core::fs {

namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// The bytes of an ACL attribute: a version word (2), then entries of tag, permission and id.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint16_t kAclGroupObj = 0x04;
constexpr std::uint16_t kAclMask = 0x10;

std::error_code attr_errno() { return {errno, std::generic_category()}; }

// A link or node is reached through its folder's descriptor: the l* calls take a path, and this
// one names the entry in the folder already open, without following the entry itself.
std::string attr_path(const AttributePlace& at) {
  return "/proc/self/fd/" + std::to_string(at.dir_fd) + "/" + at.name;
}

ssize_t attr_list(const AttributePlace& at, char* out, size_t size) {
  if (at.fd >= 0) return ::flistxattr(at.fd, out, size);
  return ::llistxattr(attr_path(at).c_str(), out, size);
}

ssize_t attr_get(const AttributePlace& at, const char* name, void* out, size_t size) {
  if (at.fd >= 0) return ::fgetxattr(at.fd, name, out, size);
  return ::lgetxattr(attr_path(at).c_str(), name, out, size);
}

int attr_set(const AttributePlace& at, const char* name, const std::string& value) {
  if (at.fd >= 0) return ::fsetxattr(at.fd, name, value.data(), value.size(), 0);
  return ::lsetxattr(attr_path(at).c_str(), name, value.data(), value.size(), 0);
}

bool unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The names `at` lists; empty where its file system keeps none. False when they cannot be read.
bool attr_names(const AttributePlace& at, std::vector<std::string>& names) {
  std::vector<char> buffer;
  for (int tries = 0; tries < 8; ++tries) {
    const ssize_t wanted = attr_list(at, nullptr, 0);
    if (wanted < 0) return unsupported(errno);
    if (wanted == 0) return true;
    buffer.resize(static_cast<size_t>(wanted));
    const ssize_t n = attr_list(at, buffer.data(), buffer.size());
    if (n < 0 && errno == ERANGE) continue;  // grown in between
    if (n < 0) return false;
    for (size_t start = 0; start < static_cast<size_t>(n);) {
      const size_t len = ::strnlen(buffer.data() + start, static_cast<size_t>(n) - start);
      if (len > 0) names.emplace_back(buffer.data() + start, len);
      start += len + 1;
    }
    return true;
  }
  errno = ERANGE;
  return false;
}

// The value of `name`; false with errno set when it cannot be read (ENODATA: gone in between).
bool attr_value(const AttributePlace& at, const char* name, std::string& value) {
  for (int tries = 0; tries < 8; ++tries) {
    const ssize_t wanted = attr_get(at, name, nullptr, 0);
    if (wanted < 0) return false;
    value.resize(static_cast<size_t>(wanted));
    if (wanted == 0) return true;
    const ssize_t n = attr_get(at, name, value.data(), value.size());
    if (n < 0 && errno == ERANGE) continue;
    if (n < 0) return false;
    value.resize(static_cast<size_t>(n));
    return true;
  }
  errno = ERANGE;
  return false;
}

std::uint32_t acl_word(const std::string& bytes, size_t at, size_t width) {
  std::uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

// Narrows `to`'s group bits to what the refused access ACL `acl` gave the owning group.
void narrow_group_bits(const AttributePlace& to, mode_t mode, const std::string& acl) {
  const mode_t group = ((mode >> 3) & 07) & owning_group_bits(acl);
  const mode_t narrowed = (mode & ~static_cast<mode_t>(070)) | (group << 3);
  if (narrowed == (mode & 07777)) return;
  if (to.fd >= 0) ::fchmod(to.fd, narrowed & 07777);
  else ::fchmodat(to.dir_fd, to.name, narrowed & 07777, 0);
}

}  // namespace

void AttributesNotKept::add(const std::string& entry, const std::string& name, std::error_code error) {
  if (count++ == 0) {
    first_entry = entry;
    first_error = error;
  }
  if (names.size() < kNames) names.insert(name);
}

mode_t owning_group_bits(const std::string& acl) {
  if (acl.size() < 4 || (acl.size() - 4) % 8 != 0 || acl_word(acl, 0, 4) != kAclVersion) return 0;
  std::uint32_t group = 0, mask = 07;
  bool has_group = false;
  for (size_t at = 4; at < acl.size(); at += 8) {
    const auto tag = static_cast<std::uint16_t>(acl_word(acl, at, 2));
    const auto perm = acl_word(acl, at + 2, 2) & 07;
    if (tag == kAclGroupObj) {
      group = perm;
      has_group = true;
    } else if (tag == kAclMask) {
      mask = perm;
    }
  }
  return has_group ? static_cast<mode_t>(group & mask) : 0;
}

void copy_extended_attributes(const AttributePlace& from, const AttributePlace& to, mode_t mode, bool is_link,
                              const std::string& entry, AttributesNotKept& report) {
  std::vector<std::string> names;
  if (!attr_names(from, names)) {
    report.add(entry, "*", attr_errno());
    return;
  }
  // Every other attribute first, the ACLs last: the bits are already the source's.
  std::vector<std::string> acls;
  std::string value;
  for (const std::string& name : names) {
    if (name == kAccessAcl || name == kDefaultAcl) {
      if (!is_link) acls.push_back(name);
      continue;
    }
    if (!attr_value(from, name.c_str(), value)) {
      if (errno != ENODATA) report.add(entry, name, attr_errno());
      continue;
    }
    if (attr_set(to, name.c_str(), value) != 0) report.add(entry, name, attr_errno());
  }
  for (const std::string& name : acls) {
    if (!attr_value(from, name.c_str(), value)) {
      if (errno == ENODATA) continue;
      report.add(entry, name, attr_errno());
      // The bits alone would give the group what the mask allowed the whole group class.
      if (name == kAccessAcl) narrow_group_bits(to, mode, {});
      continue;
    }
    if (attr_set(to, name.c_str(), value) == 0) continue;
    report.add(entry, name, attr_errno());
    if (name == kAccessAcl) narrow_group_bits(to, mode, value);
  }
}

void drop_inherited_acls(int dir_fd) {
  for (const char* name : {kDefaultAcl, kAccessAcl}) {
    if (::fremovexattr(dir_fd, name) != 0) {
      // None there (ENODATA), or none on this file system: nothing was inherited.
    }
  }
}

}  // namespace launcher_core::fs
