#include "own_process.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <string>

namespace testsupport {
namespace {

constexpr char kOwnProcessVariable[] = "VIZORA_TEST_OWN_PROCESS";

}  // namespace

bool runsInItsOwnProcess(int boundMs) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    if (qEnvironmentVariable(kOwnProcessVariable).toStdString() == name) return true;
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1 && GTEST_FLAG_GET(repeat) == 1) return true;

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kOwnProcessVariable, QString::fromStdString(name));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromStdString("--gtest_filter=" + name)});
    if (!child.waitForStarted(10000)) {
        ADD_FAILURE() << "the test's own process did not start: " << child.errorString().toStdString();
        return false;
    }
    const bool finished = child.waitForFinished(boundMs);
    if (!finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    const QByteArray output = child.readAll();
    std::printf("[ own process ] %s\n%s[ own process ] end\n", name.c_str(), output.constData());
    std::fflush(stdout);
    if (!finished) ADD_FAILURE() << "the test's own process did not end within " << boundMs << " ms";
    else if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        ADD_FAILURE() << "the test failed in its own process (exit code " << child.exitCode() << "); its output is above";
    return false;
}

}  // namespace testsupport
