/*
 * Tests the main window's list of voice devices and its single active device, driven by plugging
 * and unplugging devices on the virtual HID backend. Items are labelled "Mirelt: n" by position
 * only, and the first device in enumeration order becomes active and is checked out. ReadyFlags
 * has bit 1 for a file that passed the check and bit 2 for a checked-out active device, and Load
 * is enabled only at 3. Same matches a THidDevice to its virtual counterpart by path, since the
 * two are different objects.
 */
#include "AppTestSupport.h"

#include "hid/HidController.h"
#include "hid/HidDevice.h"

#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

// The list of voice devices and the one active device, driven through the virtual backend.
class RosterTest : public QObject {
    Q_OBJECT
private slots:
    void DevicesAtStartInEnumerationOrder();
    void OtherDevicesAreNotListed_data();
    void OtherDevicesAreNotListed();
    void ActiveDeviceLeavesAndHandsOver();
    void ListedDeviceLeavesAndTheRestRenumber();
    void NonVoiceDeviceLeaves();
    void UnplugAndReplug();
    void SeveralLeaveAtOnce_data();
    void SeveralLeaveAtOnce();
    void RefusedCheckOut();
    void ReadinessRule_data();
    void ReadinessRule();
    void HandOverWhileInputReportsFlow();
    void ToolTipsTellTheDevicesApart();
};

namespace {

bool Same(const THidDevice* device, const TVirtualHidDevice* virtualDevice) {
    // False when either pointer is null, so a missing active device fails the QVERIFY instead of
    // crashing.
    return device && virtualDevice && device->Info().Path == virtualDevice->Info().Path;
}

QStringList Labels(int count) {
    QStringList labels;
    for (int i = 0; i < count; ++i) {
        // Numbered from 0 in list order, so the labels renumber when an earlier device leaves.
        labels << QStringLiteral("Mirelt: %1").arg(i);
    }
    return labels;
}

} // namespace

void RosterTest::DevicesAtStartInEnumerationOrder() {
    TWindowFixture f;
    TVirtualHidDevice* first = f.Backend->PlugVoiceDevice();
    // Devices with other IDs, such as this mouse, are placed between voice devices but must not be
    // listed.
    f.Backend->Plug(0x046D, 0xC077, QStringLiteral("mouse"));
    TVirtualHidDevice* second = f.Backend->PlugVoiceDevice();
    // Nothing arrives before the event loop runs.
    QCOMPARE(f.DeviceLabels(), QStringList());
    f.Show();
    // The first voice device plugged becomes active when the event loop runs.
    QCOMPARE(f.DeviceLabels(), Labels(2));
    QVERIFY(Same(f.ActiveDev(), first));
    QVERIFY(f.ActiveDev()->IsCheckedOut());
    // 2 is the device bit alone, since no file has been checked yet.
    QCOMPARE(f.ReadyFlags(), uint8_t(2));
    QCOMPARE(f.InfoLines(), QStringList());

    // Choosing the second item changes nothing.
    auto* list = f.Window->findChild<QListWidget*>("USBVoiceDevLB");
    list->setCurrentRow(1);
    f.Settle();
    QVERIFY(Same(f.ActiveDev(), first));
    // Choosing the second row opens no connection to it.
    QVERIFY(second->OpenConnections() == 0);
}

void RosterTest::OtherDevicesAreNotListed_data() {
    QTest::addColumn<uint16_t>("vendor");
    QTest::addColumn<uint16_t>("product");
    // Each row changes the IDs 0x04B4 and 0xF234: one of them changed by one, or the two swapped.
    QTest::newRow("other product") << uint16_t(0x04B4) << uint16_t(0xF235);
    QTest::newRow("other vendor") << uint16_t(0x04B5) << uint16_t(0xF234);
    QTest::newRow("swapped") << uint16_t(0xF234) << uint16_t(0x04B4);
}

