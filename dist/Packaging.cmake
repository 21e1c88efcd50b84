# `make deb`: a Debian package of what `cmake --install` installs, built by CPack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Corvanta developers <corvanta@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "e-mail notifier for POP3 mailboxes in the notification area")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its display plugin (xcb, wayland) at start-up, so dpkg-shlibdeps cannot see it either, and libqt6gui6
# only recommends the package that has it: without it the program cannot start. The program itself opens libcanberra
# (sounds), GMime (header decoding) and OpenSSL's libssl (secured connections) when it first needs them, which
# dpkg-shlibdeps cannot see; GIO comes with GLib, which it sees.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libcanberra0, libgmime-3.0-0, libssl3")
# QtKeychain loads libsecret only when it runs, so dpkg-shlibdeps cannot see it; without it passwords stay in the
# settings file. Qt's own translations give the standard buttons the program's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsecret-1-0, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CORVANTA_HOMEPAGE})
# The summary above is the synopsis line; this is the extended description below it.
set(CPACK_PACKAGE_DESCRIPTION "Corvanta watches up to five POP3 mailboxes from the system tray. It checks
each active account on its own timer, animates its icon while a check runs,
plays the account's sound when the number of messages changed and lists
every account's state in its Mailbox Info window. New mail is announced in a
desktop notification with its sender and subject and as a badge on the icon.
A check is a login, STAT, UIDL and TOP n 0 for the headers of new messages,
and QUIT: Corvanta never downloads a message's body or deletes mail.
Connections can be secured with SSL/TLS or STARTTLS, and passwords kept in
the desktop's keyring.")
# Folders in the package are 0755 whatever the builder's umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
