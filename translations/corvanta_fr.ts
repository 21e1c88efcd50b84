<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="en">
<context>
    <name>Dialogs</name>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>Thank you for using Corvanta.
May your mailbox bring you only good news.</source>
        <translation>Merci d’utiliser Corvanta.
Puisse votre boîte aux lettres ne vous apporter que de bonnes nouvelles.</translation>
    </message>
    <message>
        <source>About Corvanta</source>
        <translation>À propos de Corvanta</translation>
    </message>
    <message>
        <source>E-mail notification program.</source>
        <translation>Programme de notification de courrier électronique.</translation>
    </message>
    <message>
        <source>Version: %1</source>
        <translation>Version : %1</translation>
    </message>
    <message>
        <source>Written by the Corvanta project.</source>
        <translation>Écrit par le projet Corvanta.</translation>
    </message>
    <message>
        <source>Copyright © the Corvanta developers.</source>
        <translation>Copyright © les développeurs de Corvanta.</translation>
    </message>
    <message>
        <source>E-mail:</source>
        <translation>Courriel :</translation>
    </message>
    <message>
        <source>Home Page:</source>
        <translation>Site web :</translation>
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
        <translation>Aucune boîte aux lettres configurée : clic droit sur l’icône, puis « Paramètres... »</translation>
    </message>
    <message>
        <source>Checks are paused: right-click the icon and choose Enable</source>
        <translation>Vérifications suspendues : clic droit sur l’icône, puis « Activer »</translation>
    </message>
    <message>
        <source>Welcome to Corvanta</source>
        <translation>Bienvenue dans Corvanta</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>impossible d’écrire %1 : %2</translation>
    </message>
    <message>
        <source>%1: the check failed</source>
        <translation>%1 : la vérification a échoué</translation>
    </message>
    <message>
        <source>%1: works again</source>
        <translation>%1 : fonctionne à nouveau</translation>
    </message>
    <message>
        <source>The last check succeeded.</source>
        <translation>La dernière vérification a réussi.</translation>
    </message>
</context>
<context>
    <name>TAccountPasswords</name>
    <message>
        <source>No keyring could store the password (%1). It is kept in the settings file.</source>
        <translation>Aucun trousseau n’a pu enregistrer le mot de passe (%1). Il reste dans le fichier de paramètres.</translation>
    </message>
</context>
<context>
    <name>TAccountProbe</name>
    <message>
        <source>Connected to %1 (%2).</source>
        <translation>Connecté à %1 (%2).</translation>
    </message>
    <message>
        <source>trusted: issued for this server by an authority the system trusts</source>
        <translation>de confiance : émis pour ce serveur par une autorité reconnue par le système</translation>
    </message>
    <message>
        <source>trusted: it is the certificate this account trusts</source>
        <translation>de confiance : c’est le certificat auquel ce compte fait confiance</translation>
    </message>
    <message>
        <source>an earlier session was resumed</source>
        <translation>une session précédente a été reprise</translation>
    </message>
    <message>
        <source>TLS: %1 (%2), certificate %3.</source>
        <translation>TLS : %1 (%2), certificat %3.</translation>
    </message>
    <message>
        <source>Certificate: %1, issued by %2, valid until %3.</source>
        <translation>Certificat : %1, émis par %2, valable jusqu’au %3.</translation>
    </message>
    <message>
        <source>Server capabilities: %1</source>
        <translation>Capacités du serveur : %1</translation>
    </message>
    <message>
        <source>Greeting: %1</source>
        <translation>Accueil du serveur : %1</translation>
    </message>
    <message>
        <source>The server lists no capabilities (it does not know CAPA).</source>
        <translation>Le serveur n’indique aucune capacité (il ne connaît pas CAPA).</translation>
    </message>
    <message>
        <source>STARTTLS accepted.</source>
        <translation>STARTTLS accepté.</translation>
    </message>
    <message>
        <source>Login accepted.</source>
        <translation>Connexion acceptée.</translation>
    </message>
    <message>
        <source>Login accepted: %1</source>
        <translation>Connexion acceptée : %1</translation>
    </message>
    <message>
        <source>Connecting to %1 ...</source>
        <translation>Connexion à %1...</translation>
    </message>
    <message>
        <source>Folder %1: </source>
        <translation>Dossier %1 : </translation>
    </message>
    <message numerus="yes">
        <source>Mailbox: %n message(s)</source>
        <translation>
            <numerusform>Boîte aux lettres : %n message</numerusform>
            <numerusform>Boîte aux lettres : %n messages</numerusform>
        </translation>
    </message>
    <message>
        <source>, %1 octets</source>
        <translation>, %1 octets</translation>
    </message>
    <message>
        <source>Logged out. The account works.</source>
        <translation>Déconnecté. Le compte fonctionne.</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Échec : %1</translation>
    </message>
    <message>
        <source>Hint: %1</source>
        <translation>Conseil : %1</translation>
    </message>
    <message>
        <source>Test cancelled.</source>
        <translation>Test annulé.</translation>
    </message>
