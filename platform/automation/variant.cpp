#include "platform/automation/variant.h"

#include "platform/automation/object.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"

#include <cmath>
#include <limits>

namespace automation {

using runtime::err::TypeMismatch;

Variant::Variant(Array array)
    : v_(std::make_shared<Array>(std::move(array)))
{
}

uint16_t Variant::typeCode() const
{
    switch (v_.index()) {
    case 0: return code(VarType::Empty);
    case 1: return code(VarType::Null);
    case 2: return code(VarType::Bool);
    case 3: return code(VarType::I2);
    case 4: return code(VarType::I4);
    case 5: return code(VarType::R4);
    case 6: return code(VarType::R8);
    case 7: return code(VarType::BStr);
    case 8: return code(VarType::Dispatch);
    // Index 9 is an array; its code is ArrayFlag OR element type, so an array of Double gives
    // 0x2000 | 5 = 0x2005.
    default: return static_cast<uint16_t>(ArrayFlag | std::get<std::shared_ptr<Array>>(v_)->elementType);
    }
}

bool Variant::isNumeric() const
{
    switch (v_.index()) {
    // Empty counts as numeric, reading as 0; Null, objects and arrays do not.
    case 0: case 2: case 3: case 4: case 5: case 6:
        return true;
    case 7:
        return runtime::isNumericText(std::get<QString>(v_));
    default:
        return false;
    }
}

double Variant::toDouble() const
{
    switch (v_.index()) {
    case 0: return 0.0;
    // True reads as -1, the language's Boolean value.
    case 2: return std::get<bool>(v_) ? -1.0 : 0.0;
    case 3: return std::get<int16_t>(v_);
    case 4: return std::get<int32_t>(v_);
    case 5: return std::get<float>(v_);
    case 6: return std::get<double>(v_);
    case 7: return runtime::textToDouble(std::get<QString>(v_));
    // Null, objects and arrays cannot become numbers and raise a type mismatch.
    default: runtime::raise(TypeMismatch);
    }
}

bool Variant::toBool() const
{
    switch (v_.index()) {
    case 2: return std::get<bool>(v_);
    case 7: return runtime::textToBool(std::get<QString>(v_));
    default: return toDouble() != 0.0;
    }
}

int16_t Variant::toInt16() const
{
    switch (v_.index()) {
    case 3: return std::get<int16_t>(v_);
    case 7: return runtime::textToInt16(std::get<QString>(v_));
    default: return runtime::toInt16(toDouble());
    }
}

int32_t Variant::toInt32() const
{
    switch (v_.index()) {
    case 3: return std::get<int16_t>(v_);
    case 4: return std::get<int32_t>(v_);
    case 7: return runtime::textToInt32(std::get<QString>(v_));
    default: return runtime::toInt32(toDouble());
    }
}

float Variant::toFloat() const
{
    const double d = toDouble();
    // Finite values beyond the largest Single raise overflow, e.g. 1e39; infinities and NaN pass
    // through unchanged.
    if (std::isfinite(d) && std::fabs(d) > 3.402823466e38)
        runtime::raise(runtime::err::Overflow);
    return static_cast<float>(d);
}

QString Variant::toString() const
{
    switch (v_.index()) {
    case 0: return QString();
    case 2: return runtime::boolText(std::get<bool>(v_));
    case 3: return runtime::numberText(static_cast<long long>(std::get<int16_t>(v_)));
    case 4: return runtime::numberText(static_cast<long long>(std::get<int32_t>(v_)));
    case 5: return runtime::numberText(static_cast<double>(std::get<float>(v_)));
    case 6: return runtime::numberText(std::get<double>(v_));
    case 7: return std::get<QString>(v_);
    default: runtime::raise(TypeMismatch);
    }
}

DispatchPtr Variant::toObject() const
{
    // Empty becomes a null object; Null and every other non-object raise a type mismatch.
    if (isEmpty())
        return nullptr;
    if (const auto* object = std::get_if<DispatchPtr>(&v_))
        return *object;
    runtime::raise(TypeMismatch);
}

const Array& Variant::toArray() const
{
    if (const auto* array = std::get_if<std::shared_ptr<Array>>(&v_))
        return **array;
    runtime::raise(TypeMismatch);
}

Array& Variant::arrayRef()
{
    if (auto* array = std::get_if<std::shared_ptr<Array>>(&v_)) {
        // Copying a Variant copies the shared pointer, so two copies share one array until one of
        // them calls arrayRef.
        if (array->use_count() > 1) // arrays are values: copy before changing a shared one
            *array = std::make_shared<Array>(**array);
        return **array;
    }
    runtime::raise(TypeMismatch);
}

Variant Variant::convertedTo(uint16_t typeCode) const
{
    if (typeCode & ArrayFlag) {
        const Array& source = toArray();
        const uint16_t element = typeCode & ~ArrayFlag;
        // For the same element type or a Variant element, the value is returned unchanged and
        // still shares its array.
        if (source.elementType == element || element == code(VarType::Variant))
            return *this;
        // The lower bound is kept and each item is converted in turn; an item that cannot convert
        // raises, so no partly converted array is returned.
        Array converted{element, source.lowerBound, {}};
        converted.items.reserve(source.items.size());
        for (const Variant& item : source.items)
            converted.items.push_back(item.convertedTo(element));
        return Variant(std::move(converted));
    }
    // A code outside the enumeration matches no case and reaches the type mismatch below.
    switch (static_cast<VarType>(typeCode)) {
    case VarType::Variant: return *this;
    case VarType::Empty: return Variant();
    case VarType::Null: return Variant::null();
    case VarType::Bool: return Variant(toBool());
    case VarType::I2: return Variant(toInt16());
    case VarType::I4: return Variant(toInt32());
    case VarType::R4: return Variant(toFloat());
    case VarType::R8: return Variant(toDouble());
    case VarType::BStr: return Variant(toString());
    case VarType::Dispatch: return Variant(toObject());
    }
    runtime::raise(TypeMismatch);
}

bool Variant::operator==(const Variant& other) const
{
    // Different alternatives are never equal, so an Int16 of 1 differs from an Int32 of 1, and
    // Empty differs from Null.
    if (v_.index() != other.v_.index())
        return false;
    // Arrays compare by their content, not by pointer; objects fall through to comparing their
    // shared pointers, which is identity.
    if (isArray())
        return toArray() == other.toArray();
    return v_ == other.v_;
}

int32_t Array::upperBound() const
{
    // Computed in 64 bits: a lower bound of 2147483647 with one item gives an end of 2147483648,
    // which raises; an empty array at lower bound 0 gives an upper bound of -1.
    const int64_t end = int64_t(lowerBound) + int64_t(items.size());
    if (end > std::numeric_limits<int32_t>::max() || end - 1 < std::numeric_limits<int32_t>::min())
        runtime::raise(runtime::err::SubscriptOutOfRange);
    return static_cast<int32_t>(end - 1);
}

Variant& Array::at(int32_t index)
{
    if (index < lowerBound || index > upperBound())
        runtime::raise(runtime::err::SubscriptOutOfRange);
    // The offset is taken in 64 bits, e.g. a lower bound of -5 and index -3 give position 2.
    return items[static_cast<std::size_t>(int64_t(index) - lowerBound)];
}

const Variant& Array::at(int32_t index) const
{
    // The non-const overload only reads the items, so the const version reuses it.
    return const_cast<Array*>(this)->at(index);
}

QString typeName(uint16_t typeCode)
{
    QString name;
    // A code outside the enumeration gives an empty name, followed by "()" when the array flag is
    // set.
    switch (static_cast<VarType>(typeCode & ~ArrayFlag)) {
    case VarType::Empty: name = QStringLiteral("Empty"); break;
    case VarType::Null: name = QStringLiteral("Null"); break;
    case VarType::I2: name = QStringLiteral("Integer"); break;
    case VarType::I4: name = QStringLiteral("Long"); break;
    case VarType::R4: name = QStringLiteral("Single"); break;
    case VarType::R8: name = QStringLiteral("Double"); break;
    case VarType::BStr: name = QStringLiteral("String"); break;
    case VarType::Dispatch: name = QStringLiteral("Object"); break;
    case VarType::Bool: name = QStringLiteral("Boolean"); break;
    case VarType::Variant: name = QStringLiteral("Variant"); break;
    }
    if (typeCode & ArrayFlag)
        name += QStringLiteral("()");
    return name;
}

} // namespace automation
