/*
 * Builds keyring keys by joining the parts as given, port in decimal.
 */
#include "KeyringEntry.h"

std::string KeyringKey(const std::string& user, const std::string& host, std::uint16_t port)
{
    return user + "@" + host + ":" + std::to_string(port);
}
