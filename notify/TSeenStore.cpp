#include "TSeenStore.h"

#include "LazyLibrary.h"
#include "TOwnFolder.h"
#include "XdgFolders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace {

constexpr char FirstMagic[] = "corvanta-seen 1";
constexpr char Magic[] = "corvanta-seen 2";
// The longest line a file of ours has: an id of the first format (255 characters), or a header line.
constexpr qint64 LongestLine = 512;
constexpr char HexDigits[] = "0123456789abcdef";

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A file of a million ids of 255 characters (the first format) stays below this; anything larger is not ours.
constexpr qint64 MostFileBytes = 300LL * 1024 * 1024;

enum class TLine { Read, End, Broken };

// A line of the file without its line end: Read, End at the end of the file, Broken for a line without a line end
// or a longer one than any of ours.
TLine ReadLine(QFile& file, QByteArray& line)
{
    char buffer[LongestLine + 2];
    const qint64 length = file.readLine(buffer, sizeof buffer);
    if (length == 0 || (length < 0 && file.atEnd()))
        return TLine::End;
    if (length < 0 || buffer[length - 1] != '\n')
        return TLine::Broken;
    line = QByteArray(buffer, static_cast<qsizetype>(length - 1));
    return TLine::Read;
}

bool ParseDigest(const QByteArray& line, TSeenDigest& digest)
{
    if (line.size() != 2 * static_cast<qsizetype>(digest.Bytes.size()))
        return false;
    for (std::size_t n = 0; n < digest.Bytes.size(); ++n) {
        const int high = HexValue(line[static_cast<qsizetype>(2 * n)]);
        const int low = HexValue(line[static_cast<qsizetype>(2 * n + 1)]);
        if (high < 0 || low < 0)
            return false;
        digest.Bytes[n] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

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
    // magic, key, "count N", "ids 0|1", for an IMAP folder "imap UIDVALIDITY UIDNEXT" (the blanks tell it from an
    // id), then one id a line, each line ending in a line end.
    if (file.size() > MostFileBytes)
        return std::nullopt;
    QByteArray magic;
    QByteArray key;
    QByteArray count;
    QByteArray ids;
    if (ReadLine(file, magic) != TLine::Read || (magic != Magic && magic != FirstMagic) ||
        ReadLine(file, key) != TLine::Read || key != "key " + KeyOf(account) || ReadLine(file, count) != TLine::Read ||
        !count.startsWith("count ") || ReadLine(file, ids) != TLine::Read || (ids != "ids 0" && ids != "ids 1"))
        return std::nullopt;
    const bool digests = magic == Magic;
    TSeenState state;
    bool ok = false;
    state.Count = count.mid(6).toLongLong(&ok);
    if (!ok || state.Count < 0)
        return std::nullopt;
    state.HasIds = ids == "ids 1";
    QByteArray line;
    bool first = true;
    for (;;) {
        const TLine read = ReadLine(file, line);
        if (read == TLine::Broken)
            return std::nullopt;
        if (read == TLine::End)
            break;
        if (first && line.startsWith("imap ")) {
            const QList<QByteArray> mark = line.split(' ');
            bool validity = false;
            bool next = false;
            if (mark.size() != 3)
                return std::nullopt;
            state.Imap = TImapMark{mark[1].toUInt(&validity), mark[2].toUInt(&next)};
            if (!validity || !next)
                return std::nullopt;
            first = false;
            continue;
        }
        first = false;
        if (line.isEmpty() || !state.HasIds)
            return std::nullopt;
        if (digests) {
            TSeenDigest digest;
            if (!ParseDigest(line, digest))
                return std::nullopt;
            state.Ids.push_back(digest);
        } else {
            state.Ids.emplace_back(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
        }
    }
    state.Sort();
    return state;
}

void TSeenStore::Save(const TSeenAccount& account, const TSeenState& state) const
{
    const TOwnFolder folder = TOwnFolder::Private(FFolder);
    QByteArray head = Magic;
    head += "\nkey " + KeyOf(account) + "\ncount " + QByteArray::number(static_cast<qlonglong>(state.Count)) +
            "\nids " + (state.HasIds ? "1" : "0") + "\n";
    if (state.Imap)
        head += "imap " + QByteArray::number(state.Imap->UidValidity) + ' ' + QByteArray::number(state.Imap->UidNext) +
                '\n';
    folder.Replace(EntryName(account), [&](QIODevice& file) {
        if (file.write(head) != head.size())
            return false;
        // In blocks of a few thousand lines: no copy of the whole file, and few writes.
        constexpr std::size_t LineLength = 2 * sizeof(TSeenDigest::Bytes) + 1;
        constexpr std::size_t BlockLines = 4096;
        std::array<char, LineLength * BlockLines> block;
        std::size_t used = 0;
        const auto flush = [&] {
            const bool written = file.write(block.data(), static_cast<qint64>(used)) == static_cast<qint64>(used);
            used = 0;
            return written;
        };
        for (const TSeenDigest& id : state.Ids) {
            for (const std::uint8_t byte : id.Bytes) {
                block[used++] = HexDigits[byte >> 4];
                block[used++] = HexDigits[byte & 0x0F];
            }
            block[used++] = '\n';
            if (used == block.size() && !flush())
                return false;
        }
        return used == 0 || flush();
    });
}

namespace {

// libcrypto is opened by the first id to digest, at the first check, not at start-up. The names are OpenSSL's own;
// only the calls go through the opened library.
#define CORVANTA_CRYPTO_ENTRIES(X)                                                                                     \
    X(EVP_MD_fetch)                                                                                                    \
    X(EVP_MD_free)                                                                                                     \
    X(EVP_MD_CTX_new)                                                                                                  \
    X(EVP_MD_CTX_free)                                                                                                 \
    X(EVP_DigestInit_ex2)                                                                                              \
    X(EVP_DigestUpdate)                                                                                                \
    X(EVP_DigestFinal_ex)

struct TCrypto {
    TLazyLibrary Library{CORVANTA_CRYPTO_SONAME};
    CORVANTA_LAZY_ENTRIES(CORVANTA_CRYPTO_ENTRIES)
};

// Opened once, from whichever thread digests first, and kept for the program's life; nullptr when libcrypto cannot
// be opened.
const TCrypto* Crypto()
{
    static const TCrypto* const crypto = [] {
        auto* opened = new TCrypto;
        return opened->Complete() ? opened : nullptr;
    }();
    return crypto;
}

// SHA-256 with the algorithm looked up and a context made once per thread: OpenSSL's one-shot SHA256() does both
// for every call, which costs three times what hashing a short id does, and a listing hashes each of its ids.
class TSha256 {
public:
    TSha256()
        : FCrypto(Crypto()), FAlgorithm(FCrypto ? FCrypto->EVP_MD_fetch(nullptr, "SHA256", nullptr) : nullptr),
          FContext(FCrypto ? FCrypto->EVP_MD_CTX_new() : nullptr)
    {
    }
    ~TSha256()
    {
        if (FCrypto != nullptr) {
            FCrypto->EVP_MD_CTX_free(FContext);
            FCrypto->EVP_MD_free(FAlgorithm);
        }
    }
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    // False when OpenSSL could not do it (then the caller hashes another way).
    bool Hash(std::string_view data, unsigned char (&digest)[SHA256_DIGEST_LENGTH])
    {
        unsigned int length = 0;
        return FAlgorithm != nullptr && FContext != nullptr &&
               FCrypto->EVP_DigestInit_ex2(FContext, FAlgorithm, nullptr) == 1 &&
               FCrypto->EVP_DigestUpdate(FContext, data.data(), data.size()) == 1 &&
               FCrypto->EVP_DigestFinal_ex(FContext, digest, &length) == 1 && length == SHA256_DIGEST_LENGTH;
    }

private:
    const TCrypto* FCrypto;
    EVP_MD* FAlgorithm;
    EVP_MD_CTX* FContext;
};

} // namespace

TSeenDigest::TSeenDigest(std::string_view id)
{
    thread_local TSha256 sha256;
    unsigned char full[SHA256_DIGEST_LENGTH];
    if (!sha256.Hash(id, full)) {
        // The same digest, only slower.
        const QByteArray digest = QCryptographicHash::hash(QByteArrayView(id.data(), static_cast<qsizetype>(id.size())),
                                                           QCryptographicHash::Sha256);
        std::memcpy(full, digest.constData(), sizeof full);
    }
    std::memcpy(Bytes.data(), full, Bytes.size());
}

TSeenState& TSeenState::Sort()
{
    if (!std::is_sorted(Ids.begin(), Ids.end()))
        std::sort(Ids.begin(), Ids.end());
    return *this;
}

bool TSeenState::Seen(const TSeenDigest& id) const
{
    return std::binary_search(Ids.begin(), Ids.end(), id);
}
