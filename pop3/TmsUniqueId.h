#pragma once

#include <cstdint>
#include <string>

// One line of a UIDL listing: a message's number in this session and its unique id.
struct TmsUniqueId {
    std::int64_t Number = 0;
    std::string Id;
    bool operator==(const TmsUniqueId&) const = default;
};
