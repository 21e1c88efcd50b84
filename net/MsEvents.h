#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

// Event types of the transport's components. The sender is the component that fires the event.
using TNotifyEvent = std::function<void(QObject* sender)>;
using TmsProgressEvent =
    std::function<void(QObject* sender, std::int32_t perc, std::int32_t byteCount, std::int32_t lineCount)>;