</context>
<context>
    <name>TAccountTestForm</name>
    <message>
        <source>Account test</source>
        <translation>Test du compte</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Fermer</translation>
    </message>
    <message>
        <source>Test of %1 (not applied)</source>
        <translation>Test de %1 (non appliqué)</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>annulé</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>échoué</translation>
    </message>
    <message>
        <source>passed</source>
        <translation>réussi</translation>
    </message>
    <message>
        <source>Account test: failed</source>
        <translation>Test du compte : échoué</translation>
    </message>
    <message>
        <source>Account test: passed</source>
        <translation>Test du compte : réussi</translation>
    </message>
    <message>
        <source>Account test: cancelled</source>
        <translation>Test du compte : annulé</translation>
    </message>
</context>
<context>
    <name>TCheckProblem</name>
    <message>
        <source>no answer in time</source>
        <translation>pas de réponse dans le délai</translation>
    </message>
    <message>
        <source>the server&apos;s certificate is not trusted</source>
        <translation>le certificat du serveur n’est pas reconnu comme fiable</translation>
    </message>
    <message>
        <source>The server&apos;s certificate has changed</source>
        <translation>Le certificat du serveur a changé</translation>
    </message>
    <message>
        <source>Login refused</source>
        <translation>Connexion refusée</translation>
    </message>
    <message>
        <source>Login refused: %1</source>
        <translation>Connexion refusée : %1</translation>
    </message>
    <message>
        <source>mailbox in use by another program</source>
        <translation>boîte aux lettres utilisée par un autre programme</translation>
    </message>
    <message>
        <source>temporary server problem</source>
        <translation>problème temporaire du serveur</translation>
    </message>
    <message>
        <source>the server wants more time between logins</source>
        <translation>le serveur demande plus de temps entre deux connexions</translation>
    </message>
    <message>
        <source>The server said: %1</source>
        <translation>Le serveur répond : %1</translation>
    </message>
    <message>
        <source>Nothing accepts connections on port %1 there: check the port and the security setting (usually 110 for None or STARTTLS, 995 for SSL/TLS).</source>
        <translation>Personne n’accepte de connexion sur le port %1 : vérifiez le port et la sécurité (en général 110 pour « Aucune » ou STARTTLS, 995 pour SSL/TLS).</translation>
    </message>
    <message>
        <source>Check the server name.</source>
        <translation>Vérifiez le nom du serveur.</translation>
    </message>
    <message>
        <source>The server cannot be reached: check the server name and the network.</source>
        <translation>Le serveur est injoignable : vérifiez le nom du serveur et le réseau.</translation>
    </message>
    <message>
        <source>Check the server name, the port and the security setting; a server that expects TLS does not answer a plain connection.</source>
        <translation>Vérifiez le nom du serveur, le port et la sécurité ; un serveur qui attend TLS ne répond pas à une connexion non chiffrée.</translation>
    </message>
    <message>
        <source>Port 110 usually speaks plain POP3: the server may want STARTTLS on port 110, or SSL/TLS on port 995.</source>
        <translation>Le port 110 parle d’ordinaire POP3 en clair : le serveur attend sans doute STARTTLS sur le port 110, ou SSL/TLS sur le port 995.</translation>
    </message>
    <message>
        <source>Port 995 usually speaks TLS from the first byte: choose SSL/TLS for it.</source>
        <translation>Le port 995 parle d’ordinaire TLS dès le premier octet : choisissez SSL/TLS.</translation>
    </message>
    <message>
        <source>Check the port and the security setting: SSL/TLS usually on port 995, STARTTLS on port 110.</source>
        <translation>Vérifiez le port et la sécurité : SSL/TLS en général sur le port 995, STARTTLS sur le port 110.</translation>
    </message>
    <message>
        <source>If this is your server&apos;s own certificate, trust it: Settings, the account&apos;s Certificate field.</source>
        <translation>S’il s’agit du certificat de votre serveur, faites-lui confiance : Paramètres, champ « Certificat » du compte.</translation>
    </message>
    <message>
        <source>If the server&apos;s certificate was renewed, trust the new one in Settings; if not, someone may be between you and the server.</source>
        <translation>Si le certificat du serveur a été renouvelé, faites confiance au nouveau dans les Paramètres ; sinon, quelqu’un s’est peut-être interposé entre vous et le serveur.</translation>
    </message>
    <message>
        <source>Check the user name and the password.</source>
        <translation>Vérifiez le nom d’utilisateur et le mot de passe.</translation>
    </message>
    <message>
        <source>Another mail program is reading this mailbox; the next check tries again.</source>
        <translation>Un autre programme de messagerie lit cette boîte ; la prochaine vérification réessaiera.</translation>
    </message>
    <message>
        <source>The next check tries again.</source>
        <translation>La prochaine vérification réessaiera.</translation>
    </message>
    <message>
        <source>The server does not offer STARTTLS: try SSL/TLS on port 995.</source>
        <translation>Le serveur ne propose pas STARTTLS : essayez SSL/TLS sur le port 995.</translation>
    </message>
