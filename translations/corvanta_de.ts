<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>Dialogs</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>Thank you for using Corvanta.
May your mailbox bring you only good news.</source>
        <translation>Danke, dass Sie Corvanta benutzen.
Möge Ihr Postfach Ihnen nur gute Nachrichten bringen.</translation>
    </message>
    <message>
        <source>About Corvanta</source>
        <translation>Über Corvanta</translation>
    </message>
    <message>
        <source>E-mail notification program.</source>
        <translation>Programm zur Benachrichtigung über E-Mails.</translation>
    </message>
    <message>
        <source>Version: %1</source>
        <translation>Version: %1</translation>
    </message>
    <message>
        <source>Written by the Corvanta project.</source>
        <translation>Geschrieben vom Corvanta-Projekt.</translation>
    </message>
    <message>
        <source>Copyright © the Corvanta developers.</source>
        <translation>Copyright © die Corvanta-Entwickler.</translation>
    </message>
    <message>
        <source>E-mail:</source>
        <translation>E-Mail:</translation>
    </message>
    <message>
        <source>Home Page:</source>
        <translation>Homepage:</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
</context>
<context>
    <name>TAccountAdvice</name>
    <message>
        <source>No mailbox is set up: right-click the icon and choose Settings...</source>
        <translation>Kein Postfach eingerichtet: Rechtsklick auf das Symbol und „Einstellungen...“ wählen</translation>
    </message>
    <message>
        <source>Checks are paused: right-click the icon and choose Enable</source>
        <translation>Prüfungen angehalten: Rechtsklick auf das Symbol und „Aktivieren“ wählen</translation>
    </message>
    <message>
        <source>Welcome to Corvanta</source>
        <translation>Willkommen bei Corvanta</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>%1: the check failed</source>
        <translation>%1: Prüfung fehlgeschlagen</translation>
    </message>
    <message>
        <source>%1: works again</source>
        <translation>%1: funktioniert wieder</translation>
    </message>
    <message>
        <source>The last check succeeded.</source>
        <translation>Die letzte Prüfung war erfolgreich.</translation>
    </message>
</context>
<context>
    <name>TAccountPasswords</name>
    <message>
        <source>No keyring could store the password (%1). It is kept in the settings file.</source>
        <translation>Kein Schlüsselbund konnte das Passwort speichern (%1). Es bleibt in der Einstellungsdatei.</translation>
    </message>
</context>
<context>
    <name>TAccountProbe</name>
    <message>
        <source>Connected to %1 (%2).</source>
        <translation>Verbunden mit %1 (%2).</translation>
    </message>
    <message>
        <source>trusted: issued for this server by an authority the system trusts</source>
        <translation>vertrauenswürdig: für diesen Server von einer Stelle ausgestellt, der das System vertraut</translation>
    </message>
    <message>
        <source>trusted: it is the certificate this account trusts</source>
        <translation>vertrauenswürdig: es ist das Zertifikat, dem dieses Konto vertraut</translation>
    </message>
    <message>
        <source>an earlier session was resumed</source>
        <translation>eine frühere Sitzung wurde fortgesetzt</translation>
    </message>
    <message>
        <source>TLS: %1 (%2), certificate %3.</source>
        <translation>TLS: %1 (%2), Zertifikat %3.</translation>
    </message>
    <message>
        <source>Certificate: %1, issued by %2, valid until %3.</source>
        <translation>Zertifikat: %1, ausgestellt von %2, gültig bis %3.</translation>
    </message>
    <message>
        <source>Server capabilities: %1</source>
        <translation>Fähigkeiten des Servers: %1</translation>
    </message>
    <message>
        <source>Greeting: %1</source>
        <translation>Begrüßung: %1</translation>
    </message>
    <message>
        <source>The server lists no capabilities (it does not know CAPA).</source>
        <translation>Der Server nennt keine Fähigkeiten (er kennt CAPA nicht).</translation>
    </message>
    <message>
        <source>STARTTLS accepted.</source>
        <translation>STARTTLS angenommen.</translation>
    </message>
    <message>
        <source>Login accepted.</source>
        <translation>Anmeldung angenommen.</translation>
    </message>
    <message>
        <source>Login accepted: %1</source>
        <translation>Anmeldung angenommen: %1</translation>
    </message>
    <message>
        <source>Connecting to %1 ...</source>
        <translation>Verbinde mit %1 ...</translation>
    </message>
    <message>
        <source>Folder %1: </source>
        <translation>Ordner %1: </translation>
    </message>
    <message numerus="yes">
        <source>Mailbox: %n message(s)</source>
        <translation>
            <numerusform>Postfach: %n Nachricht</numerusform>
            <numerusform>Postfach: %n Nachrichten</numerusform>
        </translation>
    </message>
    <message>
        <source>, %1 octets</source>
        <translation>, %1 Byte</translation>
    </message>
    <message>
        <source>Logged out. The account works.</source>
        <translation>Abgemeldet. Das Konto funktioniert.</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Hint: %1</source>
        <translation>Tipp: %1</translation>
    </message>
    <message>
        <source>Test cancelled.</source>
        <translation>Test abgebrochen.</translation>
    </message>
