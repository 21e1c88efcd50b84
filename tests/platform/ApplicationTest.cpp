/*
 * Tests the application layer: the central handling of errors, the creation of forms, dialog boxes
 * and message dispatch. Errors that leave a handler go through TApplication to the installed
 * reporter, where the tests collect them. Dialog calls end in hooks that record them and give
 * prepared answers, and posted messages and timer ticks reach a callback behind a window handle.
 * Reporter, title and hooks are shared by the whole process, so a test that changes one has to put
 * it back.
 */
#include "Dialogs.h"
#include "Exceptions.h"
#include "Forms.h"
#include "Messages.h"
#include "TApplication.h"
#include "TQtApplication.h"

#include "ReporterRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- central exception handler ----

TEST(GuardTest, ReportsWhatEscapesAHandlerAndGoesOn)
{
    // An empty Reported means that the reporter must not be called. The thrown 42 is no
    // std::exception and has no text of its own, so a fixed one is expected.
    const struct {
        const char* Name;
        std::function<void()> Handler;
        std::vector<std::string> Reported;
    } cases[] = {
        {"no error", [] {}, {}},
        {"program error",
         [] { throw EConvertError("'0a1' is not a valid integer value"); },
         {"'0a1' is not a valid integer value"}},
        {"standard error", [] { throw std::runtime_error("broken"); }, {"broken"}},
        {"anything else", [] { throw 42; }, {"Unknown error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh recorder for each case, so that reports do not carry over into the next.
        ReporterRecorder reports;
        TApplication::Guard(c.Handler); // returns normally in every case
        std::vector<std::string> messages;
        for (const auto& report : reports.Reports) {
            messages.push_back(report.Message);
            EXPECT_EQ(report.Title, "Corvanta");
        }
        EXPECT_EQ(messages, c.Reported);
    }
}

TEST(GuardTest, ReportsUnderTheCurrentTitle)
{
    ReporterRecorder reports;
    const std::string before = TApplication::Title();
    TApplication::SetTitle("Other title");
    TApplication::Guard([] { throw std::runtime_error("x"); });
    // Other tests compare with the usual title, so it is put back before any ASSERT can leave the
    // test.
    TApplication::SetTitle(before);
    ASSERT_EQ(reports.Reports.size(), 1u);
    EXPECT_EQ(reports.Reports[0].Title, "Other title");
}

TEST(ReporterTest, SetReporterHandsBackThePreviousOne)
{
    std::vector<std::string> first;
    std::vector<std::string> second;
    // Each call hands back the reporter it replaces: first the original, then the one that fills
    // `first`. They are put back in reverse order, and the original must be in place before the
    // test ends, since both lambdas refer to its local lists.
    TApplication::Reporter original =
        TApplication::SetReporter([&](const std::string&, const std::string& message) { first.push_back(message); });
    TApplication::Reporter previous =
        TApplication::SetReporter([&](const std::string&, const std::string& message) { second.push_back(message); });
    TApplication::HandleException(std::runtime_error("to second"));
    TApplication::SetReporter(std::move(previous));
    TApplication::HandleException(std::runtime_error("to first"));
    TApplication::SetReporter(std::move(original));
    EXPECT_EQ(first, std::vector<std::string>{"to first"});
    EXPECT_EQ(second, std::vector<std::string>{"to second"});
}

TEST(ReporterTest, AReporterThatFailsDoesNotEscape)
{
    ReporterRecorder outer; // restores the reporter afterwards
    // The error still reaches the user: on standard error, instead of unwinding into Qt.
    TApplication::SetReporter([](const std::string&, const std::string&) { throw std::runtime_error("no box"); });
    ::testing::internal::CaptureStderr();
    // The reporter throws in turn, and Guard must still return. The output has to hold the text of
    // the first error, not the reporter's "no box".
    TApplication::Guard([] { throw std::runtime_error("lost reporter"); });
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("lost reporter"), std::string::npos) << printed;
}

// ---- form creation ----

struct TSampleForm {
    // Static, and so shared with TFailingForm; tests that depend on these values set them first.
    static inline TSampleForm* Instance = nullptr;
    static inline bool InstanceSetWhenCreated = false;
    // The last step completed. FailAt 0 matches no step, because they run from 1 to 3.
    int Steps = 0;
    int FailAt = 0;

    void FormCreate()
    {
        // Recorded while the handler runs, since afterwards nobody could tell whether the pointer
        // was set before or after it.
        InstanceSetWhenCreated = Instance == this;
        for (int step = 1; step <= 3; ++step) {
            // Tested before Steps is updated: with FailAt 2, step 1 is completed, step 2 throws,
            // and Steps stays 1.
            if (step == FailAt)
                throw EConvertError("'0a1' is not a valid integer value");
            Steps = step;
        }
    }
};

// A type of its own, because CreateForm constructs the form and runs FormCreate in one go, leaving
// the test no moment to set FailAt in between.
struct TFailingForm : TSampleForm {
    TFailingForm() { FailAt = 2; }
};

TEST(CreateFormTest, CreationHandlerRunsWithTheInstanceAssigned)
{
    ReporterRecorder reports;
    TSampleForm* form = nullptr;
    TSampleForm::Instance = nullptr;
    CreateForm(form);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Steps, 3);
    EXPECT_TRUE(reports.Reports.empty());
    // The form is the caller's even when its creation handler failed, so these tests delete it
    // themselves.
    delete form;
}