</context>
<context>
    <name>TCheckTranscript</name>
    <message numerus="yes">
        <source>%n more line(s) not kept</source>
        <translation>
            <numerusform>%n ligne de plus non conservée</numerusform>
            <numerusform>%n lignes de plus non conservées</numerusform>
        </translation>
    </message>
    <message>
        <source>connected to %1:%2 (%3)</source>
        <translation>connecté à %1:%2 (%3)</translation>
    </message>
    <message>
        <source>issued for the server by an authority the system trusts</source>
        <translation>émis pour le serveur par une autorité reconnue par le système</translation>
    </message>
    <message>
        <source>the certificate this account trusts</source>
        <translation>le certificat auquel ce compte fait confiance</translation>
    </message>
    <message>
        <source>session resumed: the certificate was checked at an earlier connection</source>
        <translation>session reprise : le certificat a été vérifié lors d’une connexion précédente</translation>
    </message>
    <message>
        <source>TLS established: %1 %2; %3</source>
        <translation>TLS établi : %1 %2 ; %3</translation>
    </message>
    <message>
        <source>; certificate %1, issued by %2, valid until %3</source>
        <translation> ; certificat %1, émis par %2, valable jusqu’au %3</translation>
    </message>
    <message numerus="yes">
        <source>[%n header line(s) redacted]</source>
        <translation>
            <numerusform>[%n ligne d’en-tête masquée]</numerusform>
            <numerusform>[%n lignes d’en-tête masquées]</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TCommandLine</name>
    <message>
        <source>Show this help and end.</source>
        <translation>Afficher cette aide et quitter.</translation>
    </message>
    <message>
        <source>Show the version and end.</source>
        <translation>Afficher la version et quitter.</translation>
    </message>
    <message>
        <source>Keep a tab-separated copy of the Mailbox Info list in &lt;path&gt;.</source>
        <translation>Tenir une copie, séparée par des tabulations, de la liste des infos des boîtes dans &lt;path&gt;.</translation>
    </message>
    <message>
        <source>Keep the settings in the file &lt;path&gt; (its folder is created when missing).</source>
        <translation>Garder les paramètres dans le fichier &lt;path&gt; (son dossier est créé s’il manque).</translation>
    </message>
    <message>
        <source>Append a time-stamped transcript of every check to &lt;file&gt;, without passwords or message headers.</source>
        <translation>Ajouter à &lt;file&gt; un journal horodaté de chaque vérification, sans mots de passe ni en-têtes de messages.</translation>
    </message>
    <message>
        <source>Write the transcript of every check to standard error.</source>
        <translation>Écrire le journal de chaque vérification sur la sortie d’erreur standard.</translation>
    </message>
    <message>
        <source>E-mail notification in the notification area.</source>
        <translation>Notification de courrier dans la zone de notification.</translation>
    </message>
    <message>
        <source>
