/*
 * Checks how a VulkanInstanceSetup picks a physical device, what it reports about the choice and
 * how queue families are selected. Most fixture tests run on made-up device records: use() swaps
 * the device list and clears the messages, then chosenName() applies a policy and turns the result
 * into a name. The made-up handles are plain numbers that serve as keys and must not reach a
 * Vulkan call. One test creates a real instance to check probing and teardown, and the queue
 * family test needs no instance at all.
 */
#include "VulkanTestEnvironment.h"

#include <cstring>

namespace {

struct FakeDevice {
    const char* name;
    VkPhysicalDeviceType type;
    std::uint8_t major, minor; // conformance version; 0.0 = none reported
};

// Builds a record with just the fields that choice and report depend on. The version's last two
// parts are zero, so a device given as 1, 2 shows up as 1.2.0 in the warning text.
PhysicalDeviceInfo fake(std::uintptr_t handle, const FakeDevice& d) {
    PhysicalDeviceInfo info;
    info.handle = reinterpret_cast<VkPhysicalDevice>(handle);
    // strncpy pads these short names with zeros; the limit leaves the last byte of the array
    // untouched.
    std::strncpy(info.properties.deviceName, d.name, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE - 1);
    info.properties.deviceType = d.type;
    info.driverProperties.conformanceVersion = {d.major, d.minor, 0, 0};
    std::strcpy(info.driverProperties.driverName, "TestDriver");
    std::strcpy(info.driverProperties.driverInfo, "1.2.3");
    return info;
}

constexpr auto D = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr auto I = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr auto C = VK_PHYSICAL_DEVICE_TYPE_CPU;

} // namespace

class VulkanInstanceSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testDisplayAvailable()) VX_MISSING_GPU("no X server");
        // Made anew for each test, so no device, message or choice carries over.
        setup = std::make_unique<VulkanInstanceSetup>();
    }
    void use(std::initializer_list<FakeDevice> devices) {
        // Handles run 0x1010, 0x1020 and so on in list order: distinct, and never null, which
        // would read as no device chosen. Messages are cleared last so that a test counts only
        // what its own choice reports.
        setup->physicalDevices().clear();
        std::uintptr_t handle = 0x1000;
        for (const FakeDevice& d : devices) setup->physicalDevices().push_back(fake(handle += 0x10, d));
        setup->clearMessages();
    }
    // A null choice becomes "none", which lets the table expect the absence of a device in the
    // same way as a name.
    std::string chosenName(std::uint8_t policy, bool log = true) {
        const VkPhysicalDevice chosen = setup->choosePhysicalDevice(policy, log);
        return chosen ? std::string(setup->deviceInfo(chosen)->name()) : std::string("none");
    }
    std::unique_ptr<VulkanInstanceSetup> setup;
};

TEST_F(VulkanInstanceSetupTest, PoliciesChooseByTypeOrderAndConformance) {
    struct Case {
        std::uint8_t policy;
        // Each braced list lives as long as the cases array, because it initialises the member in
        // place. A Case copied out of this function would refer to a dead list.
        std::initializer_list<FakeDevice> devices;
        const char* expected;
        std::size_t warnings;
    };
    // With policy 0, a discrete device at 1.2 and an integrated one at 1.3 give the integrated one
    // and two warnings, one for the version and one for the skip. With the versions swapped the
    // discrete one is chosen and only the version warning remains, since nothing preferable was
    // passed over. The rows for 5 and 6 pass over a device at 1.1 and end at the CPU, although a
    // conformant GPU is listed as well.
    const Case cases[] = {
        {0, {{"cpu", C, 1, 3}, {"igpu", I, 1, 3}, {"dgpu", D, 1, 3}}, "dgpu", 0},
        {0, {{"dgpu", D, 1, 2}, {"igpu", I, 1, 3}}, "igpu", 2},  // non-conformant + skipped
        {0, {{"cpu", C, 1, 3}}, "none", 0},                       // default policy finds no GPU
        {1, {{"dgpu", D, 1, 3}, {"igpu", I, 1, 3}}, "igpu", 0},
        {1, {{"dgpu", D, 1, 3}, {"igpu", I, 1, 2}}, "dgpu", 2},
        {0, {{"dgpu", D, 1, 3}, {"igpu", I, 1, 2}}, "dgpu", 1},
        {0, {{"igpu", I, 1, 2}, {"cpu", C, 1, 3}}, "none", 2},   // the integrated one is skipped too
        {2, {{"igpu", I, 1, 3}, {"dgpu", D, 1, 2}}, "dgpu", 1},  // 2, 3, 4 do not test conformance
        {3, {{"dgpu", D, 1, 3}}, "none", 0},
        {4, {{"dgpu", D, 1, 3}, {"cpu", C, 1, 3}}, "cpu", 0},
        {5, {{"dgpu", D, 1, 1}, {"cpu", C, 1, 3}, {"igpu", I, 1, 3}}, "cpu", 2},
        {6, {{"dgpu", D, 1, 3}, {"cpu", C, 1, 3}, {"igpu", I, 1, 1}}, "cpu", 2},
        {0, {{"dgpu", D, 0, 0}}, "dgpu", 0},  // no conformance reported counts as usable
        {0, {{"dgpu", D, 2, 0}}, "dgpu", 0},
        {7, {{"dgpu", D, 1, 3}}, "none", 0},
    };
    for (const Case& c : cases) {
        use(c.devices);
        // All rows share the same expectation lines, so a failure needs the policy and the
        // expected name to be traced to its row.
        SCOPED_TRACE(testing::Message() << "policy " << int(c.policy) << " expecting " << c.expected);
        EXPECT_EQ(chosenName(c.policy), c.expected);
        EXPECT_EQ(setup->warnings().size(), c.warnings);
        // Holds even for rows that choose nothing, as each of those lists a conformant device. The
        // next test shows the error that comes when the only device is non-conformant.
        EXPECT_FALSE(setup->hasErrors());
    }
}

