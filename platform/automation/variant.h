#pragma once
// The automation variant: Empty, Null, Boolean, 16- and 32-bit integers,
// Single, Double, String, object reference and one-dimensional arrays with a
// lower bound. Conversions follow the original language: numbers round half
// to even and raise overflow (6), texts use the user's locale, anything that
// cannot convert is a type mismatch (13).

#include <QString>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace automation {

// The automation type codes; an array is ArrayFlag | element type.
enum class VarType : uint16_t {
    Empty = 0,
    Null = 1,
    I2 = 2,
    I4 = 3,
    R4 = 4,
    R8 = 5,
    BStr = 8,
    Dispatch = 9,
    Bool = 11,
    Variant = 12,
};
constexpr uint16_t ArrayFlag = 0x2000;

constexpr uint16_t code(VarType t) { return static_cast<uint16_t>(t); }
constexpr uint16_t arrayOf(VarType t) { return static_cast<uint16_t>(ArrayFlag | code(t)); }

class Dispatch;
using DispatchPtr = std::shared_ptr<Dispatch>;
struct Array;

struct NullValue {
    bool operator==(const NullValue&) const = default;
};

class Variant {
public:
    Variant() = default; // Empty
    Variant(bool b) : v_(b) {}
    Variant(int16_t i) : v_(i) {}
    Variant(int32_t i) : v_(i) {}
    Variant(float f) : v_(f) {}
    Variant(double d) : v_(d) {}
    Variant(QString s) : v_(std::move(s)) {}
    Variant(const char*) = delete; // would silently become a Boolean
    Variant(DispatchPtr object) : v_(std::move(object)) {}
    Variant(Array array);
    static Variant null() { Variant v; v.v_ = NullValue{}; return v; }

    // The type code: VarType for scalars, ArrayFlag | element type for arrays.
    uint16_t typeCode() const;
    bool isEmpty() const { return v_.index() == 0; }
    bool isNull() const { return std::holds_alternative<NullValue>(v_); }
    bool isArray() const { return std::holds_alternative<std::shared_ptr<Array>>(v_); }
    bool isObject() const { return std::holds_alternative<DispatchPtr>(v_); }
    bool isString() const { return std::holds_alternative<QString>(v_); }
    // Numbers, Booleans and Empty, and texts that read as numbers.
    bool isNumeric() const;

    bool toBool() const;
    int16_t toInt16() const;
    int32_t toInt32() const;
    float toFloat() const;
    double toDouble() const;
    QString toString() const;
    DispatchPtr toObject() const;          // Nothing (null) for Empty
    const Array& toArray() const;
    Array& arrayRef();

    // Conversion to the type a parameter declares (Variant keeps the value).
    Variant convertedTo(uint16_t typeCode) const;

    template <class T> bool holds() const { return std::holds_alternative<T>(v_); }
    template <class T> const T& as() const { return std::get<T>(v_); }

    // Values compare by type and content; objects by identity.
    bool operator==(const Variant& other) const;

private:
    std::variant<std::monostate, NullValue, bool, int16_t, int32_t, float, double, QString, DispatchPtr,
                 std::shared_ptr<Array>>
        v_;
};

struct Array {
    uint16_t elementType = code(VarType::Variant);
    int32_t lowerBound = 0;
    std::vector<Variant> items;

    // The last index. Both bounds and the index just past the end must be
    // 32-bit integers, so that no loop over the array can overflow: an array
    // whose lower bound plus size passes 2147483647 has no valid bounds and
    // every use of them is a subscript error (9).
    int32_t upperBound() const;
    // Element by index; outside the bounds a subscript error (9).
    Variant& at(int32_t index);
    const Variant& at(int32_t index) const;
    bool operator==(const Array& other) const = default;
};

// Text of a type code for messages and documentation ("Double", "String()").
QString typeName(uint16_t typeCode);

} // namespace automation
