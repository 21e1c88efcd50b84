#pragma once

#include <string>

// The password as kept in the configuration file: each character's 8-bit code as three decimal digits, last
// character first ("abc" -> "099098097").
std::string EncodePassword(const std::string& password);

// The reverse; one or two digits left over at the end are ignored. Throws EConvertError
// "'<group>' is not a valid integer value" for a group that is no decimal number.
std::string DecodePassword(const std::string& digits);
