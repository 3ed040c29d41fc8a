/*
 * Checks THidController against a virtual HID backend: devices plugged into Virtual become
 * THidDevice objects in Controller->Devices(), and each arrival or removal is logged in Events as
 * "+path" or "-path" once the test loop runs. The tests pin down listing and removal order, how
 * CheckOut and CheckIn pass a device to one holder and back, that a replug gives a new object, and
 * that changes seen inside a handler or from another thread wait for a later pass. TListedBackend
 * lets two tests set the list and fire the change callback by hand.
 */
#include "BorrowedBackend.h"
#include "ControllerFixture.h"
#include "EventLoop.h"

#include <algorithm>
#include <string>
#include <thread>
#include <utility>

namespace {

using TControllerTest = TControllerFixture;

// One payload for every WriteFile here; the tests count the reports a virtual device received,
// never their contents.
const std::vector<uint8_t> SomeReport(65, 0x5A);

// prefix + n, built by appending: GCC 12 warns falsely of an overlapping copy (-Wrestrict)
// in "text" + std::to_string(n).
std::string Numbered(std::string prefix, uint64_t n) {
    prefix += std::to_string(n);
    return prefix;
}

// Vendor and product ID pairs in list order, so one comparison checks both which devices are
// listed and where.
std::vector<std::pair<uint16_t, uint16_t>> IDsOf(const std::vector<THidDevice*>& devices) {
    std::vector<std::pair<uint16_t, uint16_t>> ids;
    for (const THidDevice* device : devices) {
        ids.emplace_back(device->VendorID(), device->ProductID());
    }
    return ids;
}

TEST_F(TControllerTest, DevicesPresentAtStartArriveOnceInEnumerationOrder) {
    Virtual.PlugVoiceDevice();
    Virtual.Plug(0x046D, 0xC077, "Mouse");
    Virtual.Plug(0x04B4, 0x1234);
    Virtual.PlugVoiceDevice();
    StartController();
    EXPECT_TRUE(Events.empty()) << "arrival waits for the event loop";

    // Four events are awaited, then the loop runs once more so that a duplicate arrival queued
    // behind them would show in Events.
    ASSERT_TRUE(WaitForEvents(4));
    RunPendingEvents();
    EXPECT_EQ(Events,
              std::vector<std::string>({"+virtual:1", "+virtual:2", "+virtual:3", "+virtual:4"}));
    // Each PlugVoiceDevice lists as 04B4:F234 while the other plugs keep the IDs given, so this
    // order and the mouse at index 1 show that Devices() follows plug order.
    const std::vector<std::pair<uint16_t, uint16_t>> expected = {
        {0x04B4, 0xF234}, {0x046D, 0xC077}, {0x04B4, 0x1234}, {0x04B4, 0xF234}};
    EXPECT_EQ(IDsOf(Controller->Devices()), expected);
    EXPECT_EQ(Controller->Devices()[1]->Info().Product, "Mouse");
}

TEST_F(TControllerTest, SeveralLeavingInOnePassAreRemovedLastArrivedFirst) {
    std::vector<TVirtualHidDevice*> plugged;
    for (int i = 0; i < 4; ++i) {
        plugged.push_back(Virtual.PlugVoiceDevice());
    }
    StartAndWaitForArrivals(4);
    THidDevice* staying = DeviceOf(plugged[2]);
    // Cleared so that the three awaited events and the comparison below are the removals alone.
    Events.clear();
    std::vector<bool> listedWhileRemoved;
    // The handler records whether the leaving device is still in Devices(); all three false means
    // each is taken off the list before its handler runs.
    OnRemoval.push_back([&](THidDevice* device) {
        const auto devices = Controller->Devices();
        listedWhileRemoved.push_back(std::find(devices.begin(), devices.end(), device) !=
                                     devices.end());
        EXPECT_FALSE(device->IsPluggedIn());
    });

    Virtual.Unplug({plugged[0], plugged[1], plugged[3]});
    ASSERT_TRUE(WaitForEvents(3));
    // plugged[3], plugged[1] and plugged[0] are virtual:4, :2 and :1, so removal runs in reverse
    // order of arrival; plugged[2] is left as the only device.
    EXPECT_EQ(Events, std::vector<std::string>({"-virtual:4", "-virtual:2", "-virtual:1"}));
    EXPECT_EQ(listedWhileRemoved, std::vector<bool>(3, false));
    EXPECT_EQ(Controller->Devices(), std::vector<THidDevice*>{staying});
}

TEST_F(TControllerTest, CheckOutTakesAnAttachedDeviceOnce) {
    TVirtualHidDevice* first = Virtual.PlugVoiceDevice();
    TVirtualHidDevice* second = Virtual.PlugVoiceDevice();
    StartAndWaitForArrivals(2);
    THidDevice* a = DeviceOf(first);
    THidDevice* b = DeviceOf(second);

    EXPECT_FALSE(a->IsCheckedOut());
    EXPECT_TRUE(Controller->CheckOut(a));
    EXPECT_TRUE(a->IsCheckedOut());
    EXPECT_FALSE(Controller->CheckOut(a)) << "already held";
    EXPECT_TRUE(a->IsCheckedOut());
    EXPECT_TRUE(Controller->CheckOut(b));

    THidDevice* returned = a;
    // CheckIn takes the pointer by reference and sets it to null; a is a separate copy, so it
    // stays usable for the checks that follow.
    Controller->CheckIn(returned);
    EXPECT_EQ(returned, nullptr);
    EXPECT_FALSE(a->IsCheckedOut());
    EXPECT_TRUE(b->IsCheckedOut());
    EXPECT_TRUE(Controller->CheckOut(a)) << "a returned device can be taken again";
}

TEST_F(TControllerTest, CheckOutRefusesDevicesItCannotHandOut) {
    TVirtualHidDevice* refusing = Virtual.PlugVoiceDevice();
    refusing->SetRefuseCheckOut(true);
    StartAndWaitForArrivals(1);
    TVirtualHidBackend otherVirtual;
    otherVirtual.PlugVoiceDevice();
    // A second controller over its own virtual backend supplies a device this controller never
    // listed.
    THidController other(std::make_unique<TBorrowedBackend>(otherVirtual), TestLoop());
    ASSERT_TRUE(RunEventsUntil([&] { return other.Devices().size() == 1; }));

    const std::vector<std::pair<const char*, THidDevice*>> cases = {
        {"none", nullptr},
        {"refused by the backend", DeviceOf(refusing)},
        {"another controller's", other.Devices()[0]},
    };
    for (const auto& [what, device] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(Controller->CheckOut(device));
        if (device != nullptr) {
            EXPECT_FALSE(device->IsCheckedOut());
        }
    }
}

TEST_F(TControllerTest, CheckInOfNoneOrOfARefusedDeviceDoesNoHarm) {
    TVirtualHidDevice* refusing = Virtual.PlugVoiceDevice();
    TVirtualHidDevice* taken = Virtual.PlugVoiceDevice();
    refusing->SetRefuseCheckOut(true);
    StartAndWaitForArrivals(2);
    THidDevice* held = DeviceOf(taken);
    ASSERT_TRUE(Controller->CheckOut(held));
    ASSERT_TRUE(held->WriteFile(SomeReport.data(), SomeReport.size()));

    THidDevice* refused = DeviceOf(refusing);
    ASSERT_FALSE(Controller->CheckOut(refused));
    // A device that was never checked out is handed back: the caller's pointer is still nulled,
    // and the held device must be untouched.
    THidDevice* reference = refused;
    Controller->CheckIn(reference);
    EXPECT_EQ(reference, nullptr);
    THidDevice* none = nullptr;
    Controller->CheckIn(none);
    EXPECT_EQ(none, nullptr);

    // Both stay listed in plug order and the held device keeps working: its virtual device counts
    // the write before and the one after, two reports.
    EXPECT_EQ(Controller->Devices(), (std::vector<THidDevice*>{refused, held}));
    EXPECT_TRUE(held->IsCheckedOut());
    EXPECT_TRUE(held->WriteFile(SomeReport.data(), SomeReport.size()));
    EXPECT_EQ(taken->Reports().size(), 2u);
    // Once the backend stops refusing, the same object can be taken, and its removal is reported
    // as usual.
    refusing->SetRefuseCheckOut(false);
    EXPECT_TRUE(Controller->CheckOut(refused));

    Events.clear();
    Virtual.Unplug(refusing);
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(Events, std::vector<std::string>{"-virtual:1"});
}

// The object must stay valid for every removal handler, and the controller must leave it alone
// once a handler has checked it in (AddressSanitizer reports a use after that).
class TRemovalCheckInTest : public TControllerFixture,
                            public ::testing::WithParamInterface<bool> {};

TEST_P(TRemovalCheckInTest, HeldDeviceLeaving) {
    // True: the first removal handler checks the device in; false: the test does it after the
    // removal has finished.
    const bool checkInDuringRemoval = GetParam();
    TVirtualHidDevice* plugged = Virtual.PlugVoiceDevice();
    StartAndWaitForArrivals(1);
    THidDevice* device = DeviceOf(plugged);
    ASSERT_TRUE(Controller->CheckOut(device));
    int reports = 0;
    // Counts input reports; one report pushed and delivered before the unplug shows the data path
    // works while the device is held.
    device->SetDataEvent([&](THidDevice&, uint8_t, const uint8_t*, uint16_t) { ++reports; });
    plugged->PushInputReport({0, 1});
    ASSERT_TRUE(RunEventsUntil([&] { return reports == 1; }));
    ASSERT_TRUE(device->WriteFile(SomeReport.data(), SomeReport.size()));

    THidDevice* active = device;
    OnRemoval.push_back([&](THidDevice* leaving) {
        EXPECT_EQ(leaving, active);
        EXPECT_FALSE(leaving->IsPluggedIn());
        EXPECT_TRUE(leaving->IsCheckedOut());
        // Writing fails once the device is unplugged, so the virtual device ends with only the
        // write made before.
        EXPECT_FALSE(leaving->WriteFile(SomeReport.data(), SomeReport.size()));
        EXPECT_EQ(plugged->OpenConnections(), 0) << "closed before the handlers run";
        if (checkInDuringRemoval) {
            leaving->SetDataEvent({});
            Controller->CheckIn(active);
            EXPECT_EQ(active, nullptr);
        }
    });
    std::string seenByLaterHandler;
    // Registered second, so in the DuringRemoval case it reads the object after the first handler
    // has checked it in.
    OnRemoval.push_back([&](THidDevice* leaving) { seenByLaterHandler = leaving->Info().Path; });

    Virtual.Unplug(plugged);
    ASSERT_TRUE(RunEventsUntil([&] { return Events.size() == 2; }));
    EXPECT_EQ(seenByLaterHandler, plugged->Info().Path);
    EXPECT_TRUE(Controller->Devices().empty());
    // A report pushed after the unplug must reach no data event, so the count stays at one.
    plugged->PushInputReport({0, 2});
    RunPendingEvents();
    EXPECT_EQ(reports, 1);

    if (!checkInDuringRemoval) {
        // Kept for its holder until it is returned.
        ASSERT_NE(active, nullptr);
        EXPECT_FALSE(active->IsPluggedIn());
        EXPECT_TRUE(active->IsCheckedOut());
        EXPECT_FALSE(active->WriteFile(SomeReport.data(), SomeReport.size()));
        // A held device cannot be taken again, even while it is unplugged.
        EXPECT_FALSE(Controller->CheckOut(active));
        active->SetDataEvent({});
        Controller->CheckIn(active);
        EXPECT_EQ(active, nullptr);
    }
    EXPECT_EQ(plugged->Reports().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(CheckedIn, TRemovalCheckInTest, ::testing::Values(true, false),
                         [](const auto& info) {
                             return info.param ? "DuringRemoval" : "AfterRemoval";
                         });

TEST_F(TControllerTest, UnplugAndReplugGivesANewObject) {
    TVirtualHidDevice* first = Virtual.PlugVoiceDevice();
    StartAndWaitForArrivals(1);
    THidDevice* old = DeviceOf(first);
    ASSERT_TRUE(Controller->CheckOut(old)); // kept alive, so its address cannot be reused

    // The replugged device gets a new path, virtual:2, so the log shows the old one leaving and
    // the new one arriving.
    TVirtualHidDevice* again = Virtual.Replug(first);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(WaitForEvents(3));
    EXPECT_EQ(Events, std::vector<std::string>({"+virtual:1", "-virtual:1", "+virtual:2"}));
    ASSERT_EQ(Controller->Devices().size(), 1u);
    THidDevice* fresh = Controller->Devices()[0];
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->Info().Path, again->Info().Path);
    EXPECT_EQ(IDsOf({fresh}), IDsOf({old}));
    EXPECT_TRUE(fresh->IsPluggedIn());
    EXPECT_FALSE(old->IsPluggedIn());
    EXPECT_TRUE(Controller->CheckOut(fresh));
    Controller->CheckIn(old);
}

TEST_F(TControllerTest, ChangesNoticedInsideAHandlerAreHandledAfterIt) {
    TVirtualHidDevice* first = Virtual.PlugVoiceDevice();
    TVirtualHidDevice* second = Virtual.PlugVoiceDevice();
    StartController();
    bool nested = false;
    // Only the arrival of virtual:1 changes devices: it unplugs virtual:2 and plugs a mouse, which
    // becomes virtual:3, then runs the loop itself.
    OnArrival.push_back([&](THidDevice* device) {
        if (device->Info().Path != first->Info().Path) {
            return;
        }
        // As when a transfer lets the window handle its messages inside a handler.
        Virtual.Unplug(second);
        Virtual.Plug(0x046D, 0xC077);
        const size_t before = Events.size();
        RunPendingEvents();
        nested = Events.size() != before;
    });
    // The removal plugs another voice device, virtual:4 for the one removal here, and again runs
    // the loop inside the handler.
    OnRemoval.push_back([&](THidDevice*) {
        Virtual.PlugVoiceDevice();
        RunPendingEvents();
    });

    // Trace: the first pass lists virtual:1 and virtual:2 and announces both even though 2 left
    // inside the first handler; a later pass takes -2 and +3, and the plug made in the removal
    // handler comes as +4.
    ASSERT_TRUE(WaitForEvents(5));
    RunPendingEvents();
    // No event was logged while the arrival handler ran the loop, so the controller did not
    // re-enter itself.
    EXPECT_FALSE(nested);
    EXPECT_EQ(Events, std::vector<std::string>(
                          {"+virtual:1", "+virtual:2", "-virtual:2", "+virtual:3", "+virtual:4"}));
    std::vector<std::string> paths;
    for (const THidDevice* device : Controller->Devices()) {
        paths.push_back(device->Info().Path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"virtual:1", "virtual:3", "virtual:4"}));
}

// Each pass takes time in proportion to the devices (a test of speed is bench/'s); here, that a
// thousand at once all arrive and all leave, in order.
TEST_F(TControllerTest, AThousandDevicesArriveAndLeaveAtOnce) {
    StartController();
    std::vector<TVirtualHidDevice*> plugged;
    for (int i = 0; i < 1000; ++i) {
        plugged.push_back(Virtual.PlugVoiceDevice(Numbered("SN", i)));
    }
    ASSERT_TRUE(WaitForEvents(1000));
    ASSERT_EQ(Controller->Devices().size(), 1000u);
    for (size_t i = 0; i < 1000; ++i) {
        EXPECT_EQ(Controller->Devices()[i]->Info().SerialNumber, Numbered("SN", i));
    }
    Virtual.Unplug(plugged);
    ASSERT_TRUE(WaitForEvents(2000));
    EXPECT_TRUE(Controller->Devices().empty());
    // Removal goes last-arrived first: entries 1000 to 1999 run from virtual:1000 down to
    // virtual:1.
    EXPECT_EQ(Events[1000], "-virtual:1000");
    EXPECT_EQ(Events[1999], "-virtual:1");
}

// Changes reported before the controller gets to them are taken in one enumeration.
TEST_F(TControllerTest, ChangesBeforeTheLoopRunsMakeOnePass) {
    TVirtualHidDevice* first = Virtual.PlugVoiceDevice();
    StartAndWaitForArrivals(1);
    const int before = Borrowed->Enumerations;
    Virtual.PlugVoiceDevice();
    Virtual.PlugVoiceDevice();
    Virtual.Unplug(first);
    // Within that single pass the removal is logged before the two arrivals.
    ASSERT_TRUE(WaitForEvents(4));
    EXPECT_EQ(Events,
              std::vector<std::string>({"+virtual:1", "-virtual:1", "+virtual:2", "+virtual:3"}));
    // Two plugs and an unplug reported before the loop ran cost one more enumeration, not three.
    EXPECT_EQ(Borrowed->Enumerations, before + 1);
}

// The backend may report a change on any thread; the controller takes it on its own.
TEST_F(TControllerTest, ChangesFromOtherThreadsArriveOnTheLoopThread) {
    StartController();
    const std::thread::id loopThread = std::this_thread::get_id();
    std::vector<bool> onLoopThread;
    OnArrival.push_back(
        [&](THidDevice*) { onLoopThread.push_back(std::this_thread::get_id() == loopThread); });
    std::thread plugger([&] {
        for (int i = 0; i < 20; ++i) {
            Virtual.PlugVoiceDevice();
        }
    });
    // This thread runs the loop until all twenty are listed, while the other thread keeps
    // plugging.
    ASSERT_TRUE(RunEventsUntil([&] { return Controller->Devices().size() == 20; }));
    plugger.join();
    EXPECT_EQ(onLoopThread, std::vector<bool>(20, true));
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(Events[i], Numbered("+virtual:", i + 1));
    }
}

