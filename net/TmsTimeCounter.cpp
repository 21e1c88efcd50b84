#include "TmsTimeCounter.h"

#include <limits>

TmsTimeCounter::TmsTimeCounter() : FTimer(std::make_unique<TmsTimer>())
{
    // Disabled before the handler is set, so that no system timer is armed yet.
    FTimer->SetEnabled(false);
    FTimeOut = 60;
    FTimer->SetOnTimer([this](TmsTimer* sender) { TimerTick(sender); });
}

TmsTimeCounter::~TmsTimeCounter() = default;

void TmsTimeCounter::Start()
{
    FCount = FTimeOut;
    FTimer->SetEnabled(true);
}

void TmsTimeCounter::Stop()
{
    FTimer->SetEnabled(false);
}

void TmsTimeCounter::Reset()
{
    FCount = FTimeOut;
    FTimedOut = false;
    // A no-op on a running tick; after a refused timer it tries again.
    FTimer->SetEnabled(true);
}

void TmsTimeCounter::TimerTick(TmsTimer*)
{
    if (FCount > std::numeric_limits<std::int32_t>::min())
        --FCount;
    if (FCount <= 0)
        FTimedOut = true;
}
