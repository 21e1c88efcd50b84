#pragma once

// The program's reverse-DNS application id (from its home page's domain): the desktop entry's and the icon's name,
// the AppStream component id, the notification's desktop-entry hint and the single-instance name.
inline constexpr char AppId[] = "org.example.corvanta";
