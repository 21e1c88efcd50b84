/*
 * Names each picture after the running test and the step, and prints its path even when the
 * screenshot failed.
 */
#include "DesktopArtifacts.h"

#include <QDir>

#include <gtest/gtest.h>

#include <iostream>

QString Artifact(const std::string& step)
{
    const QString folder = QStringLiteral(CORVANTA_ARTIFACTS);
    QDir().mkpath(folder);
    // Null when no test is running, so suite set-up code must not call this.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return folder + QLatin1Char('/') + QString::fromLatin1(test->name()) + QLatin1Char('-') +
           QString::fromStdString(step) + QStringLiteral(".png");
}

void Shot(const TXvfbDesktop& desktop, const std::string& step)
{
    const QString path = Artifact(step);
    EXPECT_TRUE(desktop.Screenshot(path)) << path.toStdString();
    std::cout << "screenshot: " << path.toStdString() << std::endl;
}
