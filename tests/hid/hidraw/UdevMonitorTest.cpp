#include "hid/hidraw/UdevMonitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <cstring>

namespace {
TEST(UdevMonitorTest, ListensToTheDeviceManagerOnlyWhereOneRuns) {
    EXPECT_STREQ(TUdevMonitor::SourceName(true), "udev");
    EXPECT_STREQ(TUdevMonitor::SourceName(false), "kernel");
}

TEST(UdevMonitorTest, StartsOnTheSourceThatFitsThisMachine) {
    TUdevMonitor monitor(QByteArrayLiteral("hidraw"));
    EXPECT_TRUE(monitor.Source().isEmpty());
    const std::optional<QString> error = monitor.Start();
    ASSERT_FALSE(error.has_value()) << error->toStdString();
    // The device manager announces itself with its control socket.
    const bool udevRunning = QFileInfo::exists(QStringLiteral("/run/udev/control"));
    EXPECT_EQ(monitor.Source(), QByteArray(TUdevMonitor::SourceName(udevRunning)));
    EXPECT_FALSE(monitor.Start().has_value()); // a second start changes nothing
}

TEST(UdevMonitorTest, StaysQuietWithoutEvents) {
    TUdevMonitor monitor(QByteArrayLiteral("hidraw"));
    ASSERT_FALSE(monitor.Start().has_value());
    QSignalSpy changed(&monitor, &TUdevMonitor::Changed);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
}

// A "change" written to a device's uevent file makes the kernel announce that device again.
// /dev/null's entry is used because announcing it again changes nothing; only root may do it.
TEST(UdevMonitorTest, ReportsEventsOfItsSubsystemOnly) {
    TUdevMonitor memory(QByteArrayLiteral("mem"));
    TUdevMonitor hidraw(QByteArrayLiteral("hidraw"));
    ASSERT_FALSE(memory.Start().has_value());
    ASSERT_FALSE(hidraw.Start().has_value());
    QSignalSpy memoryChanged(&memory, &TUdevMonitor::Changed);
    QSignalSpy hidrawChanged(&hidraw, &TUdevMonitor::Changed);

    QFile trigger(QStringLiteral("/sys/class/mem/null/uevent"));
    if (!trigger.open(QIODevice::WriteOnly) || trigger.write("change") < 0) {
        GTEST_SKIP() << "no hot-plug event can be made here (needs root and a writable /sys)";
    }
    trigger.close();

    // Both monitors had the kernel's event queued when the write returned.
    EXPECT_TRUE(memoryChanged.wait(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(hidrawChanged.count(), 0);
}
} // namespace
