/*
 * Turns the numbers a user sets in the export forms into sizes, texts, memory figures, file paths
 * and camera angles. For a sequence the values build on one another: sweep gives duration,
 * duration times fps gives the frame count, and sequenceAngle spreads the motion over those steps.
 * The functions keep no state of their own and work on the settings passed in, so sequenceAngle
 * relies on the caller having filled in frameCount beforehand. Unusable input tends to come back
 * as 0, an empty optional or an identity matrix, which callers must be ready for.
 */
#include "ui/export/ExportRules.h"

#include "environment/PathRegistry.h"
#include "scene/text/FractionText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace ExportRules {

// The array length is repeated in the header's declaration, so adding an entry means changing
// both. A width of 0 is what makes the preset popup draw a separator instead of a choice.
const std::array<ImageSizePreset, 16> kImageSizePresets{{
    {"Standard Desktop & Video (16:9)", 0, 0},
    {"HD 720p (1280x720)", 1280, 720},
    {"FHD 1080p (1920x1080)", 1920, 1080},
    {"QHD 1440p (2560x1440)", 2560, 1440},
    {"4K UHD (3840x2160)", 3840, 2160},
    {"Productivity & Ultrawide", 0, 0},
    {"WUXGA 16:10 (1920x1200)", 1920, 1200},
    {"UWQHD Ultrawide 21:9 (3440x1440)", 3440, 1440},
    {"Presentations & Legacy", 0, 0},
    {"Standard Presentation 4:3 (1024x768)", 1024, 768},
    {"High-Res Presentation 4:3 (1440x1080)", 1440, 1080},
    {"Mobile & Social Media", 0, 0},
    {"Square 1:1 (1080x1080)", 1080, 1080},
    {"Portrait 4:5 (1080x1350)", 1080, 1350},
    {"Vertical 9:16 (1080x1920)", 1080, 1920},
    {"Landscape 16:9 (1200x675)", 1200, 675},
}};

// Works in three steps: the following side, the free aspect, then the limits. At 16:9 a width of
// 1000 gives 562.5, which rounds to a height of 563. The limits come last and treat the sides
// separately: width 100 gives height 56, which is then raised to 64.
void applyImageSizeRule(std::int32_t& width, std::int32_t& height, float& aspect, bool fixedAspect,
                        const SizeEdit& edit, std::int32_t maxWidth, std::int32_t maxHeight) {
    // Exactly one touched side makes the other follow. With both or neither flagged, as after a
    // preset, the sides stay as they are.
    if (fixedAspect && edit.width != edit.height && aspect > 0.0f) {
        if (edit.width) height = static_cast<std::int32_t>(static_cast<float>(width) / aspect + 0.5f);
        else width = static_cast<std::int32_t>(aspect * static_cast<float>(height) + 0.5f);
    } else if (!fixedAspect) {
        aspect = static_cast<float>(width) / static_cast<float>(std::max(height, 1));
    }
    if (!edit.any) return;
    // std::clamp needs its lower bound not to exceed the upper, so a maximum below 64 is lifted to
    // 64 first.
    width = std::clamp(width, kMinExportSide, std::max(maxWidth, kMinExportSide));
    height = std::clamp(height, kMinExportSide, std::max(maxHeight, kMinExportSide));
}

// Has no limits, and takes the aspect by value, so a caller with a free aspect must update it
// itself. For the 1000 wide case at 16:9 this gives 562. If both flags are set, the width wins.
void applySequenceSizeRule(std::int32_t& width, std::int32_t& height, float aspect, bool fixedAspect,
                           const SizeEdit& edit) {
    if (!fixedAspect || aspect <= 0.0f) return;
    if (edit.width) height = static_cast<std::int32_t>(static_cast<float>(width) / aspect);
    else if (edit.height) width = static_cast<std::int32_t>(static_cast<float>(height) * aspect);
}

std::string aspectText(float aspect) {
    const std::string fraction = formatAsFraction(aspect, false, 0.001, 16, true, ':');
    if (fraction.empty()) return fmt::format("{:.3f}", aspect);
    return fmt::format("{:s} ({:.3f})", fraction, aspect);
}

std::string uncompressedSizeText(std::int32_t width, std::int32_t height, std::int32_t colorDepth) {
    // Negative sides become 0 before the cast, since as unsigned values they would turn into huge
    // counts. The product is 64-bit: 1920x1080 is 2,073,600 pixels, or 8,294,400 bytes at 4 bytes
    // each.
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(width, 0)) *
                                 static_cast<std::uint64_t>(std::max(height, 0));
    // colorDepth is a selector, not a number of bits: 1 means 16 bits per channel.
    return formatByteSize(pixels * (colorDepth == 1 ? 8u : 4u));
}

