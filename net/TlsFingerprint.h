#pragma once

#include <array>
#include <optional>
#include <string>

// The SHA-256 fingerprint of a certificate (of its DER encoding), as a user copies it from an error message or
// from `openssl x509 -fingerprint -sha256`.
using TSha256Fingerprint = std::array<unsigned char, 32>;

// Accepts 64 hex digits in any case, with or without colons or blanks between them, optionally after the
// "SHA256 Fingerprint=" that the openssl command prints. nullopt for anything else, the empty text included.
std::optional<TSha256Fingerprint> ParseSha256Fingerprint(const std::string& text);

// The one fingerprint a text holds: the text itself in a form ParseSha256Fingerprint takes, or a longer text (an
// error message, a line of openssl's output) in which exactly one fingerprint stands as 64 hex digits, bare or as 32
// colon-separated pairs. nullopt when there is none, or more than one that differ.
std::optional<TSha256Fingerprint> FindSha256Fingerprint(const std::string& text);

// Colon-separated uppercase hex: "AB:CD:...", 95 characters.
std::string FormatSha256Fingerprint(const TSha256Fingerprint& fingerprint);
