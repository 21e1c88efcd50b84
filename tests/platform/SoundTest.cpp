/*
 * Checks how a path is resolved to a sound file or to the default sound, and how an installed hook
 * stands in for real playback. The path cases each run against a fresh temporary folder. The hook
 * tests install a function, play a sound and put the previous hook back, since the hook is shared
 * state that would leak into later tests.
 */
#include "Sound.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TSourceCase {
    const char* Name;
    QString Path; // relative to a temporary folder holding "bell.wav" (readable) and "folder/"; empty: ""
    TSoundSource Expected;
};

class TSoundSourceTest : public ::testing::TestWithParam<TSourceCase> {};

TEST_P(TSoundSourceTest, PlaysTheFileOnlyWhenThereIsOneToRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile bell(dir.filePath(QStringLiteral("bell.wav")));
    ASSERT_TRUE(bell.open(QIODevice::WriteOnly));
    // Four bytes are no complete wave file; the choice has to rest on the file being readable, not
    // on its contents.
    bell.write("RIFF");
    bell.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    // An empty name joined to the folder would give a non-empty path, so that case passes an empty
    // string directly.
    const std::string path = GetParam().Path.isEmpty() ? std::string() : dir.filePath(GetParam().Path).toStdString();
    EXPECT_EQ(SoundSourceFor(path.c_str()), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, TSoundSourceTest,
                         ::testing::Values(TSourceCase{"ExistingFile", QStringLiteral("bell.wav"), TSoundSource::File},
                                           TSourceCase{"MissingFile", QStringLiteral("gone.wav"),
                                                       TSoundSource::DefaultSound},
                                           TSourceCase{"Folder", QStringLiteral("folder"), TSoundSource::DefaultSound},
                                           TSourceCase{"EmptyPath", QString(), TSoundSource::DefaultSound}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SoundSourceFor, NoPathMeansTheDefaultSound)
{
    EXPECT_EQ(SoundSourceFor(nullptr), TSoundSource::DefaultSound);
}

TEST(SoundHook, ReceivesEveryCallInsteadOfTheSpeaker)
{
    std::vector<std::pair<std::string, unsigned>> calls;
    const TSoundHook before = SetSoundHook([&](const std::string& path, unsigned flags) {
        calls.emplace_back(path, flags);
        return true;
    });
    EXPECT_TRUE(sndPlaySoundA("/sounds/new.wav", SND_ASYNC));
    // The hook holds a reference to the local list, so it has to be removed before the test ends.
    SetSoundHook(before);
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, unsigned>>{{"/sounds/new.wav", SND_ASYNC}}));
}

TEST(SoundHook, AFailingHookIsAFailedSoundNotAnError)
{
    // The exception must become a false result inside sndPlaySoundA; if it escaped, the line that
    // restores the previous hook would be skipped.
    const TSoundHook before = SetSoundHook([](const std::string&, unsigned) -> bool { throw std::runtime_error("x"); });
    EXPECT_FALSE(sndPlaySoundA("/sounds/new.wav", SND_ASYNC));
    SetSoundHook(before);
}

} // namespace