</context>
<context>
    <name>TAccountTestForm</name>
    <message>
        <source>Account test</source>
        <translation>Kontotest</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>Test of %1 (not applied)</source>
        <translation>Test von %1 (nicht übernommen)</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>fehlgeschlagen</translation>
    </message>
    <message>
        <source>passed</source>
        <translation>bestanden</translation>
    </message>
    <message>
        <source>Account test: failed</source>
        <translation>Kontotest: fehlgeschlagen</translation>
    </message>
    <message>
        <source>Account test: passed</source>
        <translation>Kontotest: bestanden</translation>
    </message>
    <message>
        <source>Account test: cancelled</source>
        <translation>Kontotest: abgebrochen</translation>
    </message>
</context>
<context>
    <name>TCheckProblem</name>
    <message>
        <source>no answer in time</source>
        <translation>keine Antwort in der vorgesehenen Zeit</translation>
    </message>
    <message>
        <source>the server&apos;s certificate is not trusted</source>
        <translation>dem Zertifikat des Servers wird nicht vertraut</translation>
    </message>
    <message>
        <source>The server&apos;s certificate has changed</source>
        <translation>Das Zertifikat des Servers hat sich geändert</translation>
    </message>
    <message>
        <source>Login refused</source>
        <translation>Anmeldung abgelehnt</translation>
    </message>
    <message>
        <source>Login refused: %1</source>
        <translation>Anmeldung abgelehnt: %1</translation>
    </message>
    <message>
        <source>mailbox in use by another program</source>
        <translation>Postfach wird von einem anderen Programm benutzt</translation>
    </message>
    <message>
        <source>temporary server problem</source>
        <translation>vorübergehendes Problem des Servers</translation>
    </message>
    <message>
        <source>the server wants more time between logins</source>
        <translation>der Server verlangt mehr Zeit zwischen zwei Anmeldungen</translation>
    </message>
    <message>
        <source>The server said: %1</source>
        <translation>Der Server meldet: %1</translation>
    </message>
    <message>
        <source>Nothing accepts connections on port %1 there: check the port and the security setting (usually 110 for None or STARTTLS, 995 for SSL/TLS).</source>
        <translation>Dort nimmt auf Port %1 niemand Verbindungen an: Port und Sicherheit prüfen (üblich sind 110 für „Keine“ oder STARTTLS, 995 für SSL/TLS).</translation>
    </message>
    <message>
        <source>Check the server name.</source>
        <translation>Den Servernamen prüfen.</translation>
    </message>
    <message>
        <source>The server cannot be reached: check the server name and the network.</source>
        <translation>Der Server ist nicht erreichbar: Servernamen und Netzwerk prüfen.</translation>
    </message>
    <message>
        <source>Check the server name, the port and the security setting; a server that expects TLS does not answer a plain connection.</source>
        <translation>Servernamen, Port und Sicherheit prüfen; ein Server, der TLS erwartet, antwortet nicht auf eine unverschlüsselte Verbindung.</translation>
    </message>
    <message>
        <source>Port 110 usually speaks plain POP3: the server may want STARTTLS on port 110, or SSL/TLS on port 995.</source>
        <translation>Auf Port 110 läuft meist unverschlüsseltes POP3: Der Server erwartet wohl STARTTLS auf Port 110 oder SSL/TLS auf Port 995.</translation>
    </message>
    <message>
        <source>Port 995 usually speaks TLS from the first byte: choose SSL/TLS for it.</source>
        <translation>Port 995 spricht meist vom ersten Byte an TLS: dafür SSL/TLS wählen.</translation>
    </message>
    <message>
        <source>Check the port and the security setting: SSL/TLS usually on port 995, STARTTLS on port 110.</source>
        <translation>Port und Sicherheit prüfen: SSL/TLS meist auf Port 995, STARTTLS auf Port 110.</translation>
    </message>
    <message>
        <source>If this is your server&apos;s own certificate, trust it: Settings, the account&apos;s Certificate field.</source>
        <translation>Wenn es das eigene Zertifikat Ihres Servers ist, vertrauen Sie ihm: Einstellungen, Feld „Zertifikat“ des Kontos.</translation>
    </message>
    <message>
        <source>If the server&apos;s certificate was renewed, trust the new one in Settings; if not, someone may be between you and the server.</source>
        <translation>Wurde das Zertifikat des Servers erneuert, vertrauen Sie dem neuen in den Einstellungen; sonst könnte sich jemand zwischen Sie und den Server geschaltet haben.</translation>
    </message>
    <message>
        <source>Check the user name and the password.</source>
        <translation>Benutzernamen und Passwort prüfen.</translation>
    </message>
    <message>
        <source>Another mail program is reading this mailbox; the next check tries again.</source>
        <translation>Ein anderes Mailprogramm liest gerade dieses Postfach; die nächste Prüfung versucht es erneut.</translation>
    </message>
    <message>
        <source>The next check tries again.</source>
        <translation>Die nächste Prüfung versucht es erneut.</translation>
    </message>
    <message>
        <source>The server does not offer STARTTLS: try SSL/TLS on port 995.</source>
        <translation>Der Server bietet kein STARTTLS an: SSL/TLS auf Port 995 versuchen.</translation>
    </message>
