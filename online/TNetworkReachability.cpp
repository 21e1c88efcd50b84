#include "TNetworkReachability.h"

#include <QNetworkInformation>

namespace {

// "Down" only for a network known to be disconnected: an unknown state, or a local network alone, may still reach
// the server.
bool IsDown(QNetworkInformation::Reachability reachability)
{
    return reachability == QNetworkInformation::Reachability::Disconnected;
}

class TQtNetworkReachability : public TNetworkReachability {
public:
    explicit TQtNetworkReachability(QNetworkInformation* information)
    {
        SetDown(IsDown(information->reachability()));
        connect(information, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) { SetDown(IsDown(reachability)); });
    }
};

} // namespace

void TNetworkReachability::SetDown(bool down)
{
    if (down == FDown)
        return;
    FDown = down;
    emit DownChanged(down);
}

std::unique_ptr<TNetworkReachability> TNetworkReachability::System()
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return nullptr;
    QNetworkInformation* information = QNetworkInformation::instance();
    if (information == nullptr)
        return nullptr;
    return std::make_unique<TQtNetworkReachability>(information);
}