Settings file: %1
</source>
        <translation>
Fichier de paramètres : %1
</translation>
    </message>
</context>
<context>
    <name>TDesktopNotifier</name>
    <message>
        <source>Open</source>
        <translation>Ouvrir</translation>
    </message>
</context>
<context>
    <name>TLoginBackOff</name>
    <message>
        <source>Login refused %1 times, checking every %2 min</source>
        <translation>Connexion refusée %1 fois, vérification toutes les %2 min</translation>
    </message>
</context>
<context>
    <name>TMailBoxInfoForm</name>
    <message>
        <source>Mailbox Info</source>
        <translation>Infos des boîtes</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copier</translation>
    </message>
    <message>
        <source>Copy the last check&apos;s &amp;protocol</source>
        <translation>Copier le &amp;journal de la dernière vérification</translation>
    </message>
    <message>
        <source>&amp;Check Active Mailbox Now !</source>
        <translation>&amp;Vérifier maintenant les boîtes actives</translation>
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
        <translation>(en-têtes non lus : %1)</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>new mail not read: %1</source>
        <translation>nouveau courrier non lu : %1</translation>
    </message>
    <message>
        <source>Corvanta started at %1</source>
        <translation>Corvanta démarré le %1</translation>
    </message>
    <message>
        <source>%1: check of %2</source>
        <translation>%1 : vérification de %2</translation>
    </message>
    <message>
        <source>ended</source>
        <translation>terminé</translation>
    </message>
    <message>
        <source>Checks are paused, so nothing was checked. Choose &quot;Enable&quot; in the tray menu to check again.</source>
        <translation>Les vérifications sont suspendues, rien n’a donc été vérifié. Choisissez « Activer » dans le menu de l’icône pour vérifier à nouveau.</translation>
    </message>
    <message>
        <source>&amp;Disable</source>
        <translation>&amp;Désactiver</translation>
    </message>
    <message>
        <source>&amp;Enable</source>
        <translation>&amp;Activer</translation>
    </message>
    <message>
        <source>&amp;Check Active Mailbox Now !</source>
        <translation>&amp;Vérifier maintenant les boîtes actives</translation>
    </message>
    <message>
        <source>&amp;Mailbox Info...</source>
        <translation>&amp;Infos des boîtes...</translation>
    </message>
    <message>
        <source>&amp;Settings...</source>
        <translation>&amp;Paramètres...</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>À pr&amp;opos</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>cancelled: the program closes</source>
        <translation>annulé : le programme se ferme</translation>
    </message>
    <message>
        <source>failed: %1</source>
        <translation>échoué : %1</translation>
    </message>
    <message>
        <source>not yet: %1</source>
        <translation>pas encore : %1</translation>
    </message>
    <message>
        <source>done: %1 message(s), %2 octets; new mail not read: %3</source>
        <translation>terminé : %1 message(s), %2 octets ; nouveau courrier non lu : %3</translation>
    </message>
    <message>
        <source>failed at QUIT</source>
        <translation>échec lors de QUIT</translation>
    </message>
    <message>
        <source>done: %1 message(s), %2 octets</source>
        <translation>terminé : %1 message(s), %2 octets</translation>
    </message>
</context>
<context>
    <name>TNotificationText</name>
    <message>
        <source>%1: %2 new message(s)</source>
        <translation>%1 : %2 nouveau(x) message(s)</translation>
    </message>
    <message>
        <source>Unknown sender</source>
        <translation>Expéditeur inconnu</translation>
    </message>
    <message>
        <source>(no subject)</source>
        <translation>(sans objet)</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>et %1 de plus</translation>
    </message>
</context>
<context>
    <name>TSettingForm</name>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>Account List</source>
        <translation>Comptes</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source> Account List </source>
        <translation> Comptes </translation>
    </message>
    <message>
        <source>&amp;Rename...</source>
        <translation>&amp;Renommer...</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Aucune</translation>
    </message>
    <message>
        <source>SSL/TLS: secured from the first byte (usually port 995)
STARTTLS: secured after the greeting (usually port 110)</source>
        <translation>SSL/TLS : sécurisé dès le premier octet (en général port 995)
STARTTLS : sécurisé après l’accueil (en général port 110)</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protocole</translation>
    </message>
    <message>
        <source>POP3: the mailbox (usually port 110, 995 with SSL/TLS)
