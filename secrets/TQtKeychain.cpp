#include "TQtKeychain.h"

#include "KeyringEntry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>

#include <qt6keychain/keychain.h>

namespace {

using TOutcome = TKeyringReply::TOutcome;

QString Service()
{
    return QString::fromLatin1(KeyringService);
}

// Jobs delete themselves once they have answered. They are never given a parent: a job freed while libsecret still
// runs its request would be written to after its end.
template <class TJob> TJob* NewJob(const std::string& key)
{
    auto* job = new TJob(Service());
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(key));
    return job;
}

TKeyringReply Failed(const QKeychain::Job* job)
{
    TKeyringReply reply;
    reply.Outcome = job->error() == QKeychain::AccessDenied || job->error() == QKeychain::AccessDeniedByUser
                        ? TOutcome::Locked
                        : TOutcome::Unavailable;
    reply.Detail = job->errorString().toStdString();
    if (reply.Detail.empty())
        reply.Detail = "error " + std::to_string(static_cast<int>(job->error()));
    return reply;
}

} // namespace

TQtKeychain::TQtKeychain() = default;

TQtKeychain::~TQtKeychain() = default;

void TQtKeychain::Read(const std::string& key, TDone done)
{
    auto* job = NewJob<QKeychain::ReadPasswordJob>(key);
    QObject::connect(job, &QKeychain::Job::finished, &FContext, [this, key, done](QKeychain::Job* finished) {
        if (finished->error() == QKeychain::EntryNotFound) {
            TellLockedFromMissing(key, done);
            return;
        }
        if (finished->error() != QKeychain::NoError) {
            done(Failed(finished));
            return;
        }
        TKeyringReply reply;
        reply.Outcome = TOutcome::Done;
        // Text entries come back as their UTF-8 bytes, binary ones decoded: either way the bytes that were stored.
        reply.Secret = static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData().toStdString();
        done(reply);
    });
    job->start();
}

void TQtKeychain::Write(const std::string& key, const std::string& secret, TDone done)
{
    auto* job = NewJob<QKeychain::WritePasswordJob>(key);
    const QByteArray bytes = QByteArray::fromStdString(secret);
    const QString text = QString::fromUtf8(bytes);
    // A password in UTF-8 is kept as text, so that the keyring's own tools show it; other bytes are kept exactly.
    if (text.toUtf8() == bytes)
        job->setTextData(text);
    else
        job->setBinaryData(bytes);
    QObject::connect(job, &QKeychain::Job::finished, &FContext, [done](QKeychain::Job* finished) {
        if (finished->error() != QKeychain::NoError) {
            done(Failed(finished));
            return;
        }
        done({TOutcome::Done, std::string(), std::string()});
    });
    job->start();
}

void TQtKeychain::Remove(const std::string& key, TDone done)
{
    auto* job = NewJob<QKeychain::DeletePasswordJob>(key);
    QObject::connect(job, &QKeychain::Job::finished, &FContext, [done](QKeychain::Job* finished) {
        if (finished->error() != QKeychain::NoError && finished->error() != QKeychain::EntryNotFound) {
            done(Failed(finished));
            return;
        }
        done({TOutcome::Done, std::string(), std::string()});
    });
    job->start();
}

void TQtKeychain::TellLockedFromMissing(const std::string& key, TDone done)
{
    using TAttributes = QMap<QString, QString>;
    qDBusRegisterMetaType<TAttributes>();
    // The attributes under which QtKeychain's libsecret end files an entry.
    const TAttributes attributes{{QStringLiteral("user"), QString::fromStdString(key)},
                                 {QStringLiteral("server"), Service()}};
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    search << QVariant::fromValue(attributes);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(search), &FContext);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &FContext, [done](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> found = *call;
        TKeyringReply reply;
        // Without an answer to the search the read's own answer stands.
        reply.Outcome = !found.isError() && !found.argumentAt<1>().isEmpty() ? TOutcome::Locked : TOutcome::NotFound;
        done(reply);
    });
}