</context>
<context>
    <name>TCheckTranscript</name>
    <message numerus="yes">
        <source>%n more line(s) not kept</source>
        <translation>
            <numerusform>%n weitere Zeile nicht aufbewahrt</numerusform>
            <numerusform>%n weitere Zeilen nicht aufbewahrt</numerusform>
        </translation>
    </message>
    <message>
        <source>connected to %1:%2 (%3)</source>
        <translation>verbunden mit %1:%2 (%3)</translation>
    </message>
    <message>
        <source>issued for the server by an authority the system trusts</source>
        <translation>für den Server von einer Stelle ausgestellt, der das System vertraut</translation>
    </message>
    <message>
        <source>the certificate this account trusts</source>
        <translation>das Zertifikat, dem dieses Konto vertraut</translation>
    </message>
    <message>
        <source>session resumed: the certificate was checked at an earlier connection</source>
        <translation>Sitzung fortgesetzt: Das Zertifikat wurde bei einer früheren Verbindung geprüft</translation>
    </message>
    <message>
        <source>TLS established: %1 %2; %3</source>
        <translation>TLS aufgebaut: %1 %2; %3</translation>
    </message>
    <message>
        <source>; certificate %1, issued by %2, valid until %3</source>
        <translation>; Zertifikat %1, ausgestellt von %2, gültig bis %3</translation>
    </message>
    <message numerus="yes">
        <source>[%n header line(s) redacted]</source>
        <translation>
            <numerusform>[%n Kopfzeile ausgeblendet]</numerusform>
            <numerusform>[%n Kopfzeilen ausgeblendet]</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TCommandLine</name>
    <message>
        <source>Show this help and end.</source>
        <translation>Diese Hilfe zeigen und beenden.</translation>
    </message>
    <message>
        <source>Show the version and end.</source>
        <translation>Die Version zeigen und beenden.</translation>
    </message>
    <message>
        <source>Keep a tab-separated copy of the Mailbox Info list in &lt;path&gt;.</source>
        <translation>Eine durch Tabulatoren getrennte Kopie der Postfach-Info-Liste in &lt;path&gt; führen.</translation>
    </message>
    <message>
        <source>Keep the settings in the file &lt;path&gt; (its folder is created when missing).</source>
        <translation>Die Einstellungen in der Datei &lt;path&gt; halten (ihr Ordner wird angelegt, wenn er fehlt).</translation>
    </message>
    <message>
        <source>Append a time-stamped transcript of every check to &lt;file&gt;, without passwords or message headers.</source>
        <translation>Ein Protokoll jeder Prüfung mit Zeitstempeln an &lt;file&gt; anhängen, ohne Passwörter und Kopfzeilen von Nachrichten.</translation>
    </message>
    <message>
        <source>Write the transcript of every check to standard error.</source>
        <translation>Das Protokoll jeder Prüfung auf die Standardfehlerausgabe schreiben.</translation>
    </message>
    <message>
        <source>E-mail notification in the notification area.</source>
        <translation>E-Mail-Benachrichtigung im Benachrichtigungsfeld.</translation>
    </message>
    <message>
        <source>