TEST(CreateFormTest, ErrorInCreationHandlerIsReportedAndTheFormStaysAsFarAsItGot)
{
    ReporterRecorder reports;
    TFailingForm* form = nullptr;
    CreateForm(form);
    ASSERT_NE(form, nullptr) << "the instance is kept";
    EXPECT_EQ(form->Steps, 1);
    ASSERT_EQ(reports.Reports.size(), 1u);
    EXPECT_EQ(reports.Reports[0].Message, "'0a1' is not a valid integer value");
    EXPECT_EQ(reports.Reports[0].Title, "Corvanta");
    delete form;
}

TEST(CreateFormTest, GlobalInstanceIsSetBeforeTheCreationHandler)
{
    // Other code reached from FormCreate finds the form through its global instance.
    TSampleForm::Instance = nullptr;
    TSampleForm::InstanceSetWhenCreated = false;
    // Passes the static pointer itself, so FormCreate can find its own form there only if
    // CreateForm assigns it before calling the handler.
    CreateForm(TSampleForm::Instance);
    EXPECT_TRUE(TSampleForm::InstanceSetWhenCreated);
    delete TSampleForm::Instance;
    TSampleForm::Instance = nullptr;
}

// ---- dialog boxes ----

struct Shown {
    TMsgDlgType Type;
    QString Caption;
    QString Text;
};

class DialogHooksTest : public ::testing::Test {
protected:
    // The hooks capture the fixture, so they must be gone before it is destroyed; TearDown sees to
    // that by putting Previous back.
    void SetUp() override
    {
        TDialogHooks hooks;
        hooks.Message = [this](TMsgDlgType type, const QString& caption, const QString& text) {
            Boxes.push_back({type, caption, text});
        };
        hooks.Input = [this](const QString& caption, const QString& prompt, QString& value) {
            // Noted before the value is overwritten, so the record shows what the caller offered.
            // An empty Answer plays the user who cancels: the hook returns false.
            Prompts.push_back(caption + "|" + prompt + "|" + value);
            value = Answer;
            return !Answer.isEmpty();
        };
        hooks.OpenFile = [this](const TOpenDialogOptions& options, QString& fileName) {
            Prompts.push_back(options.Title + "|" + options.Filter + "|" + options.DefaultExt + "|" +
                              options.InitialFile);
            fileName = Answer;
            return !Answer.isEmpty();
        };
        Previous = SetDialogHooks(std::move(hooks));
    }
    void TearDown() override { SetDialogHooks(std::move(Previous)); }

    std::vector<Shown> Boxes;
    std::vector<QString> Prompts;
    QString Answer;
    TDialogHooks Previous;
};

TEST_F(DialogHooksTest, MessageBoxesGoThroughTheHook)
{
    ShowErrorMessage("Port must be a number");
    ShowMessage("Hello");
    ShowMessageBox(TMsgDlgType::Warning, "Caption", "Text");
    ShowApplicationErrorBox("Corvanta", "Cannot create file /x/kestrune.ini");
    // Must be an ASSERT: the loop below runs over Boxes but also indexes the four expected
    // entries.
    ASSERT_EQ(Boxes.size(), 4u);
    const Shown expected[] = {
        {TMsgDlgType::Error, "Error", "Port must be a number"},
        {TMsgDlgType::Plain, QString::fromStdString(TApplication::Title()), "Hello"},
        {TMsgDlgType::Warning, "Caption", "Text"},
        {TMsgDlgType::Error, "Corvanta", "Cannot create file /x/kestrune.ini"},
    };
    for (std::size_t i = 0; i < Boxes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Boxes[i].Type, expected[i].Type);
        EXPECT_EQ(Boxes[i].Caption, expected[i].Caption);
        EXPECT_EQ(Boxes[i].Text, expected[i].Text);
    }
}

