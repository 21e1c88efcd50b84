#include "TAccountAdvice.h"

#include "TDesktopNotifier.h"
#include "TOwnFolder.h"
#include "XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <optional>
#include <stdexcept>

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
    // The state folder is the user's own (made 0700, refused when another user's), and nothing in it is read or
    // written through a link. A record that cannot be read counts as none.
    std::optional<TOwnFolder> folder;
    QString problem;
    try {
        folder.emplace(TOwnFolder::Private(FStateFolder));
        QFile file;
        if (folder->OpenForReading(QLatin1String(RecordName), file)) {
            int lines = 0;
            while (!file.atEnd() && lines++ < MostRecordLines) {
                const QByteArray line = file.readLine().trimmed();
                if (line == path)
                    return;
                record += line + '\n';
            }
        }
    } catch (const std::runtime_error& error) {
        problem = QString::fromStdString(error.what());
    }
    FDesktop->Show(SetupNotice, tr("Welcome to Corvanta"), {SetupHint()}, false, QStringLiteral("im"));
    // Readable by its owner only, as the other state files: it names where the settings are.
    try {
        if (!folder)
            throw std::runtime_error(problem.toStdString());
        const QByteArray text = record + path + '\n';
        folder->Replace(QLatin1String(RecordName),
                        [&text](QIODevice& save) { return save.write(text) == text.size(); });
    } catch (const std::runtime_error& error) {
        ToStandardError(tr("cannot write %1: %2").arg(recordName, QString::fromStdString(error.what())));
    }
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