Settings file: %1
</source>
        <translation>
Einstellungsdatei: %1
</translation>
    </message>
</context>
<context>
    <name>TDesktopNotifier</name>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
</context>
<context>
    <name>TLoginBackOff</name>
    <message>
        <source>Login refused %1 times, checking every %2 min</source>
        <translation>Anmeldung %1-mal abgelehnt, Prüfung alle %2 Min.</translation>
    </message>
</context>
<context>
    <name>TMailBoxInfoForm</name>
    <message>
        <source>Mailbox Info</source>
        <translation>Postfach-Info</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>Copy the last check&apos;s &amp;protocol</source>
        <translation>&amp;Protokoll der letzten Prüfung kopieren</translation>
    </message>
    <message>
        <source>&amp;Check Active Mailbox Now !</source>
        <translation>Aktive Postfächer jetzt &amp;prüfen</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
</context>
<context>
    <name>TMailNotifier</name>
    <message>
        <source>(headers not read: %1)</source>
        <translation>(Kopfzeilen nicht gelesen: %1)</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>new mail not read: %1</source>
        <translation>neue Post nicht gelesen: %1</translation>
    </message>
    <message>
        <source>Corvanta started at %1</source>
        <translation>Corvanta gestartet am %1</translation>
    </message>
    <message>
        <source>%1: check of %2</source>
        <translation>%1: Prüfung von %2</translation>
    </message>
    <message>
        <source>ended</source>
        <translation>beendet</translation>
    </message>
    <message>
        <source>Checks are paused, so nothing was checked. Choose &quot;Enable&quot; in the tray menu to check again.</source>
        <translation>Die Prüfungen sind angehalten, daher wurde nichts geprüft. Im Menü des Symbols „Aktivieren“ wählen, um wieder zu prüfen.</translation>
    </message>
    <message>
        <source>&amp;Disable</source>
        <translation>&amp;Deaktivieren</translation>
    </message>
    <message>
        <source>&amp;Enable</source>
        <translation>&amp;Aktivieren</translation>
    </message>
    <message>
        <source>&amp;Check Active Mailbox Now !</source>
        <translation>Aktive Postfächer jetzt &amp;prüfen</translation>
    </message>
    <message>
        <source>&amp;Mailbox Info...</source>
        <translation>Postfach-&amp;Info...</translation>
    </message>
    <message>
        <source>&amp;Settings...</source>
        <translation>&amp;Einstellungen...</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Über</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>cancelled: the program closes</source>
        <translation>abgebrochen: Das Programm wird beendet</translation>
    </message>
    <message>
        <source>failed: %1</source>
        <translation>fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>not yet: %1</source>
        <translation>noch nicht: %1</translation>
    </message>
    <message>
        <source>done: %1 message(s), %2 octets; new mail not read: %3</source>
        <translation>fertig: %1 Nachricht(en), %2 Byte; neue Post nicht gelesen: %3</translation>
    </message>
    <message>
        <source>failed at QUIT</source>
        <translation>bei QUIT fehlgeschlagen</translation>
    </message>
    <message>
        <source>done: %1 message(s), %2 octets</source>
        <translation>fertig: %1 Nachricht(en), %2 Byte</translation>
    </message>
</context>
<context>
    <name>TNotificationText</name>
    <message>
        <source>%1: %2 new message(s)</source>
        <translation>%1: %2 neue Nachricht(en)</translation>
    </message>
    <message>
        <source>Unknown sender</source>
        <translation>Unbekannter Absender</translation>
    </message>
    <message>
        <source>(no subject)</source>
        <translation>(kein Betreff)</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>und %1 weitere</translation>
    </message>
</context>
<context>
    <name>TSettingForm</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Account List</source>
        <translation>Kontenliste</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source> Account List </source>
        <translation> Kontenliste </translation>
    </message>
    <message>
        <source>&amp;Rename...</source>
        <translation>&amp;Umbenennen...</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>SSL/TLS: secured from the first byte (usually port 995)
STARTTLS: secured after the greeting (usually port 110)</source>
        <translation>SSL/TLS: vom ersten Byte an gesichert (meist Port 995)
