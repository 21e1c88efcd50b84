#pragma once

#include <cstdint>
#include <string>

// The service name under which every password of the program is kept.
inline constexpr const char* KeyringService = "Corvanta";

// The keyring entry of an account: "user@host:port". Renaming or moving an account thus never picks up another
// account's password.
std::string KeyringKey(const std::string& user, const std::string& host, std::uint16_t port);