// A backend that lists whatever the test says, as hidraw does when it reuses a node's number.
class TListedBackend : public IHidBackend {
public:
    // The controller's change callback is kept so the test can fire it as the backend would.
    void Start(std::function<void()> changed) override { Changed = std::move(changed); }
    std::vector<THidDeviceInfo> Enumerate() override {
        if (OnEnumerate) {
            OnEnumerate();
        }
        return Listed;
    }
    std::unique_ptr<IHidConnection> Open(const THidDeviceInfo&) override { return nullptr; }

    std::vector<THidDeviceInfo> Listed;
    std::function<void()> Changed;
    std::function<void()> OnEnumerate;
};

TEST(TControllerIdentityTest, AReusedPathWithANewInstanceIsANewDevice) {
    auto owned = std::make_unique<TListedBackend>();
    TListedBackend* backend = owned.get();
    // The last field is the instance number; the path stays /dev/hidraw0 throughout, as when a
    // node's number is reused.
    backend->Listed = {{"/dev/hidraw0", 0x04B4, 0xF234, {}, {}, {}, 7}};
    THidController controller(std::move(owned), TestLoop());
    std::vector<std::string> events;
    controller.SetArrivalEvent(
        [&](THidDevice* device) { events.push_back(Numbered("+", device->Info().Instance)); });
    controller.SetRemovalEvent(
        [&](THidDevice* device) { events.push_back(Numbered("-", device->Info().Instance)); });
    ASSERT_TRUE(RunEventsUntil([&] { return events.size() == 1; }));

    // Unplugged and plugged back before the first change was handled: one pass sees both.
    backend->Listed[0].Instance = 8;
    backend->Changed();
    RunPendingEvents();
    // Same path, new instance: the old device is removed and a new one arrives within one pass.
    EXPECT_EQ(events, std::vector<std::string>({"+7", "-7", "+8"}));
    ASSERT_EQ(controller.Devices().size(), 1u);
    EXPECT_EQ(controller.Devices()[0]->Info().Instance, 8u);

    // The same instance listed again is the same device: nothing happens.
    backend->Changed();
    RunPendingEvents();
    EXPECT_EQ(events.size(), 3u);
}

// A controller that goes before its first enumeration has run leaves nothing behind that runs.
TEST(TControllerLifetimeTest, TasksPostedForAGoneControllerDoNothing) {
    auto owned = std::make_unique<TListedBackend>();
    int enumerations = 0;
    owned->OnEnumerate = [&] { ++enumerations; };
    owned->Listed = {{"/dev/hidraw0", 0x04B4, 0xF234, {}, {}, {}, 1}};
    {
        // Destroyed at the end of this block, before the loop ever runs its first enumeration.
        THidController controller(std::move(owned), TestLoop());
        controller.SetArrivalEvent([](THidDevice*) { ADD_FAILURE() << "arrival after the end"; });
    }
    // Running the loop afterwards must run no enumeration and call no arrival handler.
    RunPendingEvents();
    EXPECT_EQ(enumerations, 0);
}

} // namespace