void RosterTest::OtherDevicesAreNotListed() {
    QFETCH(uint16_t, vendor);
    QFETCH(uint16_t, product);
    TWindowFixture f;
    f.Show();
    f.Backend->Plug(vendor, product);
    f.Settle();
    QCOMPARE(f.DeviceLabels(), QStringList());
    QCOMPARE(f.ActiveDev(), nullptr);
    QCOMPARE(f.ReadyFlags(), uint8_t(0));
}

void RosterTest::ActiveDeviceLeavesAndHandsOver() {
    TWindowFixture f;
    TVirtualHidDevice* first = f.Backend->PlugVoiceDevice();
    TVirtualHidDevice* second = f.Backend->PlugVoiceDevice();
    f.Show();
    QVERIFY(first->OpenConnections() > 0); // its reader runs

    f.Backend->Unplug(first);
    f.Settle();
    QCOMPARE(f.DeviceLabels(), Labels(1));
    QVERIFY(Same(f.ActiveDev(), second));
    QVERIFY(f.ActiveDev()->IsCheckedOut());
    QCOMPARE(f.ReadyFlags(), uint8_t(2));
    // The departed device's connections are all closed.
    QCOMPARE(first->OpenConnections(), 0);
    // Subscribed: the new device's reader takes its input reports.
    second->PushInputReport({0, 1, 2, 3});
    // Waits until the new reader has taken the pushed report.
    QTRY_COMPARE(second->PendingInputReports(), size_t(0));
}

void RosterTest::ListedDeviceLeavesAndTheRestRenumber() {
    TWindowFixture f;
    TVirtualHidDevice* first = f.Backend->PlugVoiceDevice();
    TVirtualHidDevice* second = f.Backend->PlugVoiceDevice();
    TVirtualHidDevice* third = f.Backend->PlugVoiceDevice();
    f.Show();
    QCOMPARE(f.DeviceLabels(), Labels(3));
    auto* list = f.Window->findChild<QListWidget*>("USBVoiceDevLB");
    // The item data identifies the device, unlike the label, which only gives the position.
    const QVariant thirdItem = list->item(2)->data(Qt::UserRole);

    f.Backend->Unplug(second);
    f.Settle();
    QCOMPARE(f.DeviceLabels(), Labels(2));
    // After the removal, the row below carries the third device's data under a renumbered label.
    QCOMPARE(list->item(1)->data(Qt::UserRole), thirdItem);
    QVERIFY(Same(f.ActiveDev(), first));
    // The active device stays the first, so the third is never opened.
    QCOMPARE(third->OpenConnections(), 0);
}

void RosterTest::NonVoiceDeviceLeaves() {
    TWindowFixture f;
    TVirtualHidDevice* voice = f.Backend->PlugVoiceDevice();
    TVirtualHidDevice* keyboard = f.Backend->Plug(0x046D, 0xC31C);
    f.Backend->PlugVoiceDevice();
    f.Show();
    // Removing a device that is not listed leaves the list and the active device as they were.
    f.Backend->Unplug(keyboard);
    f.Settle();
    QCOMPARE(f.DeviceLabels(), Labels(2));
    QVERIFY(Same(f.ActiveDev(), voice));
    QCOMPARE(f.ReadyFlags(), uint8_t(2));
}

void RosterTest::UnplugAndReplug() {
    TWindowFixture f;
    TVirtualHidDevice* voice = f.Backend->PlugVoiceDevice();
    f.Show();
    f.Backend->Unplug(voice);
    f.Settle();
    QCOMPARE(f.DeviceLabels(), QStringList());
    QCOMPARE(f.ActiveDev(), nullptr);
    QCOMPARE(f.ReadyFlags(), uint8_t(0));

    // Replug gives a new virtual device object, which must become the active one again.
    TVirtualHidDevice* again = f.Backend->Replug(voice);
    f.Settle();
    QCOMPARE(f.DeviceLabels(), Labels(1));
    QVERIFY(Same(f.ActiveDev(), again));
    QCOMPARE(f.ReadyFlags(), uint8_t(2));
}

