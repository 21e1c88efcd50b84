#include "TSeenStore.h"

#include "TOwnFolder.h"
#include "XdgFolders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {

constexpr char Magic[] = "corvanta-seen 1";
// A file of a million ids of 255 characters stays below this; anything larger is not ours.
constexpr qint64 MostFileBytes = 300LL * 1024 * 1024;

QByteArray KeyOf(const TSeenAccount& account)
{
    QByteArray key = QByteArray::fromStdString(account.Host);
    key += '\0';
    key += QByteArray::number(account.Port);
    key += '\0';
    key += QByteArray::fromStdString(account.User);
    if (!account.Folder.empty()) {
        key += '\0';
        key += "imap ";
        key += QByteArray::fromStdString(account.Folder);
    }
    return QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
}

// The account's file in the folder.
QString EntryName(const TSeenAccount& account)
{
    return QStringLiteral("seen-") + QString::fromLatin1(KeyOf(account).left(32));
}

} // namespace

QString TSeenStore::DefaultFolder()
{
    return QString::fromStdString(XdgStateHome()) + QStringLiteral("/corvanta");
}

QString TSeenStore::FileName(const TSeenAccount& account) const
{
    return FFolder + QLatin1Char('/') + EntryName(account);
}

std::optional<TSeenState> TSeenStore::Load(const TSeenAccount& account) const
{
    QFile file;
    try {
        if (!QFileInfo::exists(FFolder) || !TOwnFolder::Private(FFolder).OpenForReading(EntryName(account), file))
            return std::nullopt;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    if (file.size() > MostFileBytes)
        return std::nullopt;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // magic, key, "count N", "ids 0|1", for an IMAP folder "imap UIDVALIDITY UIDNEXT" (the blanks tell it from an
    // id), then one id a line, then the empty text after the last line end.
    if (lines.size() < 5 || lines[0] != Magic || lines[1] != "key " + KeyOf(account) ||
        !lines[2].startsWith("count ") || (lines[3] != "ids 0" && lines[3] != "ids 1") || !lines.back().isEmpty())
        return std::nullopt;
    TSeenState state;
    bool ok = false;
    state.Count = lines[2].mid(6).toLongLong(&ok);
    if (!ok || state.Count < 0)
        return std::nullopt;
    state.HasIds = lines[3] == "ids 1";
    qsizetype first = 4;
    if (lines[4].startsWith("imap ")) {
        const QList<QByteArray> mark = lines[4].split(' ');
        bool validity = false;
        bool next = false;
        if (mark.size() != 3)
            return std::nullopt;
        state.Imap = TImapMark{mark[1].toUInt(&validity), mark[2].toUInt(&next)};
        if (!validity || !next)
            return std::nullopt;
        first = 5;
    }
    for (qsizetype n = first; n + 1 < lines.size(); ++n) {
        if (lines[n].isEmpty())
            return std::nullopt;
        state.Ids.push_back(lines[n].toStdString());
    }
    if (!state.HasIds && !state.Ids.empty())
        return std::nullopt;
    return state;
}

void TSeenStore::Save(const TSeenAccount& account, const TSeenState& state) const
{
    const TOwnFolder folder = TOwnFolder::Private(FFolder);
    QByteArray text = Magic;
    text += "\nkey " + KeyOf(account) + "\ncount " + QByteArray::number(static_cast<qlonglong>(state.Count)) +
            "\nids " + (state.HasIds ? "1" : "0") + "\n";
    if (state.Imap)
        text += "imap " + QByteArray::number(state.Imap->UidValidity) + ' ' + QByteArray::number(state.Imap->UidNext) +
                '\n';
    for (const std::string& id : state.Ids)
        text += QByteArray::fromStdString(id) + '\n';
    folder.Replace(EntryName(account), [&text](QIODevice& file) { return file.write(text) == text.size(); });
}
