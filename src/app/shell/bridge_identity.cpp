/*
 * Holds an Ed25519 key pair and signs messages with it. load_or_create() takes the private key
 * from a file, or makes a new one and writes it there when the file is missing or unusable;
 * ephemeral() makes one that is not written. Both pass the key to the constructor, which derives
 * the public half as hex text, and sign_hex() then signs with the private half.
 */
#include "app/shell/bridge_identity.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/logging.h"
#include "base/hex.h"
#include "core/fs/atomic.h"
#include "core/fs/read_file.h"

namespace launcher_app::shell {

namespace {

constexpr std::string_view kIdentityLog = "launcher_app_lib::shell";
constexpr std::size_t kKeyBytes = 32;

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The private key a "bridge-key" file holds: 64 hexadecimal digits and an optional line end.
std::optional<std::string> parse_key_file(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // The exact length, 64 digits for 32 bytes, also makes the count even, so text[i + 1] below
  // stays inside the text.
  if (text.size() != 2 * kKeyBytes) return std::nullopt;
  std::string raw;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit of a pair is the high half: "a7" gives 10 * 16 + 7 = 167.
    raw += static_cast<char>(hi * 16 + lo);
  }
  return raw;
}

// The result is null when OpenSSL does not accept the bytes, so the caller must test it before
// use.
PKey from_raw(const std::string& raw) {
  return PKey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw.data()),
                                           raw.size()),
              EVP_PKEY_free);
}

PKey generate() {
  EVP_PKEY* made = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                  EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &made) != 1) {
    // Without a key the page could not tell this launcher from another program: refuse to run.
    std::fprintf(stderr, "无法生成界面的身份密钥\n");
    std::abort();
  }
  // Ownership of the raw pointer passes to PKey here, once every step has succeeded.
  return PKey(made, EVP_PKEY_free);
}

std::string raw_private(EVP_PKEY* key) {
  std::string raw(kKeyBytes, '\0');
  // length goes in as the room in the buffer and comes back as the number of bytes written. A
  // failure gives an empty string.
  std::size_t length = raw.size();
  if (EVP_PKEY_get_raw_private_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length) != 1) return {};
  raw.resize(length);
  return raw;
}

std::string hex_of(std::string_view bytes) {
  return launcher_core::to_hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

struct BridgeIdentity::Key {
  PKey pkey{nullptr, EVP_PKEY_free};
};

BridgeIdentity::BridgeIdentity(std::unique_ptr<Key> key) : key_(std::move(key)) {
  std::string raw(kKeyBytes, '\0');
  std::size_t length = raw.size();
  // The public half is derived from the private key, so the file needs to hold only the private
  // one. If this fails, public_hex_ keeps its initial value.
  if (EVP_PKEY_get_raw_public_key(key_->pkey.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) == 1) {
    raw.resize(length);
    public_hex_ = hex_of(raw);
  }
}

// Defined here, where Key is a complete type, as the unique_ptr holding it needs for deletion.
BridgeIdentity::~BridgeIdentity() = default;

std::shared_ptr<const BridgeIdentity> BridgeIdentity::ephemeral() {
  auto key = std::make_unique<Key>();
  key->pkey = generate();
  return std::shared_ptr<const BridgeIdentity>(new BridgeIdentity(std::move(key)));
}

std::shared_ptr<const BridgeIdentity> BridgeIdentity::load_or_create(const std::filesystem::path& file) {
  auto key = std::make_unique<Key>();
  auto read = launcher_core::fs::read_regular_file(file, 4096);
  if (read) {
    // Malformed text and a key OpenSSL refuses both leave pkey null, and so meet the same warning
    // and replacement.
    if (auto raw = parse_key_file(read.value())) key->pkey = from_raw(*raw);
    if (!key->pkey) log_warn(kIdentityLog, "界面身份密钥文件无法使用，换一把新的", {{"path", file.string()}});
  } else if (read.error().kind != launcher_core::fs::ReadFileError::Kind::NotFound) {
    // A missing file is what a first run finds, so it passes without a warning.
    log_warn(kIdentityLog, "读不了界面身份密钥，换一把新的", {{"path", file.string()}, {"error", read.error().to_string()}});
  }
  // Reached with no file, an unreadable one or an unusable one. In each case the new key is
  // written to the same path, so old unusable content is replaced.
  if (!key->pkey) {
    key->pkey = generate();
    const std::string raw = raw_private(key->pkey.get());
    // Writes 64 digits and a line feed, the form parse_key_file() reads back on the next start.
    auto written = launcher_core::fs::atomic::write_private_file(file, hex_of(raw) + "\n");
    if (!written) {
      // A failed write is not fatal: the key still serves this run, but the next one cannot load
      // it.
      log_warn(kIdentityLog, "记不下界面身份密钥，下次启动后旧页面要重新打开地址",
               {{"path", file.string()}, {"error", written.error().to_string()}});
    }
  }
  return std::shared_ptr<const BridgeIdentity>(new BridgeIdentity(std::move(key)));
}

std::string BridgeIdentity::sign_hex(std::string_view message) const {
  MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  // The digest argument is null because Ed25519 does its own hashing; it also takes the whole
  // message in one EVP_DigestSign call, with no separate updates.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    return {};
  }
  // The 64 signature bytes become 128 hexadecimal digits; a failure above returns an empty string
  // instead.
  signature.resize(length);
  return hex_of(signature);
}

// The label, origin and nonce are parted by line feeds, with none after the nonce.
std::string bridge_hello_message(std::string_view origin, std::string_view nonce) {
  std::string message = "orvi-bridge-hello\n";
  message += origin;
  message += '\n';
  message += nonce;
  return message;
}

bool valid_hello_nonce(std::string_view nonce) {
  // The length is checked first, so an empty nonce is refused and the loop reads at most 128
  // characters.
  if (nonce.size() < 32 || nonce.size() > 128) return false;
  for (char c : nonce) {
    if (hex_digit(c) < 0) return false;
  }
  return true;
}

}  // namespace launcher_app::shell
