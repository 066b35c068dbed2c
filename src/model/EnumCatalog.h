#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>

namespace pelko {

enum class RawValueKind { text, integer };

// Specialised once per option enumeration: the case names in declaration order and
// whether the raw value is the case name or the declaration index. The enumerators
// must be numbered 0, 1, 2, … in the same order.
template <typename E> struct EnumCases;

template <typename E>
concept CatalogEnum = std::is_enum_v<E> && requires
{
    EnumCases<E>::names;
    EnumCases<E>::rawKind;
};

template <typename E>
concept TextRawEnum = CatalogEnum<E> && EnumCases<E>::rawKind == RawValueKind::text;

template <typename E>
concept IntegerRawEnum = CatalogEnum<E> && EnumCases<E>::rawKind == RawValueKind::integer;

template <CatalogEnum E> constexpr std::size_t caseCount()
{
    return EnumCases<E>::names.size();
}

template <CatalogEnum E> constexpr std::array<E, caseCount<E>()> allCases()
{
    std::array<E, caseCount<E>()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

template <CatalogEnum E> constexpr std::size_t caseIndex(E value)
{
    return static_cast<std::size_t>(value);
}

template <CatalogEnum E> QString caseName(E value)
{
    return QString::fromLatin1(EnumCases<E>::names[caseIndex(value)]);
}

template <TextRawEnum E> QString rawValue(E value)
{
    return caseName(value);
}

template <IntegerRawEnum E> int rawValue(E value)
{
    return static_cast<int>(caseIndex(value));
}

// Matching is exact and case-sensitive; unknown text gives no value.
template <TextRawEnum E> std::optional<E> fromRawValue(const QString &raw)
{
    for (E value : allCases<E>()) {
        if (raw == QLatin1String(EnumCases<E>::names[caseIndex(value)]))
            return value;
    }
    return std::nullopt;
}

// The case at a position in declaration order; none outside them.
template <CatalogEnum E> constexpr std::optional<E> caseAt(qint64 index)
{
    if (index < 0 || index >= static_cast<qint64>(caseCount<E>()))
        return std::nullopt;
    return static_cast<E>(index);
}

template <IntegerRawEnum E> std::optional<E> fromRawValue(qint64 raw)
{
    return caseAt<E>(raw);
}

// Looks a value up in a table laid out in declaration order.
template <CatalogEnum E, typename T, std::size_t N>
requires(N == caseCount<E>()) constexpr const T &caseEntry(const std::array<T, N> &table, E value)
{
    return table[caseIndex(value)];
}

} // namespace pelko
