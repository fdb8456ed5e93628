// How a page tells its own run of the launcher from whatever else answers on its address, without
// sending it anything secret: GET /hello?nonce=<hex> is answered with the HMAC-SHA256, keyed with
// this run's token, of the page's origin and the nonce. The page, which holds the token, computes
// the same and compares. A program that took the port after the run ended cannot answer it, nor
// can a later run (another token). Nothing is kept from one run to the next.
#pragma once

#include <string>
#include <string_view>

namespace launcher_app::shell {

// What /hello proves: the origin and the nonce, on lines of their own after a fixed label.
std::string bridge_hello_message(std::string_view origin, std::string_view nonce);

// The proof of `message` with `token` as the key: 64 lowercase hexadecimal digits.
std::string bridge_hello_proof(std::string_view token, std::string_view message);

// A nonce the bridge answers: 32 to 128 lowercase hexadecimal digits.
bool valid_hello_nonce(std::string_view nonce);

}  // namespace launcher_app::shell
