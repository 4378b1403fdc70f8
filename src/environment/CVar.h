#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

enum class CVarKind : std::uint8_t {
    Int32 = 0,
    Int64 = 1,
    Double = 2,
    String = 3,
    Bool = 4,
    UInt64 = 5,
    ColorRGB = 6,
    ColorRGBA = 7,
};

using ColorRGB = std::array<float, 3>;  // red, green, blue
using ColorRGBA = std::array<float, 4>; // red, green, blue, alpha

// One value of exactly one kind; the kind's number is the index of the alternative.
// The text of a String value lives beside the variant: a variant holding a std::string
// trips GCC 12's maybe-uninitialized analysis under the sanitizers.
class CVarValue {
public:
    struct TextSlot {
        bool operator==(const TextSlot&) const = default;
    };
    using Storage = std::variant<std::int32_t, std::int64_t, double, TextSlot, bool, std::uint64_t, ColorRGB, ColorRGBA>;

    CVarValue() = default;

    // Named constructors, so that a literal never picks a kind by accident.
    static CVarValue int32(std::int32_t v) { return CVarValue(Storage(std::in_place_index<0>, v)); }
    static CVarValue int64(std::int64_t v) { return CVarValue(Storage(std::in_place_index<1>, v)); }
    static CVarValue float64(double v) { return CVarValue(Storage(std::in_place_index<2>, v)); }
    static CVarValue string(std::string v) {
        CVarValue value(Storage(std::in_place_index<3>));
        value.text_ = std::move(v);
        return value;
    }
    static CVarValue boolean(bool v) { return CVarValue(Storage(std::in_place_index<4>, v)); }
    static CVarValue uint64(std::uint64_t v) { return CVarValue(Storage(std::in_place_index<5>, v)); }
    static CVarValue colorRGB(ColorRGB v) { return CVarValue(Storage(std::in_place_index<6>, v)); }
    static CVarValue colorRGBA(ColorRGBA v) { return CVarValue(Storage(std::in_place_index<7>, v)); }

    CVarKind kind() const { return static_cast<CVarKind>(storage_.index()); }

    // The content as one kind; the caller has checked kind() first.
    template <CVarKind K>
    auto& as() {
        if constexpr (K == CVarKind::String)
            return text_;
        else
            return std::get<static_cast<std::size_t>(K)>(storage_);
    }
    template <CVarKind K>
    const auto& as() const {
        if constexpr (K == CVarKind::String)
            return text_;
        else
            return std::get<static_cast<std::size_t>(K)>(storage_);
    }

    bool operator==(const CVarValue&) const = default;

private:
    explicit CVarValue(Storage storage) : storage_(storage) {}
    Storage storage_;
    std::string text_; // the value of a String CVar, empty otherwise
};

enum class CVarError : std::uint8_t {
    Ok = 0,
    NotFound = 1,
    AlreadyDefined = 2,
    ReadOnly = 3,
    KindMismatch = 4,
    Rejected = 5,
};

using CVarFlags = std::int32_t;
inline constexpr CVarFlags CVarFlagReadOnly = 1;

// May adjust the candidate value; returns whether it is accepted. Called only with
// values of its CVar's kind.
using CVarValidator = bool (*)(CVarValue& value);
using CVarChangeHook = void (*)(const CVarValue& value);

// One definition.
struct CVar {
    CVar() = default;
    CVar(std::string name_, CVarValue value_, std::string description_ = {}, CVarFlags flags_ = 0)
        : name(std::move(name_)), value(std::move(value_)), description(std::move(description_)), flags(flags_) {}

    std::string name;
    CVarValue value; // the default; its kind is the CVar's kind for ever
    std::string description;
    CVarValidator validator = nullptr;
    CVarChangeHook changeHook = nullptr;
    CVarFlags flags = 0;
};

// A getter's answer: the value, or why there is none.
template <class T>
struct CVarResult {
    T value{};
    CVarError error = CVarError::Ok;

    bool ok() const { return error == CVarError::Ok; }
    explicit operator bool() const { return ok(); }
};

// The validators of the default view CVars.
bool clampColorComponents(CVarValue& value);   // ColorRGB: each component into [0, 1]
bool clampBackgroundStyle(CVarValue& value);   // Int32: [0, 5]
bool clampInitialStructure(CVarValue& value);  // Int32: [0, 6]
// The validator of the selection, hover and crosshair colours.
bool clampColorRGBAComponents(CVarValue& value); // ColorRGBA: each component into [0, 1], NaN to 0