void RosterTest::SeveralLeaveAtOnce_data() {
    QTest::addColumn<QList<int>>("leaving");
    QTest::addColumn<int>("newActive"); // index among the four plugged, -1 for none
    QTest::addColumn<int>("remaining");
    QTest::newRow("active and next") << QList<int>{0, 1} << 2 << 2;
    QTest::newRow("all but last") << QList<int>{0, 1, 2} << 3 << 1;
    QTest::newRow("all but first") << QList<int>{1, 2, 3} << 0 << 1;
    QTest::newRow("every one") << QList<int>{0, 1, 2, 3} << -1 << 0;
}

void RosterTest::SeveralLeaveAtOnce() {
    QFETCH(QList<int>, leaving);
    QFETCH(int, newActive);
    QFETCH(int, remaining);
    TWindowFixture f;
    std::vector<TVirtualHidDevice*> devices;
    for (int i = 0; i < 4; ++i) {
        devices.push_back(f.Backend->PlugVoiceDevice());
    }
    f.Show();
    std::vector<TVirtualHidDevice*> gone;
    for (int i : leaving) {
        // Several devices are removed in one Unplug call, so the hand-over has to cope with a
        // batch.
        gone.push_back(devices[size_t(i)]);
    }
    f.Backend->Unplug(gone);
    f.Settle();
    QCOMPARE(f.DeviceLabels(), Labels(remaining));
    if (newActive < 0) {
        QCOMPARE(f.ActiveDev(), nullptr);
        QCOMPARE(f.ReadyFlags(), uint8_t(0));
    } else {
        // The new active device is the first survivor in enumeration order: removing 1, 2 and 3
        // keeps 0, and removing 0 and 1 moves to 2.
        QVERIFY(Same(f.ActiveDev(), devices[size_t(newActive)]));
        QVERIFY(f.ActiveDev()->IsCheckedOut());
        QCOMPARE(f.ReadyFlags(), uint8_t(2));
    }
    for (TVirtualHidDevice* device : gone) {
        // Every removed device ends with no open connection.
        QCOMPARE(device->OpenConnections(), 0);
    }
}

void RosterTest::RefusedCheckOut() {
    TWindowFixture f;
    TVirtualHidDevice* refusing = f.Backend->PlugVoiceDevice();
    // Set before Show, so the check-out at start fails: the device is still made active, but it is
    // not checked out and the device bit stays 0.
    refusing->SetRefuseCheckOut(true);
    TVirtualHidDevice* second = f.Backend->PlugVoiceDevice();
    f.Show();
    QCOMPARE(f.DeviceLabels(), Labels(2));
    QVERIFY(Same(f.ActiveDev(), refusing));
    QVERIFY(!f.ActiveDev()->IsCheckedOut());
    QCOMPARE(f.ReadyFlags(), uint8_t(0));
    QCOMPARE(refusing->OpenConnections(), 0); // no reader

    // Its removal is handled as the active device's: the second takes over.
    f.Backend->Unplug(refusing);
    f.Settle();
    QCOMPARE(f.DeviceLabels(), Labels(1));
    QVERIFY(Same(f.ActiveDev(), second));
    QCOMPARE(f.ReadyFlags(), uint8_t(2));
}

void RosterTest::ReadinessRule_data() {
    QTest::addColumn<bool>("filePasses");
    QTest::addColumn<bool>("deviceAttached");
    QTest::addColumn<uint8_t>("flags");
    QTest::newRow("neither") << false << false << uint8_t(0);
    QTest::newRow("file only") << true << false << uint8_t(1);
    QTest::newRow("device only") << false << true << uint8_t(2);
    QTest::newRow("both") << true << true << uint8_t(3);
}

