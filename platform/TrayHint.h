#pragma once

// The longest hint the notification area shows; known below the widgets so that the tooltip's text can be made
// without a tray icon.
constexpr int TrayHintLength = 63;