TEST_F(DialogHooksTest, InputAndFileDialogsAnswerThroughTheHook)
{
    const struct {
        QString Answer;
        bool Accepted;
        QString Value;
    } cases[] = {{"typed", true, "typed"}, {"", false, "shown first"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer.toStdString());
        Answer = c.Answer;
        QString value = "shown first";
        EXPECT_EQ(InputQuery("Caption", "Prompt", value), c.Accepted);
        // The hook writes Answer even when it reports a cancel, so the value is compared only
        // after an accept.
        if (c.Accepted) {
            EXPECT_EQ(value, c.Value);
        }
        QString fileName = "shown first";
        EXPECT_EQ(OpenFileDialog(nullptr, {"Open", "WAV files (*.wav)", "wav", "a.wav"}, fileName), c.Accepted);
        if (c.Accepted) {
            EXPECT_EQ(fileName, c.Value);
        }
    }
    // Each case leaves two records, one per dialog. Those of the first case are checked, and the
    // size is made sure of before indexing.
    ASSERT_GE(Prompts.size(), 2u);
    EXPECT_EQ(Prompts[0], "Caption|Prompt|shown first");
    EXPECT_EQ(Prompts[1], "Open|WAV files (*.wav)|wav|a.wav");
}

TEST_F(DialogHooksTest, SetDialogHooksHandsBackTheHooksBefore)
{
    // Takes the fixture's hooks out and gets them back as the result. They are installed again
    // before any dialog is shown, as nothing would record it in between.
    TDialogHooks mine = SetDialogHooks({});
    EXPECT_TRUE(mine.Message && mine.Input && mine.OpenFile);
    SetDialogHooks(std::move(mine));
    ShowErrorMessage("again");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, "again");
}

// ---- message dispatch ----

TEST(DispatchTest, ProcessMessagesDispatchesWhatIsPendingAndReturns)
{
    std::vector<WPARAM> received;
    const HWND window = AllocateHWnd([&](TMessage& message) { received.push_back(message.WParam); });
    // PostMessage only queues; the callback runs inside ProcessMessages, which has to keep the
    // order of posting.
    PostMessage(window, WM_USER, 1, 0);
    PostMessage(window, WM_USER, 2, 0);
    QElapsedTimer clock;
    clock.start();
    TApplication::ProcessMessages();
    EXPECT_EQ(received, (std::vector<WPARAM>{1, 2}));
    TApplication::ProcessMessages(); // nothing pending: returns at once
    EXPECT_LT(clock.elapsed(), 1000);
    // The callback refers to `received`, so the window is given up while that list still exists.
    DeallocateHWnd(window);
}

TEST(DispatchTest, WaitMessagesSleepsUntilATickArrives)
{
    int ticks = 0;
    const HWND window = AllocateHWnd([&](TMessage& message) { ticks += message.Msg == WM_TIMER; });
    // A watchdog wakes the wait if the tick never comes, so the test cannot hang.
    bool watchdog = false;
    QObject watchdogScope; // cancels the watchdog when the test ends
    QTimer::singleShot(3000, &watchdogScope, [&] { watchdog = true; });
    // Deals with what is already pending, so that the waits below are not woken by it.
    TApplication::ProcessMessages();
    ASSERT_EQ(SetTimer(window, 1, 200), 1u);
    QElapsedTimer clock;
    clock.start();
    int waits = 0;
    // A wait may end for some other event, hence the loop. It ends with the first tick, with the
    // watchdog after 3 s, or after 1000 waits, which stops it if WaitMessages returns without
    // sleeping.
    while (ticks == 0 && !watchdog && waits < 1000) {
        TApplication::WaitMessages();
        ++waits;
    }
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(watchdog);
    // A little less than the timer's 200 ms, since timers and clock need not agree to the
    // millisecond.
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_LT(waits, 50) << "waits must sleep, not spin";
    DeallocateHWnd(window);
}

} // namespace