void RosterTest::ReadinessRule() {
    QFETCH(bool, filePasses);
    QFETCH(bool, deviceAttached);
    QFETCH(uint8_t, flags);
    QTemporaryDir dir;
    const QString path = dir.filePath("v.wav");
    // A four-byte "RIFX" file fails the check, while five samples in a WAV file pass it.
    QVERIFY(WriteBytes(path, filePasses ? WavFile(SampleBytesFor(5)) : QByteArray("RIFX")));
    TWindowFixture f;
    f.Show();
    f.SetPathText(path);
    f.EnterPathEdit();
    if (deviceAttached) {
        // The device is plugged after the path check, so the flags combine both events in either
        // state.
        f.Backend->PlugVoiceDevice();
        f.Settle();
    }
    QCOMPARE(f.ReadyFlags(), flags);
    // Load is enabled only when both bits are set.
    QCOMPARE(f.LoadButton()->isEnabled(), flags == 3);
}

void RosterTest::HandOverWhileInputReportsFlow() {
    TWindowFixture f;
    TVirtualHidDevice* first = f.Backend->PlugVoiceDevice();
    TVirtualHidDevice* second = f.Backend->PlugVoiceDevice();
    f.Show();
    // Each device has a backlog of 500 queued reports, with different lengths, when the active one
    // leaves.
    for (int i = 0; i < 500; ++i) {
        first->PushInputReport({0, uint8_t(i), uint8_t(i >> 8)});
        second->PushInputReport({0, uint8_t(i)});
    }
    f.Backend->Unplug(first);
    f.Settle();
    QVERIFY(Same(f.ActiveDev(), second));
    QCOMPARE(first->OpenConnections(), 0);
    // The new reader drains the second device's backlog, and the window is still up afterwards.
    QTRY_COMPARE(second->PendingInputReports(), size_t(0));
    QVERIFY(f.Window->isVisible());
}

// The labels say only the order; each item's tooltip names its own device, by the serial number
// exactly as the device gives it (markup shown as text) and by path, and follows the device
// when the labels are rewritten.
void RosterTest::ToolTipsTellTheDevicesApart() {
    // Renders the tooltip's HTML as plain text, so a serial number that was escaped shows its tags
    // literally, while one inserted raw would lose them.
    const auto shown = [](const QListWidgetItem* item) {
        QTextDocument document;
        document.setHtml(item->toolTip());
        return document.toPlainText();
    };
    TWindowFixture f;
    TVirtualHidDevice* first = f.Backend->PlugVoiceDevice(QStringLiteral("Ab <b>1</b> \u00e9"));
    f.Backend->PlugVoiceDevice();
    // Differs from the first serial only in case and markup, so the tooltips must keep them apart.
    f.Backend->PlugVoiceDevice(QStringLiteral("ab"));
    f.Show();
    auto* list = f.Window->findChild<QListWidget*>("USBVoiceDevLB");
    QCOMPARE(f.DeviceLabels(), Labels(3));
    QVERIFY2(shown(list->item(0))
                 .startsWith(QStringLiteral("Serial number: Ab <b>1</b> \u00e9 (virtual:1)\n")),
             qPrintable(shown(list->item(0))));
    // A device with no serial number gets its own wording.
    QVERIFY(shown(list->item(1)).startsWith(QStringLiteral("No serial number (virtual:2)\n")));
    QVERIFY(shown(list->item(2)).startsWith(QStringLiteral("Serial number: ab (virtual:3)\n")));
    // The list's own explanation of the labels stays in sight over an item.
    QVERIFY(shown(list->item(0)).endsWith(list->toolTip()));

    f.Backend->Unplug(first);
    f.Settle();
    QCOMPARE(f.DeviceLabels(), Labels(2));
    // After the removal, each tooltip stays with its own device, even though the labels are
    // renumbered.
    QVERIFY(shown(list->item(0)).startsWith(QStringLiteral("No serial number (virtual:2)\n")));
    QVERIFY(shown(list->item(1)).startsWith(QStringLiteral("Serial number: ab (virtual:3)\n")));
}

QTEST_MAIN(RosterTest)
#include "RosterTest.moc"
