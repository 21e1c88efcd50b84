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
# QtKeychain loads libsecret only when it runs, so dpkg-shlibdeps cannot see it; without it passwords stay in the
# settings file.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libsecret-1-0)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CORVANTA_HOMEPAGE})
# The summary above is the synopsis line; this is the extended description below it.
set(CPACK_PACKAGE_DESCRIPTION "Corvanta watches up to five POP3 mailboxes from the system tray. It checks
each active account on its own timer, animates its icon while a check runs,
plays the account's sound when the number of messages changed and lists
every account's state in its Mailbox Info window. A check is only a login,
STAT and QUIT: Corvanta never downloads or deletes mail. Connections can be
secured with SSL/TLS or STARTTLS.")
# Folders in the package are 0755 whatever the builder's umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
