// Redaction of private text (tokens, passwords, API keys, sign-in codes) before it is logged,
// stored in an error detail or shared, plus two small helpers used everywhere: cutting a text to
// N characters and the current time in Unix milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher_core::redact {

inline constexpr std::string_view kMarker = "<redacted>";

// Applies the ordered redaction rules, each over the output of the one before. When no rule
// matches, the result equals the input (a copy of it; use try_redact to avoid even that).
std::string redact(std::string_view text);

// The same, but returns nullopt when no rule matched, so clean texts are never copied.
std::optional<std::string> try_redact(std::string_view text);

// Replaces every occurrence of `secret` (plain, case-sensitive) by "<redacted>", then redacts.
// An empty secret is skipped.
std::string redact_with_secret(std::string_view secret, std::string_view text);

// Registers a secret the program holds for its whole run (an API key): from now on every redaction
// (redact, try_redact, redact_with_secret) replaces each occurrence of it, plain and
// case-sensitive, by "<redacted>" before the rules run. Empty texts are ignored; registering the
// same text twice keeps one entry.
void register_secret(std::string secret);

// The first `count` Unicode scalar values of a UTF-8 text (the whole text when shorter).
std::string take_chars(std::string_view text, size_t count);

// Current UTC time in whole milliseconds since the Unix epoch; 0 before 1970.
uint64_t now_unix_ms();

}  // namespace launcher_core::redact