IMAP: one folder, pushed with IDLE where the server offers it (usually port 143, 993 with SSL/TLS)</source>
        <translation>POP3 : la boîte aux lettres (en général port 110, 995 avec SSL/TLS)
IMAP : un dossier, signalé aussitôt par IDLE si le serveur le propose (en général port 143, 993 avec SSL/TLS)</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Dossier</translation>
    </message>
    <message>
        <source>IMAP folder to watch (INBOX when empty)</source>
        <translation>Dossier IMAP à surveiller (INBOX si vide)</translation>
    </message>
    <message>
        <source>Select file</source>
        <translation>Choisir un fichier</translation>
    </message>
    <message>
        <source>Open file</source>
        <translation>Ouvrir un fichier</translation>
    </message>
    <message>
        <source>WAV files (*.wav);;All files (*.*)</source>
        <translation>Fichiers WAV (*.wav);;Tous les fichiers (*.*)</translation>
    </message>
    <message>
        <source>SHA-256 of a trusted certificate</source>
        <translation>SHA-256 d’un certificat de confiance</translation>
    </message>
    <message>
        <source>Trust exactly this certificate for the account (for a self-signed one):
paste the SHA-256 fingerprint that the failed check showed</source>
        <translation>Faire confiance exactement à ce certificat pour le compte (pour un certificat auto-signé) :
collez l’empreinte SHA-256 qu’a montrée la vérification échouée</translation>
    </message>
    <message>
        <source>Acti&amp;ve</source>
        <translation>&amp;Actif</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>Appli&amp;quer</translation>
    </message>
    <message>
        <source>minutes</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source>&amp;Username</source>
        <translation>&amp;Utilisateur</translation>
    </message>
    <message>
        <source>&amp;Password</source>
        <translation>&amp;Mot de passe</translation>
    </message>
    <message>
        <source>POP3 s&amp;erver</source>
        <translation>S&amp;erveur POP3</translation>
    </message>
    <message>
        <source>P&amp;ort</source>
        <translation>P&amp;ort</translation>
    </message>
    <message>
        <source>Securi&amp;ty</source>
        <translation>Sé&amp;curité</translation>
    </message>
    <message>
        <source>&amp;Check every</source>
        <translation>&amp;Toutes les</translation>
    </message>
    <message>
        <source>&amp;Notification sound</source>
        <translation>So&amp;n</translation>
    </message>
    <message>
        <source>Certi&amp;ficate</source>
        <translation>Certi&amp;ficat</translation>
    </message>
    <message>
        <source>Check active mailbox on startup</source>
        <translation>Vérifier les boîtes actives au démarrage</translation>
    </message>
    <message>
        <source>Start Corvanta when I &amp;log in</source>
        <translation>Démarrer Corvanta à l’&amp;ouverture de session</translation>
    </message>
    <message>
        <source>&amp;Timeout</source>
        <translation>&amp;Délai</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>secondes</translation>
    </message>
    <message>
        <source>&amp;Mail program (command line)</source>
        <translation>Programme de &amp;messagerie (ligne de commande)</translation>
    </message>
    <message>
        <source>No default mail program found</source>
        <translation>Aucun programme de messagerie par défaut</translation>
    </message>
    <message>
        <source>Default: %1</source>
        <translation>Par défaut : %1</translation>
    </message>
    <message>
        <source>Username cannot empty !!</source>
        <translation>Le nom d’utilisateur ne peut pas être vide !</translation>
    </message>
    <message>
        <source>Password cannot empty !!</source>
        <translation>Le mot de passe ne peut pas être vide !</translation>
    </message>
    <message>
        <source>Incoming server cannot empty !!</source>
        <translation>Le serveur de réception ne peut pas être vide !</translation>
    </message>
    <message>
        <source>Invalid value on port !!</source>
        <translation>Valeur de port non valide !</translation>
    </message>
    <message>
        <source>Invalid value on &apos;check every&apos; !!</source>
        <translation>Valeur non valide pour « Toutes les » !</translation>
    </message>
    <message>
        <source>Invalid certificate fingerprint !!</source>
        <translation>Empreinte de certificat non valide !</translation>
    </message>
    <message>
        <source>Line breaks are not allowed here !!</source>
        <translation>Les sauts de ligne ne sont pas autorisés ici !</translation>
    </message>
    <message>
        <source>Mail program cannot contain a line break</source>
        <translation>Le programme de messagerie ne peut pas contenir de saut de ligne</translation>
    </message>
    <message>
        <source>Rename account name</source>
        <translation>Renommer le compte</translation>
    </message>
    <message>
        <source>New account name:</source>
        <translation>Nouveau nom du compte :</translation>
    </message>
    <message>
        <source>Account name cannot contain a line break</source>
        <translation>Le nom du compte ne peut pas contenir de saut de ligne</translation>
    </message>
    <message>
        <source>Account name must be less than 10</source>
        <translation>Le nom du compte doit faire moins de 10 caractères</translation>
    </message>
    <message>
        <source>Subject: %1
