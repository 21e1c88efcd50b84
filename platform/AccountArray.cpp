/*
 * Formats account numbers with a leading zero, without checking their range.
 */
#include "AccountArray.h"

#include "SysUtils.h"

std::string AccountNN(int account)
{
    return Format("%02d", account);
}
