#include "core/net/trust_store.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

namespace launcher_core::net {
namespace {

TrustStoreRef adopt(X509_STORE* store) { return TrustStoreRef(store, &X509_STORE_free); }

// What identifies one state of the bundle file: a replaced, grown or rewritten file reads anew.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const std::string& path) {
  FileStamp s;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return s;
}

// The bundle and directory the library reads when nothing else is set.
TrustSources builtin_sources() {
  static const TrustSources sources = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);  // reference counted; the clients' own call is the same
    TrustSources s;
    if (CURL* probe = curl_easy_init()) {
      char* file = nullptr;
      char* dir = nullptr;
      curl_easy_getinfo(probe, CURLINFO_CAINFO, &file);
      curl_easy_getinfo(probe, CURLINFO_CAPATH, &dir);
      if (file) s.bundle = file;
      if (dir) s.directory = dir;
      curl_easy_cleanup(probe);
    }
    return s;
  }();
  return sources;
}

void set_library_flags(X509_STORE* store) {
  X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
}

struct State {
  std::mutex mu;  // guards: every field below
  std::optional<TrustSources> replaced;
  TrustStoreRef system;
  FileStamp stamp;
  uint64_t generation = 0;  // counts readings of the system's trust
  struct Extra {
    uint64_t generation = 0;
    TrustStoreRef store;
  };
  std::map<std::string, Extra> extras;  // by authority text
  static constexpr size_t kMaxExtras = 16;
};

State& state() {
  static State s;
  return s;
}

// Where the system's trust is read from now. Caller holds mu.
TrustSources sources_of(const State& s) { return s.replaced ? *s.replaced : builtin_sources(); }

// The system reading, read again when the sources or the bundle file changed. Caller holds mu.
const TrustStoreRef& current_system(State& s) {
  const TrustSources src = sources_of(s);
  FileStamp now = stamp_of(src.bundle);
  if (s.system && now == s.stamp) return s.system;
  X509_STORE* store = X509_STORE_new();
  if (store) {
    if (!src.bundle.empty() && now.exists) X509_STORE_load_file(store, src.bundle.c_str());
    if (!src.directory.empty()) X509_STORE_load_path(store, src.directory.c_str());
    ERR_clear_error();
    set_library_flags(store);
  }
  s.system = adopt(store);
  s.stamp = now;
  ++s.generation;
  return s.system;
}

// A new store with every certificate and list of `from` (references, nothing parsed) and the
// same directory lookup.
TrustStoreRef copy_of(X509_STORE* from, const std::string& directory) {
  X509_STORE* to = X509_STORE_new();
  if (!to) return adopt(nullptr);
  if (from) {
    X509_STORE_lock(from);
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(from);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      X509_OBJECT* o = sk_X509_OBJECT_value(objects, i);
      if (X509* cert = X509_OBJECT_get0_X509(o)) X509_STORE_add_cert(to, cert);
      else if (X509_CRL* crl = X509_OBJECT_get0_X509_CRL(o)) X509_STORE_add_crl(to, crl);
    }
    X509_STORE_unlock(from);
  }
  if (!directory.empty()) X509_STORE_load_path(to, directory.c_str());
  ERR_clear_error();
  set_library_flags(to);
  return adopt(to);
}

}  // namespace

TrustStoreRef system_trust() {
  State& s = state();
  std::lock_guard lock(s.mu);
  return current_system(s);
}

uint64_t trust_generation() {
  State& s = state();
  std::lock_guard lock(s.mu);
  current_system(s);
  return s.generation;
}

Result<TrustStoreRef, std::string> trust_with_extra(const std::string& extra_pem) {
  State& s = state();
  std::lock_guard lock(s.mu);
  const TrustStoreRef system = current_system(s);
  auto it = s.extras.find(extra_pem);
  if (it != s.extras.end() && it->second.generation == s.generation) return it->second.store;

  TrustStoreRef store = copy_of(system.get(), sources_of(s).directory);
  if (!store) return err(std::string("cannot create a certificate store"));
  BIO* bio = BIO_new_mem_buf(extra_pem.data(), static_cast<int>(extra_pem.size()));
  size_t added = 0;
  while (X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr) {
    // An authority the system already trusts counts too (adding it again only reports a duplicate).
    X509_STORE_add_cert(store.get(), cert);
    ++added;
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();  // the end of the PEM text reads as an error
  if (added == 0) return err(std::string("the extra certificate authority is not PEM"));
  if (s.extras.size() >= State::kMaxExtras && it == s.extras.end()) s.extras.clear();
  s.extras[extra_pem] = State::Extra{s.generation, store};
  return store;
}

void replace_trust_sources(std::optional<TrustSources> sources) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.replaced = std::move(sources);
  s.system.reset();
  s.extras.clear();
}

}  // namespace launcher_core::net
