#include "TAccountAdvice.h"

#include "TDesktopNotifier.h"
#include "XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace {

const char* const RecordName = "setup-hint-shown";
// A record of more lines than this is read no further: it only ever gains one line per settings file.
constexpr int MostRecordLines = 10000;
// The notifications of the start and of each account, apart from those of new mail.
constexpr int SetupNotice = 0;

void ToStandardError(const QString& line)
{
    std::fprintf(stderr, "corvanta: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

TAccountAdvice::TAccountAdvice(QObject* owner, const QString& stateFolder)
    : QObject(owner), FStateFolder(stateFolder), FDesktop(new TDesktopNotifier(this))
{
    setObjectName(QStringLiteral("adMain"));
    OnErrorLine = ToStandardError;
}

TAccountAdvice& TAccountAdvice::Of(QObject& owner)
{
    if (auto* advice = owner.findChild<TAccountAdvice*>(QStringLiteral("adMain"), Qt::FindDirectChildrenOnly))
        return *advice;
    return *new TAccountAdvice(&owner);
}

QString TAccountAdvice::DefaultStateFolder()
{
    return QString::fromStdString(XdgStateHome()) + QStringLiteral("/corvanta");
}

QString TAccountAdvice::SetupHint()
{
    return tr("No mailbox is set up: right-click the icon and choose Settings...");
}

QString TAccountAdvice::PausedHint()
{
    return tr("Checks are paused: right-click the icon and choose Enable");
}

void TAccountAdvice::StartUp(const std::string& settingsFile, bool anyActive)
{
    if (anyActive)
        return;
    // One line per settings file, its absolute path as UTF-8.
    const QByteArray path = QFileInfo(QString::fromStdString(settingsFile)).absoluteFilePath().toUtf8();
    const QString recordName = FStateFolder + QLatin1Char('/') + QLatin1String(RecordName);
    QByteArray record;
    QFile file(recordName);
    if (file.open(QIODevice::ReadOnly)) {
        int lines = 0;
        while (!file.atEnd() && lines++ < MostRecordLines) {
            const QByteArray line = file.readLine().trimmed();
            if (line == path)
                return;
            record += line + '\n';
        }
        file.close();
    }
    FDesktop->Show(SetupNotice, tr("Welcome to Corvanta"), {SetupHint()}, false, QStringLiteral("im"));
    // Readable by its owner only, as the other state files: it names where the settings are.
    QDir().mkpath(FStateFolder);
    QFile::setPermissions(FStateFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile save(recordName);
    if (!save.open(QIODevice::WriteOnly) || save.write(record + path + '\n') < 0 ||
        !save.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !save.commit())
        ToStandardError(tr("cannot write %1: %2").arg(recordName, save.errorString()));
}

void TAccountAdvice::Failed(int account, const QString& accountName, const TCheckProblem& problem)
{
    const bool wasFailing = FStates[account] == TState::Failing;
    const bool sameText = wasFailing && FProblems[account] && FProblems[account]->Text() == problem.Text();
    FStates[account] = TState::Failing;
    FProblems[account] = problem;
    if (!sameText) {
        QString line = accountName + QStringLiteral(": ") + problem.Text();
        OnErrorLine(line);
    }
    if (!wasFailing) {
        QStringList body{problem.Text()};
        if (const QString hint = problem.Hint(); !hint.isEmpty())
            body << hint;
        FDesktop->Show(account, tr("%1: the check failed").arg(accountName), body, false,
                       QStringLiteral("network.error"));
    }
    emit Changed(account);
}

void TAccountAdvice::Succeeded(int account, const QString& accountName)
{
    const bool wasFailing = FStates[account] == TState::Failing;
    FStates[account] = TState::Working;
    FProblems[account].reset();
    if (wasFailing) {
        OnErrorLine(tr("%1: works again").arg(accountName));
        FDesktop->Show(account, tr("%1: works again").arg(accountName), {tr("The last check succeeded.")}, false,
                       QStringLiteral("network"));
    }
    emit Changed(account);
}

void TAccountAdvice::Forget(int account)
{
    FProblems[account].reset();
    FStates[account] = TState::Unknown;
    emit Changed(account);
}