STARTTLS: nach der Begrüßung gesichert (meist Port 110)</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>POP3: the mailbox (usually port 110, 995 with SSL/TLS)
IMAP: one folder, pushed with IDLE where the server offers it (usually port 143, 993 with SSL/TLS)</source>
        <translation>POP3: das Postfach (meist Port 110, 995 mit SSL/TLS)
IMAP: ein Ordner, per IDLE sofort gemeldet, wo der Server es anbietet (meist Port 143, 993 mit SSL/TLS)</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>IMAP folder to watch (INBOX when empty)</source>
        <translation>Zu beobachtender IMAP-Ordner (INBOX, wenn leer)</translation>
    </message>
    <message>
        <source>Select file</source>
        <translation>Datei auswählen</translation>
    </message>
    <message>
        <source>Open file</source>
        <translation>Datei öffnen</translation>
    </message>
    <message>
        <source>WAV files (*.wav);;All files (*.*)</source>
        <translation>WAV-Dateien (*.wav);;Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>SHA-256 of a trusted certificate</source>
        <translation>SHA-256 eines vertrauenswürdigen Zertifikats</translation>
    </message>
    <message>
        <source>Trust exactly this certificate for the account (for a self-signed one):
paste the SHA-256 fingerprint that the failed check showed</source>
        <translation>Genau diesem Zertifikat für das Konto vertrauen (für ein selbst signiertes):
den SHA-256-Fingerabdruck einfügen, den die fehlgeschlagene Prüfung zeigte</translation>
    </message>
    <message>
        <source>Acti&amp;ve</source>
        <translation>A&amp;ktiv</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>Ü&amp;bernehmen</translation>
    </message>
    <message>
        <source>minutes</source>
        <translation>Minuten</translation>
    </message>
    <message>
        <source>&amp;Username</source>
        <translation>&amp;Benutzername</translation>
    </message>
    <message>
        <source>&amp;Password</source>
        <translation>&amp;Passwort</translation>
    </message>
    <message>
        <source>POP3 s&amp;erver</source>
        <translation>POP3-S&amp;erver</translation>
    </message>
    <message>
        <source>P&amp;ort</source>
        <translation>P&amp;ort</translation>
    </message>
    <message>
        <source>Securi&amp;ty</source>
        <translation>Sicherhei&amp;t</translation>
    </message>
    <message>
        <source>&amp;Check every</source>
        <translation>Prüfen &amp;alle</translation>
    </message>
    <message>
        <source>&amp;Notification sound</source>
        <translation>&amp;Hinweiston</translation>
    </message>
    <message>
        <source>Certi&amp;ficate</source>
        <translation>&amp;Zertifikat</translation>
    </message>
    <message>
        <source>Check active mailbox on startup</source>
        <translation>Aktive Postfächer beim Start prüfen</translation>
    </message>
    <message>
        <source>Start Corvanta when I &amp;log in</source>
        <translation>Corvanta beim &amp;Anmelden starten</translation>
    </message>
    <message>
        <source>&amp;Timeout</source>
        <translation>&amp;Zeitlimit</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>Sekunden</translation>
    </message>
    <message>
        <source>&amp;Mail program (command line)</source>
        <translation>&amp;Mailprogramm (Befehlszeile)</translation>
    </message>
    <message>
        <source>No default mail program found</source>
        <translation>Kein Standard-Mailprogramm gefunden</translation>
    </message>
    <message>
        <source>Default: %1</source>
        <translation>Standard: %1</translation>
    </message>
    <message>
        <source>Username cannot empty !!</source>
        <translation>Der Benutzername darf nicht leer sein!</translation>
    </message>
    <message>
        <source>Password cannot empty !!</source>
        <translation>Das Passwort darf nicht leer sein!</translation>
    </message>
    <message>
        <source>Incoming server cannot empty !!</source>
        <translation>Der Posteingangsserver darf nicht leer sein!</translation>
    </message>
    <message>
        <source>Invalid value on port !!</source>
        <translation>Ungültiger Wert für den Port!</translation>
    </message>
    <message>
        <source>Invalid value on &apos;check every&apos; !!</source>
        <translation>Ungültiger Wert für „Prüfen alle“!</translation>
    </message>
    <message>
        <source>Invalid certificate fingerprint !!</source>
        <translation>Ungültiger Zertifikat-Fingerabdruck!</translation>
    </message>
    <message>
        <source>Line breaks are not allowed here !!</source>
        <translation>Zeilenumbrüche sind hier nicht erlaubt!</translation>
    </message>
    <message>
        <source>Mail program cannot contain a line break</source>
        <translation>Das Mailprogramm darf keinen Zeilenumbruch enthalten</translation>
    </message>
    <message>
        <source>Rename account name</source>
        <translation>Konto umbenennen</translation>
    </message>
    <message>
        <source>New account name:</source>
        <translation>Neuer Kontoname:</translation>
    </message>
    <message>
        <source>Account name cannot contain a line break</source>
        <translation>Der Kontoname darf keinen Zeilenumbruch enthalten</translation>
    </message>
    <message>
        <source>Account name must be less than 10</source>
        <translation>Der Kontoname muss kürzer als 10 Zeichen sein</translation>
    </message>
    <message>
        <source>Subject: %1