// For 1920x1080 with 4 samples, SSAO and no transparency figures: 66,355,200 + 132,710,400 +
// 4,147,200 = 203,212,800 bytes.
GpuMemoryEstimate estimateGpuMemory(std::int32_t width, std::int32_t height, std::uint32_t samples, bool ssao,
                                    const TransparencyFigures& t) {
    const std::uint64_t n = static_cast<std::uint64_t>(std::max(width, 0)) *
                            static_cast<std::uint64_t>(std::max(height, 0));
    GpuMemoryEstimate e;
    e.framebuffers = 32 * n;
    e.msaa = samples >= 2 ? 16ull * samples * n : 0;
    e.ssao = ssao ? 2 * n : 0;
    // A zero in one of the four figures skips the term, which also protects the divisions.
    // Capacity cancels out, leaving 48 bytes per used node, scaled by the pixel ratio: 1,000,000
    // nodes in a 1920x1080 view become about 192,000,000 bytes at 3840x2160.
    if (t.viewWidth && t.viewHeight && t.capacity && t.used) {
        const float share = static_cast<float>(t.used) / static_cast<float>(t.capacity);
        const float bytes = share * 2.0f * (static_cast<float>(t.capacity) * 24.0f) * static_cast<float>(n) /
                            (static_cast<float>(t.viewWidth) * static_cast<float>(t.viewHeight));
        e.transparency = static_cast<std::uint64_t>(bytes);
    }
    e.total = e.framebuffers + e.msaa + e.ssao + e.transparency;
    return e;
}

bool rotates(std::int32_t animation) { return animation >= 0 && animation <= 3; }
bool translates(std::int32_t animation) { return animation == 4 || animation == 5; }

double sequenceSweep(const SequenceSettings& s) {
    if (s.animation == 0 || s.animation == 1) return s.turns * 360.0;
    // A cycle crosses the range twice: -30 to 30 with 2 turns sweeps 60 * 2 * 2 = 240 degrees. The
    // absolute value lets the bounds be given in either order.
    if (s.animation == 2 || s.animation == 3)
        return std::fabs(static_cast<double>(s.endAngle) - static_cast<double>(s.startAngle)) * 2.0 * s.turns;
    return 0.0;
}

// One turn at 30 deg/s lasts 12 s. A speed of 0 yields 0 s and so no frames, which keeps the
// dialog's accept button off.
double sequenceDuration(const SequenceSettings& s) {
    if (s.speedMode == 1 || !rotates(s.animation)) return s.totalSeconds;
    return s.degreesPerSecond != 0.0f ? sequenceSweep(s) / s.degreesPerSecond : 0.0;
}

std::int32_t sequenceFrameCount(const SequenceSettings& s) {
    // Rounded up so that a started step counts whole: 12 s at 30 fps gives 360. The range test has
    // to precede the cast, because converting a NaN or an oversized double to an integer is
    // undefined.
    const double frames = std::ceil(sequenceDuration(s) * s.fps);
    // A frame count beyond what the file numbers and the counters hold is no run.
    if (!std::isfinite(frames) || frames < 0.0 || frames > 1e7) return 0;
    return static_cast<std::int32_t>(frames);
}

std::int32_t clampFps(std::int32_t fps) { return std::clamp(fps, 1, 200); }

std::string expectedOutputText(const SequenceSettings& s) {
    const std::int32_t frames = sequenceFrameCount(s);
    const std::int64_t files = static_cast<std::int64_t>(frames) + 1;
    if (!rotates(s.animation)) {
        // Still runs take this branch too, as rotates() is false for them. 300 frames over 10 Å
        // read as 30.00 images/Å, and a distance of 0 as 0.00.
        const double perAngstrom = s.distance != 0.0f ? std::ceil(s.totalSeconds * s.fps) / s.distance : 0.0;
        return fmt::format("{} frames, {} files (~{:.1f} s at {} FPS, {:.2f} images/Å)", frames, files,
                           s.totalSeconds, s.fps, perAngstrom);
    }
    const double sweep = sequenceSweep(s);
    const double duration = sequenceDuration(s);
    const double perDegree = sweep != 0.0 ? std::ceil(duration * s.fps) / sweep : 0.0;
    return fmt::format("{} frames, {} files (~{:.1f} s at {} FPS, {:.2f} images/deg)", frames, files, duration, s.fps,
                       perDegree);
}

std::string sanitizeFileNamePart(std::string_view text) {
    // The blank is in the list as well, so "my run" becomes "my_run".
    constexpr std::string_view kReplaced = " \"*/:;<>?\\|";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Two or more dots collapse into one '_', while a single dot stays: "../a" becomes "__a".
        // The inner loop stops on the last dot and the outer increment steps past it.
        if (c == '.' && i + 1 < text.size() && text[i + 1] == '.') {
            while (i + 1 < text.size() && text[i + 1] == '.') ++i;
            out += '_';
        } else if (kReplaced.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20) {
            out += '_';
        } else {
            out += c;
        }
    }
    return out;
}

// Follows the order of the dialog's format list; other values fall back to png.
const char* sequenceExtension(std::int32_t format) {
    if (format == 1) return "jpg";
    if (format == 2) return "bmp";
    return "png";
}

