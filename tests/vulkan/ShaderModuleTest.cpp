/*
 * Checks shader code from its words to the pixels it draws, and the pipeline cache file beside it.
 * A small SPIR-V reader looks for branches that block values alone decide; one test proves it on a
 * shader with known branches, the next runs it over the built-in programs. The other tests draw
 * through a created module and pipeline, start again from the saved cache, and check what happens
 * with unknown code and with the cache switched off.
 */
#include "TestPipeline.h"
#include "VulkanTestEnvironment.h"

#include "vulkan/PipelineCache.h"
#include "vulkan/ShaderModule.h"

#include <QVulkanFunctions>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// The branches and loop bounds of a SPIR-V program that push constants and uniform blocks
// decide alone (with constants): Mesa's software device specialises a program on such
// values and compiles a copy of it at every draw or dispatch, a copy it never frees. The
// scan follows the device's rule on the optimised code: a value counts when it is a load
// of a block member at a constant place, a constant, or arithmetic of such values only.
std::vector<std::uint32_t> branchesDecidedByBlocks(const std::vector<std::uint32_t>& words) {
    // Works in two passes: the first walks the instructions once and records definitions, loop
    // headers and branch conditions, the second judges each condition. The result has one entry
    // per branch, so a value that decides two branches is listed twice.
    enum : std::uint32_t {
        kExtInst = 12, kConstantTrue = 41, kConstantNull = 46, kSpecConstantTrue = 48, kSpecConstantOp = 52,
        kVariable = 59, kLoad = 61, kAccessChain = 65, kInBoundsAccessChain = 66, kVectorExtractDynamic = 77,
        kVectorShuffle = 79, kCompositeExtract = 81, kCopyObject = 83, kPhi = 245, kLoopMerge = 246, kLabel = 248,
        kBranchConditional = 250, kSwitch = 251, kStorageUniform = 2, kStoragePushConstant = 9,
    };
    struct Definition {
        std::uint32_t opcode;
        // For the instructions recorded here, operand 0 is the result type, operand 1 the result
        // id, and the inputs start at operand 2.
        std::vector<std::uint32_t> operands;
        std::uint32_t block;
    };
    const auto constantOp = [](std::uint32_t op) {
        return (op >= kConstantTrue && op <= kConstantNull) || (op >= kSpecConstantTrue && op <= kSpecConstantOp);
    };
    // Phis, loads and function calls lie outside these ranges, so a value that passes through a
    // phi or a call counts as not decided by blocks.
    const auto arithmetic = [](std::uint32_t op) {
        return (op >= kVectorExtractDynamic && op <= kCopyObject) || (op >= 109 && op <= 124) || (op >= 126 && op <= 152) ||
               (op >= 154 && op <= 191) || (op >= 194 && op <= 205) || op == kExtInst;
    };
    std::unordered_map<std::uint32_t, Definition> defs;
    std::unordered_set<std::uint32_t> loopHeaders;
    std::vector<std::uint32_t> conditions;
    std::uint32_t block = 0;
    // The first five words are the SPIR-V header. Each instruction then starts with a word holding
    // its length above its opcode: 0x0004003D is 4 words long with opcode 61, a load with three
    // operands.
    for (std::size_t i = 5; i < words.size();) {
        const std::uint32_t opcode = words[i] & 0xFFFFu;
        const std::uint32_t count = words[i] >> 16;
        // A length of zero would never advance, and one past the end would read outside the words.
        // Either ends the walk.
        if (count == 0 || i + count > words.size()) break;
        std::vector<std::uint32_t> operands(words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                            words.begin() + static_cast<std::ptrdiff_t>(i + count));
        if (opcode == kLabel) block = operands[0];
        // A loop merge stands in the loop's header block, so the label seen last names the header.
        if (opcode == kLoopMerge) loopHeaders.insert(block);
        if ((opcode == kBranchConditional || opcode == kSwitch) && !operands.empty()) conditions.push_back(operands[0]);
        // The storage class is operand 2 of a variable, and isBlock() reads it without checking
        // the length again.
        if (opcode == kVariable && operands.size() >= 3) defs[operands[1]] = {opcode, operands, block};
        else if ((constantOp(opcode) || arithmetic(opcode) || opcode == kLoad || opcode == kAccessChain ||
                  opcode == kInBoundsAccessChain || opcode == kPhi) && operands.size() >= 2) {
            // The id first: the assignment's right side is evaluated before its left.
            const std::uint32_t id = operands[1];
            defs[id] = {opcode, std::move(operands), block};
        }
        i += count;
    }
    const auto isConstant = [&](std::uint32_t id) {
        const auto it = defs.find(id);
        return it != defs.end() && constantOp(it->second.opcode);
    };
    const auto isBlock = [&](std::uint32_t id) {
        const auto it = defs.find(id);
        return it != defs.end() && it->second.opcode == kVariable &&
               (it->second.operands[2] == kStorageUniform || it->second.operands[2] == kStoragePushConstant);
    };
    // 0: not decided by blocks; 1: by constants alone; 2: by block values (and constants).
    std::unordered_map<std::uint32_t, int> memo;
    std::function<int(std::uint32_t)> decidedBy = [&](std::uint32_t id) -> int {
        if (const auto it = memo.find(id); it != memo.end()) return it->second;
        // Entered before the recursion, so an id that leads back to itself reads 0 instead of
        // recursing without end.
        memo[id] = 0;
        const auto it = defs.find(id);
        if (it == defs.end()) return 0;
        const Definition& d = it->second;
        int result = 0;
        if (isConstant(id)) {
            result = 1;
        } else if (d.opcode == kLoad) {
            const auto pointer = defs.find(d.operands[2]);
            // A load of the whole variable counts when that variable is a block.
            if (pointer != defs.end() && pointer->second.opcode == kVariable) {
                result = isBlock(d.operands[2]) ? 2 : 0;
            } else if (pointer != defs.end() &&
                       (pointer->second.opcode == kAccessChain || pointer->second.opcode == kInBoundsAccessChain)) {
                // The chain has to start at the block itself and each index has to be constant. A
                // member reached by constant 0 counts; an array element picked by a computed index
                // does not.
                bool constantPlace = isBlock(pointer->second.operands[2]);
                for (std::size_t k = 3; k < pointer->second.operands.size(); ++k)
                    constantPlace = constantPlace && isConstant(pointer->second.operands[k]);
                result = constantPlace ? 2 : 0;
            }
        } else if (arithmetic(d.opcode)) {
            // Literal operands: the extracted indices, the shuffled components, the set's instruction.
            std::size_t first = d.opcode == kExtInst ? 4 : 2;
            std::size_t last = d.opcode == kCompositeExtract ? 3 : d.opcode == kVectorShuffle ? 4 : d.operands.size();
            // One undecided operand makes the whole value undecided; otherwise the highest class
            // wins. For mode == 3, with mode loaded from a block, the load gives 2 and the
            // constant 1, so the comparison gives 2. Constants alone stay at 1 and are not
            // reported.
            result = 1;
            for (std::size_t k = first; k < last; ++k) {
                const int operand = decidedBy(d.operands[k]);
                if (operand == 0) {
                    result = 0;
                    break;
                }
                result = std::max(result, operand);
            }
        }
        memo[id] = result;
        return result;
    };
    std::vector<std::uint32_t> found;
    for (const std::uint32_t condition : conditions) {
        if (decidedBy(condition) == 2) {
            found.push_back(condition);
            continue;
        }
        // A loop's exit test of its counter against block values: the device unrolls it.
        const auto it = defs.find(condition);
        // Leaves comparisons and logical operations with exactly two inputs: type, id and two
        // inputs make four operands.
        if (it == defs.end() || it->second.opcode < 164 || it->second.opcode > 191 || it->second.operands.size() != 4) continue;
        // Takes either order of the inputs. In i < count the counter i is a phi in a loop header,
        // which makes the condition itself 0, but count loaded from a block gives 2, so the branch
        // is reported.
        for (int side = 0; side < 2; ++side) {
            const auto counter = defs.find(it->second.operands[2 + side]);
            if (counter != defs.end() && counter->second.opcode == kPhi && loopHeaders.count(counter->second.block) &&
                decidedBy(it->second.operands[3 - side]) == 2) {
                found.push_back(condition);
                break;
            }
        }
    }
    return found;
}

} // namespace

