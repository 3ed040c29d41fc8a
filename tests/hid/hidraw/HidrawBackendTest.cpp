#include "hid/hidraw/HidrawBackend.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {
bool HidrawNodesExist() {
    return !QDir(QStringLiteral("/sys/class/hidraw"))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                .isEmpty();
}

TEST(HidrawBackendTest, FactoryMakesTheHidrawBackend) {
    const std::unique_ptr<IHidBackend> backend = CreateHidrawBackend();
    EXPECT_NE(dynamic_cast<THidrawBackend*>(backend.get()), nullptr);
}

TEST(HidrawBackendTest, EnumeratesNothingWhereNoHidrawNodeExists) {
    if (HidrawNodesExist()) {
        GTEST_SKIP() << "this machine has hidraw devices";
    }
    THidrawBackend backend;
    EXPECT_TRUE(backend.Enumerate().empty());
    backend.Start();
    EXPECT_TRUE(backend.Enumerate().empty());
}

TEST(HidrawBackendTest, StartWatchesQuietlyAndOnce) {
    THidrawBackend backend;
    QSignalSpy changed(&backend, &IHidBackend::DevicesChanged);
    EXPECT_FALSE(backend.IsWatching());
    backend.Start();
    EXPECT_TRUE(backend.IsWatching());
    backend.Start();
    EXPECT_TRUE(backend.IsWatching());
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
}

TEST(HidrawBackendTest, OpenRefusesWhatIsNoAttachedHidrawNode) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("hidraw0")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    THidrawBackend backend;
    backend.Start();
    for (const QString& path : {QStringLiteral("/dev/hidraw-none"), QStringLiteral("/dev/null"),
                                file.fileName(), QString()}) {
        THidDeviceInfo info;
        info.Path = path;
        info.VendorID = 0x04B4;
        info.ProductID = 0xF234;
        EXPECT_EQ(backend.Open(info), nullptr) << path.toStdString();
    }
}

// hidapi is released with the last backend, not the first.
TEST(HidrawBackendTest, BackendsComeAndGoInAnyOrder) {
    auto first = std::make_unique<THidrawBackend>();
    auto second = std::make_unique<THidrawBackend>();
    const std::vector<THidDeviceInfo> before = second->Enumerate();
    first.reset();
    EXPECT_EQ(second->Enumerate().size(), before.size());
    second.reset();
    THidrawBackend third;
    EXPECT_EQ(third.Enumerate().size(), before.size());
}
} // namespace