std::filesystem::path sequenceFramePath(const SequenceSettings& s, std::int32_t frameIndex) {
    // The sum is 64-bit so that it cannot overflow. Five digits are a minimum: start 10 and frame
    // 5 give 00015, while 100000 is written in full.
    const std::string name = fmt::format("{:s}_{:05d}.{:s}", sanitizeFileNamePart(s.prefix),
                                         static_cast<std::int64_t>(s.startIndex) + frameIndex,
                                         sequenceExtension(s.format));
    // Going through u8string makes the path read the bytes as UTF-8 instead of the platform's
    // narrow encoding.
    return std::filesystem::path(std::u8string(s.outputFolder.begin(), s.outputFolder.end())) /
           std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::optional<double> sequenceAngle(const SequenceSettings& s, std::int32_t i) {
    constexpr double kTwoPi = 6.283185307179586;
    const std::int32_t n = s.frameCount;
    const double middle = (static_cast<double>(s.startAngle) + s.endAngle) / 2.0;
    switch (s.animation) {
    case 0:
    case 1: {
        const double sweep = sequenceSweep(s);
        if (sweep <= 0.0) return std::nullopt;
        // Uses the rounded-up frame count so that the last frame closes the turn exactly. One turn
        // at 7 deg/s and 30 fps needs 1542.9, so 1543 steps, and frame 1543 lands on 360 degrees.
        const double perDegree = std::ceil(sequenceDuration(s) * s.fps) / sweep;
        if (!(perDegree > 0.0)) return std::nullopt;
        return (s.animation == 0 ? 1.0 : -1.0) * i / perDegree;
    }
    case 2:
    case 3: {
        // Without steps there is only the start frame.
        const double phase = n > 0 ? kTwoPi * s.turns * i / n : 0.0;
        // Sine starts in the middle and heads for endAngle, cosine starts at startAngle. For -30
        // to 30, one turn and 4 steps: 0, 30, 0, -30, 0 against -30, 0, 30, 0, -30.
        if (s.animation == 2) return middle + std::sin(phase) * (static_cast<double>(s.endAngle) - s.startAngle) / 2.0;
        return middle + std::cos(phase) * (static_cast<double>(s.startAngle) - s.endAngle) / 2.0;
    }
    default: return 0.0;
    }
}

Scene::Mat4f rotationAbout(double degrees, const Scene::Vec3f& axis) {
    double u[3] = {axis[0], axis[1], axis[2]};
    const double length2 = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    if (std::fabs(degrees) < 1e-8 || length2 < 1e-8) return Scene::identityMat4f();
    if (std::fabs(length2 - 1.0) > 1e-8)
        for (double& c : u) c /= std::sqrt(length2);
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a);
    const double sn = std::sin(a);
    const double k = 1.0 - c;
    Scene::Mat4f m = Scene::identityMat4f();
    // Storage is column by column, so element (row, col) sits at col * 4 + row. At 90 degrees
    // about z, x turns into y.
    auto set = [&m](int r, int col, double v) { m[static_cast<std::size_t>(col * 4 + r)] = static_cast<float>(v); };
    set(0, 0, c + k * u[0] * u[0]);
    set(0, 1, k * u[0] * u[1] - sn * u[2]);
    set(0, 2, k * u[0] * u[2] + sn * u[1]);
    set(1, 0, k * u[1] * u[0] + sn * u[2]);
    set(1, 1, c + k * u[1] * u[1]);
    set(1, 2, k * u[1] * u[2] - sn * u[0]);
    set(2, 0, k * u[2] * u[0] - sn * u[1]);
    set(2, 1, k * u[2] * u[1] + sn * u[0]);
    set(2, 2, c + k * u[2] * u[2]);
    return m;
}

Scene::Vec3f startFrameDirection(const Scene::Mat4f& startTransform, Scene::Vec3f v) {
    const float length2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (length2 >= 1e-8f)
        for (float& c : v) c /= std::sqrt(length2);
    // With w = 0 a translation in the matrix has no effect on the direction.
    const Scene::Vec4f t = Scene::transform(startTransform, {v[0], v[1], v[2], 0.0f});
    Scene::Vec3f out{t[0], t[1], t[2]};
    if (std::fabs(t[3]) > 1e-8f && std::fabs(t[3] - 1.0f) > 1e-8f)
        for (float& c : out) c /= t[3];
    return out;
}

// The minimum is taken in 64 bits, before narrowing, so a large stored value cannot wrap to a
// small class.
std::uint32_t previewSizeClass(std::uint64_t stored) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(stored, 2)); }

// 500 available at a stride of 120 fits 4 columns, cut to 3 for 3 tiles. With no tiles the minimum
// is 0 and the last line still returns 1.
std::int32_t galleryColumns(float available, float stride, std::size_t tiles) {
    std::int64_t columns = stride > 0.0f ? static_cast<std::int64_t>(std::floor(available / stride)) : 1;
    columns = std::max<std::int64_t>(columns, 1);
    columns = std::min<std::int64_t>(columns, static_cast<std::int64_t>(tiles));
    return columns < 2 ? 1 : static_cast<std::int32_t>(columns);
}

} // namespace ExportRules