TEST_F(VulkanInstanceSetupTest, WarningAndErrorTexts) {
    // The order of the warnings is fixed: first the driver's version, then the skipped device.
    use({{"Old GPU", D, 1, 2}, {"Fine GPU", I, 1, 3}});
    EXPECT_EQ(chosenName(0), "Fine GPU");
    const std::vector<std::string> warnings = setup->warnings();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "The physical device 'Old GPU' has no conformant Vulkan driver (obtained version: 1.2.0; "
                           "required: 1.3.0). ");
    EXPECT_EQ(warnings[1],
              "Preferable physical device 'Old GPU' is skipped. Please consider updating the driver of your graphics card.");

    // use() has dropped the earlier messages, so the single error belongs to this choice.
    use({{"Old GPU", D, 1, 2}});
    EXPECT_EQ(chosenName(0), "none");
    ASSERT_EQ(setup->errors().size(), 1u);
    EXPECT_EQ(setup->errors()[0], "No suitable GPU device found! Please consider updating the driver of your graphics card.");

    use({{"Old GPU", D, 1, 2}});
    // Same device and same outcome as before; only the reporting is switched off.
    EXPECT_EQ(chosenName(0, false), "none");
    EXPECT_FALSE(setup->hasErrors()) << "without log nothing is reported";
    EXPECT_TRUE(setup->warnings().empty());
}

TEST_F(VulkanInstanceSetupTest, SoftwareFallbackOnlyWhenTheDefaultFindsNoGpu) {
    use({{"llvmpipe", C, 1, 3}});
    // The default policy leaves a CPU device alone even when it is the only one, so the software
    // driver has to be asked for in a second call.
    EXPECT_EQ(setup->choosePhysicalDevice(0, true), VK_NULL_HANDLE);
    const VkPhysicalDevice fallback = setup->chooseFallbackSoftwareDevice(true);
    ASSERT_NE(fallback, VK_NULL_HANDLE);
    EXPECT_EQ(setup->deviceInfo(fallback)->name(), "llvmpipe");
    EXPECT_TRUE(setup->warnings().empty()) << "the fallback is logged, not shown in a box at every start";

    use({{"old cpu", C, 1, 1}});
    EXPECT_EQ(setup->chooseFallbackSoftwareDevice(true), VK_NULL_HANDLE) << "a non-conformant driver is no fallback";
    // A conformant GPU does not qualify either: the fallback looks for a software device.
    use({{"dgpu", D, 1, 3}});
    EXPECT_EQ(setup->chooseFallbackSoftwareDevice(true), VK_NULL_HANDLE);
}

TEST_F(VulkanInstanceSetupTest, ReportListsErrorsWarningsAndTheChosenDevice) {
    use({{"Test GPU", D, 1, 3}});
    // With no messages and no chosen device the lead stands alone, without trailing blank lines.
    EXPECT_EQ(formatVulkanReport(*setup, "Lead", true), "Lead");
    setup->addError("first");
    EXPECT_EQ(formatVulkanReport(*setup, "Lead", true), "Lead\n\nError:\nfirst");
    setup->addError("second");
    setup->addWarning("careful");
    // The last argument decides whether warnings are printed: "careful" is already stored but is
    // left out here. Headings turn plural from the second entry on, and an empty lead leaves no
    // blank lines at the top.
    EXPECT_EQ(formatVulkanReport(*setup, "Lead", false), "Lead\n\nErrors:\nfirst\nsecond");
    EXPECT_EQ(formatVulkanReport(*setup, "", true), "Errors:\nfirst\nsecond\n\nWarning:\ncareful");
    setup->addWarning("again");
    setup->setChosenDevice(setup->physicalDevices()[0].handle);
    EXPECT_EQ(formatVulkanReport(*setup, "Lead", true),
              "Lead\n\nErrors:\nfirst\nsecond\n\nWarnings:\ncareful\nagain\n\n"
              "Physical Device: Test GPU\nDriver: TestDriver 1.2.3");
    // Drops warnings only, while clearMessages drops errors too. Neither touches the chosen
    // device, which is why the next report still names it.
    setup->clearWarnings();
    EXPECT_EQ(setup->errors().size(), 2u);
    setup->clearMessages();
    EXPECT_EQ(formatVulkanReport(*setup, "", true), "Physical Device: Test GPU\nDriver: TestDriver 1.2.3");
    // The only listed handle is 0x1010, so this one matches no record.
    setup->setChosenDevice(reinterpret_cast<VkPhysicalDevice>(std::uintptr_t(0x9999)));
    EXPECT_EQ(formatVulkanReport(*setup, "", true), "") << "a device not in the list is not printed";
}