// Guards the next test: a scan that found nothing at all would pass there without proving
// anything.
TEST(ShaderModuleTest, TheScanFindsBranchesThatOnlyBlockValuesDecide) {
    // Two of the five: the push block's mode and its loop count; the pixel's test and the
    // values through dynamicValue() are not.
    EXPECT_EQ(branchesDecidedByBlocks(testShaderCode("TestBlockBranches.frag").words).size(), 2u);
}

TEST(ShaderModuleTest, NoBuiltInProgramBranchesOnBlockValuesAlone) {
    const std::vector<std::string_view> names = builtInShaderCodeNames();
    // An empty or cut-down list would let the loop below pass without checking much.
    ASSERT_GT(names.size(), 40u);
    for (const std::string_view name : names) {
        const std::vector<std::uint32_t> found = branchesDecidedByBlocks(builtInShaderCode(name).words);
        EXPECT_TRUE(found.empty()) << name << ": " << found.size()
                                   << " branch(es) decided by push or uniform values alone; read them through "
                                      "dynamicValue() (glslc -g shows where)";
    }
}


TEST(ShaderModuleTest, EmbeddedShadersDrawThroughACachedPipeline) {
    const std::filesystem::path cacheFile = std::filesystem::temp_directory_path() / "vx-shader-test-cache.bin";
    // With any earlier file gone, finding one later shows that this run wrote it.
    std::filesystem::remove(cacheFile);
    VulkanOptions options = testVulkanOptions();
    options.enablePipelineCache = true;
    options.pipelineCachePath = cacheFile.string();
    resetValidationMessages();
    {
        TestDevice device = makeOffscreenDevice(options);
        VX_REQUIRE_DEVICE(device);
        VulkanContext& context = *device.context;
        ASSERT_NE(context.pipelineCache().handle(), VK_NULL_HANDLE);

        ShaderModule vertex(context, testShaderCode("TestTriangle.vert"));
        ASSERT_FALSE(vertex.words.empty());
        ASSERT_EQ(vertex.words[0], 0x07230203u) << "SPIR-V magic";
        ASSERT_TRUE(vertex.create());
        ASSERT_TRUE(vertex.create()) << "re-creating replaces the module";
        TestPipeline triangle;
        ASSERT_TRUE(triangle.create(context, "TestTriangle.vert", "TestColour.frag", 16, false));

        // Four floats make the 16 bytes of push constants the pipeline was created with.
        const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        const std::vector<std::uint8_t> pixels =
            renderAndReadBack(context, 64, 64, {{0.0f, 0.0f, 1.0f, 1.0f}}, [&](VkCommandBuffer cb) {
                QVulkanDeviceFunctions* f = context.device().functions();
                f->vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, triangle.pipeline);
                f->vkCmdPushConstants(cb, triangle.layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, green);
                f->vkCmdDraw(cb, 3, 1, 0, 0);
            });
        ASSERT_EQ(pixels.size(), 64u * 64u * 4u);
        // Pixel (4, 4) starts at byte 1040 and (60, 32) at byte 8432. Channel 1 is green, the
        // pushed colour; channel 2 is blue, the clear colour.
        auto pixel = [&](int x, int y) { return &pixels[(std::size_t(y) * 64 + x) * 4]; };
        // Top-left quarter is inside the triangle, the right half outside it.
        EXPECT_EQ(pixel(4, 4)[1], 255);
        EXPECT_EQ(pixel(4, 4)[2], 0);
        EXPECT_EQ(pixel(60, 32)[1], 0);
        EXPECT_EQ(pixel(60, 32)[2], 255);

        triangle.destroy(context);
    }
    EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
    ASSERT_TRUE(std::filesystem::exists(cacheFile));
    EXPECT_GT(std::filesystem::file_size(cacheFile), 0u);

    // A second start reads the file back; an empty file gives an empty cache, not a failure.
    for (bool empty : {false, true}) {
        // Emptied before the device is made, since the cache is read at the start.
        if (empty) std::ofstream(cacheFile, std::ios::trunc).close();
        TestDevice again = makeOffscreenDevice(options);
        VX_REQUIRE_DEVICE(again);
        EXPECT_NE(again.context->pipelineCache().handle(), VK_NULL_HANDLE);
    }
    // Each device of the loop has ended with its round, so none is left to write the file again.
    std::filesystem::remove(cacheFile);
}