Issuer: %2
Valid from %3 to %4
SHA-256 fingerprint: %5</source>
        <translation>Inhaber: %1
Aussteller: %2
Gültig von %3 bis %4
SHA-256-Fingerabdruck: %5</translation>
    </message>
    <message>
        <source>Te&amp;st</source>
        <translation>Te&amp;sten</translation>
    </message>
    <message>
        <source>Check the account as the fields stand, without applying them</source>
        <translation>Das Konto mit den Feldern prüfen, wie sie gerade stehen, ohne sie zu übernehmen</translation>
    </message>
    <message>
        <source>Trust this certi&amp;ficate...</source>
        <translation>Diesem &amp;Zertifikat vertrauen...</translation>
    </message>
    <message>
        <source>The server&apos;s certificate has changed</source>
        <translation>Das Zertifikat des Servers hat sich geändert</translation>
    </message>
    <message>
        <source>The server&apos;s certificate is not trusted</source>
        <translation>Dem Zertifikat des Servers wird nicht vertraut</translation>
    </message>
    <message>
        <source>Click to trust this certificate</source>
        <translation>Klicken, um diesem Zertifikat zu vertrauen</translation>
    </message>
    <message>
        <source>The server&apos;s certificate has changed.

%1 now shows another certificate than the one this account trusts.

Trusted until now: %2
Shown now: %3

%4

If the server&apos;s certificate was renewed, trust the new one. If you did not expect a change, someone may be between you and the server: do not trust it.</source>
        <translation>Das Zertifikat des Servers hat sich geändert.

%1 zeigt jetzt ein anderes Zertifikat als das, dem dieses Konto vertraut.

Bisher vertraut: %2
Jetzt gezeigt: %3

%4

Wurde das Zertifikat des Servers erneuert, vertrauen Sie dem neuen. Haben Sie keine Änderung erwartet, könnte sich jemand zwischen Sie und den Server geschaltet haben: Dann vertrauen Sie ihm nicht.</translation>
    </message>
    <message>
        <source>The certificate of %1 is not trusted.

%2

Trust exactly this certificate for this account? Do so only when you know it is your server&apos;s, for instance because its fingerprint is the one your provider or administrator gives.</source>
        <translation>Dem Zertifikat von %1 wird nicht vertraut.

%2

Genau diesem Zertifikat für dieses Konto vertrauen? Tun Sie das nur, wenn Sie wissen, dass es das Ihres Servers ist, etwa weil sein Fingerabdruck der ist, den Ihr Anbieter oder Administrator nennt.</translation>
    </message>
    <message>
        <source>Trust this certificate</source>
        <translation>Diesem Zertifikat vertrauen</translation>
    </message>
    <message>
        <source>&amp;Trust this certificate</source>
        <translation>Diesem Zertifikat &amp;vertrauen</translation>
    </message>
</context>
<context>
    <name>TStatusTable</name>
    <message>
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>Inaktiv</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Accounts</source>
        <translation>Konten</translation>
    </message>
    <message>
        <source>Last Login</source>
        <translation>Letzte Anmeldung</translation>
    </message>
    <message>
        <source>New Messages</source>
        <translation>Neue Nachrichten</translation>
    </message>
    <message>
        <source>Total Messages</source>
        <translation>Nachrichten gesamt</translation>
    </message>
    <message>
        <source>Total Size</source>
        <translation>Gesamtgröße</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
</context>
<context>
    <name>TTrayAccounts</name>
    <message>
        <source>%1 new, %2 in all</source>
        <translation>%1 neu, %2 insgesamt</translation>
    </message>
</context>
</TS>
