// The certificate authorities every TLS connection of the process trusts, read once.
//
// The system's trust (the bundle file and the directory the HTTP library would read by default)
// is parsed once per process into one store that every client and every TLS context shares; it is
// read again only when the bundle file changes (another file, size or modification time). A
// client with an extra authority gets a store of its own holding the same system authorities
// (taken from the shared reading, not parsed again) plus that authority, built once per distinct
// authority text, so no other client ever trusts it. Every store carries the verification flags
// the library sets on its own (partial chains, trusted certificates first); a missing bundle adds
// nothing, so real hosts are then refused, never accepted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

struct x509_store_st;

namespace launcher_core::net {

using TrustStoreRef = std::shared_ptr<x509_store_st>;

// The system's authorities, from the current reading (read now when there is none yet or the
// bundle file changed since).
TrustStoreRef system_trust();

// Which reading of the system's trust is current (read now when the bundle file changed): TLS
// sessions made under one reading are never resumed under another.
uint64_t trust_generation();

// The system's authorities plus those of `extra_pem`; an error text when it holds no PEM
// certificate.
Result<TrustStoreRef, std::string> trust_with_extra(const std::string& extra_pem);

// Where the system's trust is read from: the library's built-in bundle and directory unless
// replaced (a test stands a bundle of its own in as the system's; an empty path reads nothing).
// nullopt restores the built-in paths. The next use reads the new sources.
struct TrustSources {
  std::string bundle;
  std::string directory;
};
void replace_trust_sources(std::optional<TrustSources> sources);

}  // namespace launcher_core::net