TEST(ShaderModuleTest, UnknownOrInvalidCodeFailsIntoTheErrorList) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    // An unknown name gives empty code rather than an error; the failure appears when a module is
    // created from it.
    EXPECT_TRUE(builtInShaderCode("NoSuchShader.frag").words.empty());
    ShaderModule missing(*device.context, testShaderCode("NoSuchShader.frag"));
    EXPECT_FALSE(missing.create());
    EXPECT_EQ(missing.handle(), VK_NULL_HANDLE);
    const std::vector<std::string> errors = device.instance.instance->errors();
    ASSERT_FALSE(errors.empty());
    // rfind() with position 0 tests for a prefix, which leaves the result code at the end of the
    // message open.
    EXPECT_EQ(errors.back().rfind("vkCreateShaderModule failed and returned ", 0), 0u);
    device.instance.instance->clearMessages();
}

TEST(ShaderModuleTest, CacheSwitchedOffReadsAndWritesNoFile) {
    const std::filesystem::path cacheFile = std::filesystem::temp_directory_path() / "vx-shader-test-off.bin";
    std::filesystem::remove(cacheFile);
    VulkanOptions options = testVulkanOptions();
    // The path stays set, so the switch alone has to keep the file from being written.
    options.enablePipelineCache = false;
    options.pipelineCachePath = cacheFile.string();
    {
        TestDevice device = makeOffscreenDevice(options);
        VX_REQUIRE_DEVICE(device);
        EXPECT_EQ(device.context->pipelineCache().handle(), VK_NULL_HANDLE);
    }
    EXPECT_FALSE(std::filesystem::exists(cacheFile));
}