Issuer: %2
Valid from %3 to %4
SHA-256 fingerprint: %5</source>
        <translation>Sujet : %1
Émetteur : %2
Valable du %3 au %4
Empreinte SHA-256 : %5</translation>
    </message>
    <message>
        <source>Te&amp;st</source>
        <translation>Te&amp;ster</translation>
    </message>
    <message>
        <source>Check the account as the fields stand, without applying them</source>
        <translation>Vérifier le compte avec les champs tels qu’ils sont, sans les appliquer</translation>
    </message>
    <message>
        <source>Trust this certi&amp;ficate...</source>
        <translation>Faire confiance à ce certi&amp;ficat...</translation>
    </message>
    <message>
        <source>The server&apos;s certificate has changed</source>
        <translation>Le certificat du serveur a changé</translation>
    </message>
    <message>
        <source>The server&apos;s certificate is not trusted</source>
        <translation>Le certificat du serveur n’est pas reconnu comme fiable</translation>
    </message>
    <message>
        <source>Click to trust this certificate</source>
        <translation>Cliquer pour faire confiance à ce certificat</translation>
    </message>
    <message>
        <source>The server&apos;s certificate has changed.

%1 now shows another certificate than the one this account trusts.

Trusted until now: %2
Shown now: %3

%4

If the server&apos;s certificate was renewed, trust the new one. If you did not expect a change, someone may be between you and the server: do not trust it.</source>
        <translation>Le certificat du serveur a changé.

%1 présente maintenant un autre certificat que celui auquel ce compte fait confiance.

De confiance jusqu’ici : %2
Présenté maintenant : %3

%4

Si le certificat du serveur a été renouvelé, faites confiance au nouveau. Si vous n’attendiez aucun changement, quelqu’un s’est peut-être interposé entre vous et le serveur : ne lui faites pas confiance.</translation>
    </message>
    <message>
        <source>The certificate of %1 is not trusted.

%2

Trust exactly this certificate for this account? Do so only when you know it is your server&apos;s, for instance because its fingerprint is the one your provider or administrator gives.</source>
        <translation>Le certificat de %1 n’est pas reconnu comme fiable.

%2

Faire confiance exactement à ce certificat pour ce compte ? Ne le faites que si vous savez qu’il est celui de votre serveur, par exemple parce que son empreinte est celle que donne votre fournisseur ou votre administrateur.</translation>
    </message>
    <message>
        <source>Trust this certificate</source>
        <translation>Faire confiance à ce certificat</translation>
    </message>
    <message>
        <source>&amp;Trust this certificate</source>
        <translation>&amp;Faire confiance à ce certificat</translation>
    </message>
</context>
<context>
    <name>TStatusTable</name>
    <message>
        <source>Active</source>
        <translation>Actif</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>Inactif</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Hors ligne</translation>
    </message>
    <message>
        <source>Accounts</source>
        <translation>Comptes</translation>
    </message>
    <message>
        <source>Last Login</source>
        <translation>Dernière connexion</translation>
    </message>
    <message>
        <source>New Messages</source>
        <translation>Nouveaux messages</translation>
    </message>
    <message>
        <source>Total Messages</source>
        <translation>Total des messages</translation>
    </message>
    <message>
        <source>Total Size</source>
        <translation>Taille totale</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
</context>
<context>
    <name>TTrayAccounts</name>
    <message>
        <source>%1 new, %2 in all</source>
        <translation>%1 nouveau(x), %2 en tout</translation>
    </message>
</context>
</TS>