TEST_F(VulkanInstanceSetupTest, CreatedInstanceProbesDistinctDevicesInHandleOrder) {
    TestInstance instance = makeTestInstance(false);
    if (!instance.instance) VX_MISSING_GPU("no Vulkan device");
    const auto& devices = instance.instance->physicalDevices();
    ASSERT_FALSE(devices.empty());
    // Strictly less, so the loop rules out duplicates as well as wrong order.
    for (std::size_t i = 1; i < devices.size(); ++i) EXPECT_LT(devices[i - 1].handle, devices[i].handle);
    for (const PhysicalDeviceInfo& info : devices) {
        EXPECT_TRUE(info.extensionsProbed);
        EXPECT_FALSE(info.queueFamilyProperties.empty());
        EXPECT_EQ(info.features.pNext, nullptr) << "no pointer into a moved record is kept";
    }
    // Version 1.3 gives 1 * 100 + 3 = 103, so 1.2 fails with 102 and a later major version passes.
    EXPECT_GE(instance.instance->versionMajor() * 100 + instance.instance->versionMinor(), 103u);
    EXPECT_NE(instance.instance->vkGetPhysicalDeviceSurfaceCapabilitiesKHR, nullptr);
    // The setup object outlives its Vulkan instance here, so the function pointers and the choice
    // must be reset and not left dangling.
    instance.instance->destroyInstance();
    EXPECT_EQ(instance.instance->vkGetInstanceProcAddr, nullptr);
    EXPECT_EQ(instance.instance->chosenDevice(), VK_NULL_HANDLE);
}

TEST(QueueFamilySelectionTest, GraphicsNeedsUnitGranularityAndTransferIsThePureOne) {
    // The granularity applies to width and height; depth stays at 1.
    auto family = [](VkQueueFlags flags, std::uint32_t granularity, std::uint32_t queues = 1) {
        VkQueueFamilyProperties p{};
        p.queueFlags = flags;
        p.queueCount = queues;
        p.minImageTransferGranularity = {granularity, granularity, 1};
        return p;
    };
    constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    constexpr VkQueueFlags T = VK_QUEUE_TRANSFER_BIT;
    // One object serves all calls below, so the size checks also show that select starts afresh
    // and does not add to an earlier result.
    QueueFamilySelection selection;
    EXPECT_FALSE(selection.select({}));
    EXPECT_FALSE(selection.select({family(G, 8)})) << "no 1 x 1 granularity";

    ASSERT_TRUE(selection.select({family(G, 1)}));
    EXPECT_EQ(selection.graphicsFamily, 0u);
    EXPECT_EQ(selection.transferFamily, 0u) << "no pure transfer family: the graphics one";
    ASSERT_EQ(selection.queueCreateInfos.size(), 1u);
    EXPECT_EQ(selection.queueCreateInfos[0].queueCount, 1u);
    // Read after select has returned, so the priorities must sit in storage that outlives the
    // call.
    EXPECT_FLOAT_EQ(selection.queueCreateInfos[0].pQueuePriorities[0], 1.0f);

    // Family 1 has graphics but a granularity of 8, so graphics falls to family 2. Family 3 can
    // transfer but also computes, so the pure transfer family 0 is taken. Only the graphics family
    // is listed as used.
    ASSERT_TRUE(selection.select({family(T, 1), family(G, 8), family(G, 1), family(T | VK_QUEUE_COMPUTE_BIT, 1)}));
    EXPECT_EQ(selection.graphicsFamily, 2u);
    EXPECT_EQ(selection.transferFamily, 0u);
    EXPECT_EQ(selection.usedFamilies, std::vector<std::uint32_t>{2u});

    ASSERT_TRUE(selection.select({family(G, 1, 0)}));
    EXPECT_TRUE(selection.queueCreateInfos.empty()) << "a family without queues gets no create info";
}
